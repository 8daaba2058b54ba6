#pragma once

// Decodes a BMP file into the rows of a picture, under the window's rules or the converter's.

#include "base/Buffers.h"
#include "base/Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Which BMP files a load takes. The window takes 12- and 40-byte headers and refuses everything
// else with one text; the converter takes every header Windows defines, keeps alpha, and says
// why it refuses a file.
enum class TBmpRules { Window, Converter };

// The pixel rows of a checked, uncompressed BMP file, turned into pixels when asked for: a
// large picture then costs only the rows that are used. Nothing in them can be refused.
class TBmpRows {
public:
    virtual ~TBmpRows() = default;
    // Writes the Width pixels of row Y, 0 the top row, to Dest.
    virtual void DecodeRow(std::int64_t Y, std::uint32_t* Dest) const = 0;
};

// A decoded BMP picture.
struct TBmpImage {
    std::int16_t Width = 0;
    std::int16_t Height = 0;
    // Width x Height pixels, top row first; not set yet where Rows is given.
    TPixels Pixels;
    // The colour table of a 1, 4 or 8 bits per pixel file; empty for the other depths.
    std::vector<TColor> Palette;
    // True when bits 24-31 of the pixels hold their alpha (0xAABBGGRR); otherwise they are 0.
    // Only the converter's rules give alpha.
    bool HasAlpha = false;
    // The rows still to be decoded into Pixels, or null when Pixels holds every pixel.
    std::shared_ptr<const TBmpRows> Rows;
};

// Checks a whole BMP file and decodes it. The window's rules take 12- and 40-byte headers: 1, 4,
// 8 bits per pixel with a colour table (plain, RLE4, RLE8), 16 and 32 (plain or bit fields) and
// 24. The converter's rules take every header size Windows and OS/2 define, alpha bit fields
// too, and give alpha where the file has it. Throws EInvalidGraphic for anything it cannot
// decode, whose text under the window's rules is "Bitmap image is not valid" and under the
// converter's the reason; for a picture of more pixels than formats::kMaxPixels, EOutOfMemory
// under the window's rules and EPictureTooLarge under the converter's. An
// RLE file is decoded at once; the rows of an uncompressed file are left to Rows, which keeps
// Bytes.
TBmpImage DecodeBmp(std::shared_ptr<const TBytes> Bytes, TBmpRules Rules);

}
