#pragma once

#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/ColorTable.h"
#include "xpm/XpmCommon.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace xpm {

// The window exports at most this many columns and rows from the picture's top-left corner.
inline constexpr std::int16_t kMaxExportSize = 180;

// The most columns and rows an export takes from the picture's top-left corner.
struct TExportArea {
    std::int16_t Width = kMaxExportSize;
    std::int16_t Height = kMaxExportSize;
};

// An area that takes every picture whole.
inline constexpr TExportArea kWholePicture { platform::kMaxBitmapSide, platform::kMaxBitmapSide };

// Colour indices, one per pixel. The scan sets every one, so sizing the buffer fills nothing; a
// large picture's buffer is then paid for once and not again by the next export.
using TIndexBuffer = std::vector<std::uint16_t, platform::TNoInitAllocator<std::uint16_t>>;

// The picture turned into a colour table and pixel indices, and written as an XPM text.
class TXpmExport {
public:
    // Reads the picture's top-left pixels, at most Area (180 x 180 unless told otherwise), into
    // the colour table and the index buffer, running RowDone after every row (an empty RowDone
    // never cancels); returns false when RowDone reports a cancel.
    // Throws EListError at a distinct colour beyond kMaxColors, std::bad_alloc ("Out of memory").
    bool Scan(const platform::TBitmap& Picture, const TRowDoneStep& RowDone, TExportArea Area = {});

    // Writes the whole XPM text for the picture scanned, naming it after FileName: first
    // computes CharsPerPixel (EInvalidOp "Invalid floating point operation" for an empty
    // table), then every line through Sink, whose EInOutError passes through.
    void Write(std::string_view FileName, platform::TLineSink& Sink) const;

    // The exported width and height, after the limit; throw nothing.
    std::int16_t W() const { return FW; }
    std::int16_t H() const { return FH; }
    // The distinct colours in first-seen order; throws nothing.
    const TColorTable& ColorTable() const { return FColorTable; }
    // The colour index of every exported pixel, row by row; throws nothing.
    const TIndexBuffer& IndexBuffer() const { return FIndexBuffer; }

private:
    std::int16_t FW = 0;
    std::int16_t FH = 0;
    TColorTable FColorTable;
    TIndexBuffer FIndexBuffer;
    // Writing needs a scan that ran to its last row.
    bool FComplete = false;
};

}
