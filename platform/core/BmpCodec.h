#pragma once

#include "platform/core/Buffers.h"
#include "platform/core/Graphics.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// No valid BMP file is larger: four bytes for each pixel of the largest bitmap, plus 1 MiB for
// the headers, the colour table and any gap before the pixels.
inline constexpr std::uint64_t kMaxBmpFileBytes = 4 * std::uint64_t(kMaxBitmapPixels) + (1 << 20);

// The pixel rows of a checked, uncompressed BMP file, turned into colours when asked for: a
// large picture then costs only the rows that are used. Nothing in them can be refused.
class TBmpRows {
public:
    virtual ~TBmpRows() = default;
    // Writes the Width colours (0x00BBGGRR) of row Y, 0 the top row, to Dest.
    virtual void DecodeRow(std::int64_t Y, std::uint32_t* Dest) const = 0;
};

// A decoded BMP picture.
struct TBmpImage {
    std::int16_t Width = 0;
    std::int16_t Height = 0;
    // Width x Height values of 0x00BBGGRR, top row first; not set yet where Rows is given.
    TPixels Pixels;
    // The colour table of a 1, 4 or 8 bits per pixel file; empty for the other depths.
    std::vector<TColor> Palette;
    // True when bits 24-31 of the pixels hold their alpha (see TBitmap::HasAlpha).
    bool HasAlpha = false;
    // The rows still to be decoded into Pixels, or null when Pixels holds every pixel.
    std::shared_ptr<const TBmpRows> Rows;
};

// True when Head, the first bytes of a file, begins with the signature "BM" of a BMP file;
// throws nothing.
bool HasBmpSignature(std::span<const std::uint8_t> Head);

// Checks a whole BMP file with a 12- or 40-byte header: 1, 4, 8 bits per pixel with a colour
// table (plain, RLE4, RLE8), 16 and 32 (plain or bit fields) and 24. Throws
// EInvalidGraphic("Bitmap image is not valid") for anything it cannot decode and EOutOfMemory
// for a picture of more than kMaxBitmapPixels pixels. An RLE file is decoded at once; the rows
// of an uncompressed file are left to Rows, which keeps Bytes.
TBmpImage DecodeBmp(std::shared_ptr<const TBytes> Bytes, TBmpRules Rules = TBmpRules::Window);

// Encodes Width x Height pixels (0x00BBGGRR, top row first) as a bottom-up 24-bit BMP file; a
// picture without pixels gives no bytes. Throws only std::bad_alloc.
std::vector<std::uint8_t> EncodeBmp24(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels);

}
