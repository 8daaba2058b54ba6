#pragma once

#include "files/TextFiles.h"
#include "formats/Image.h"
#include "formats/xpm/ColorTable.h"
#include "formats/xpm/XpmCommon.h"
#include "formats/xpm/XpmDetails.h"

#include <cstdint>
#include <string>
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
inline constexpr TExportArea kWholePicture { formats::kMaxSide, formats::kMaxSide };

// Name made fit to stand in a C identifier: every character that cannot (anything but an ASCII
// letter, digit or "_"; a multi-byte UTF-8 character counts once) becomes "_", and a name that
// is empty or begins with a digit gets a "_" in front. An identifier already is kept as it is.
// Throws only std::bad_alloc.
std::string CIdentifier(std::string_view Name);

// The characters that end a folder's name in a path, as the window takes them (the platform's
// file-name part), and as Linux alone does, where a backslash or a colon is part of a name.
inline constexpr std::string_view kWindowSeparators = "/\\:";
inline constexpr std::string_view kLinuxSeparators = "/";

// The name the declaration line gives a picture saved as FileName: the file-name part (after
// its last character of Separators), cut before its first dot, made a C identifier. Throws only
// std::bad_alloc.
std::string DeclarationName(std::string_view FileName, std::string_view Separators);

// How a text is laid out where the window's Save XPM and the converter differ.
struct TXpmLayout {
    // Keys have at least this many characters: the window gives a picture of one colour empty
    // keys, which several readers of the format refuse.
    std::int16_t MinCharsPerPixel = 0;
    // The transparent pixels of a picture with alpha share one colour, "None"; without this,
    // every pixel is written in its RGB colour.
    bool TransparentAsNone = false;
    // How the lines end; whoever opens the file the text goes to ends them so.
    platform::TLineEnd LineEnd = platform::TLineEnd::CrLf;
};

// What the window's Save XPM writes.
inline constexpr TXpmLayout kWindowLayout {};
// What the converter writes: a text that every reader of the format takes, the strict ones too.
inline constexpr TXpmLayout kPortableLayout { 1, true, platform::TLineEnd::Lf };

// The colour-table entry of transparent pixels, written as "None": no RGB colour, as bit 24 is
// set.
inline constexpr platform::TColor kNoneEntry = 0x01000000;

// Colour indices, one per pixel. The scan sets every one, so sizing the buffer fills nothing; a
// large picture's buffer is then paid for once and not again by the next export.
template <typename TIndex>
using TBasicIndexBuffer = std::vector<TIndex, platform::TNoInitAllocator<TIndex>>;
using TIndexBuffer = TBasicIndexBuffer<std::uint16_t>;

// The picture turned into a colour table (TTable, see TBasicColorTable) and pixel indices, and
// written as an XPM text.
template <typename TTable> class TBasicXpmExport {
public:
    // Reads the picture's top-left pixels, at most Area (180 x 180 unless told otherwise), into
    // the colour table and the index buffer for a text laid out as Layout says, running RowDone
    // after every row (an empty RowDone never cancels); returns false when RowDone reports a
    // cancel. With Layout.TransparentAsNone every transparent pixel of a picture with alpha is
    // kNoneEntry, one entry among the table's capacity.
    // Throws EListError at a distinct colour beyond the table's capacity (kMaxColors for the
    // window's), std::bad_alloc ("Out of memory").
    bool Scan(const formats::TImage& Picture, const TRowDoneStep& RowDone, TExportArea Area = {},
        const TXpmLayout& Layout = kWindowLayout);

    // Writes the whole XPM text for the picture scanned, naming it after FileName (see
    // DeclarationName, with kWindowSeparators): first computes CharsPerPixel (EInvalidOp "Invalid
    // floating point operation" for an empty table), then every line through Sink, whose
    // EInOutError passes through.
    void Write(std::string_view FileName, platform::TLineSink& Sink) const;
    // Writes as Write does, with Name, a C identifier, as the declaration's name. With Details,
    // read from the XPM file the picture came from, the text gives back its hotspot, its
    // extensions and its colour lines with every visual, in the file's order, followed by any
    // colour of the picture that none of them gives.
    void WriteNamed(std::string_view Name, platform::TLineSink& Sink,
        const TXpmDetails* Details = nullptr) const;

    // The exported width and height, after the limit; throw nothing.
    std::int16_t W() const { return FW; }
    std::int16_t H() const { return FH; }
    // The distinct colours in first-seen order; throws nothing.
    const TTable& ColorTable() const { return FColorTable; }
    // The colour index of every exported pixel, row by row; throws nothing.
    const TBasicIndexBuffer<typename TTable::TIndex>& IndexBuffer() const { return FIndexBuffer; }

private:
    std::int16_t FW = 0;
    std::int16_t FH = 0;
    TXpmLayout FLayout;
    // Transparent pixels were scanned as kNoneEntry.
    bool FWithNone = false;
    TTable FColorTable;
    TBasicIndexBuffer<typename TTable::TIndex> FIndexBuffer;
    // Writing needs a scan that ran to its last row.
    bool FComplete = false;
};

// The window's export, of at most kMaxColors colours.
using TXpmExport = TBasicXpmExport<TColorTable>;
// The converter's export, of any number of colours.
using TWideXpmExport = TBasicXpmExport<TWideColorTable>;

extern template class TBasicXpmExport<TColorTable>;
extern template class TBasicXpmExport<TWideColorTable>;

}
