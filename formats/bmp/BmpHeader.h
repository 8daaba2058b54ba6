#pragma once

// Reads and checks the headers and the colour table of a BMP file: what its pixel data holds and
// where it lies.

#include "base/Color.h"
#include "formats/bmp/BmpDecoder.h"
#include "formats/bmp/BmpFormat.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace platform::bmp {

// What the headers of a checked file say of its pixels.
struct TBmpHeader {
    std::uint32_t HeaderSize = 0;
    std::int64_t Width = 0;
    // Always positive; TopDown tells the order of the rows.
    std::int64_t Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    // kBiRgb, kBiRle8, kBiRle4, kBiBitFields or kBiAlphaBitFields.
    std::uint32_t Compression = kBiRgb;
    // The red, green, blue and alpha bits of a 16 or 32 bits per pixel file; an alpha mask of
    // 0 means the file has no alpha.
    std::array<std::uint32_t, 4> Masks {};
    std::uint64_t PixelOffset = 0;
    // The colours of a 1, 4 or 8 bits per pixel file, at least one.
    std::vector<TColor> Palette;

    bool IsRle() const { return Compression == kBiRle8 || Compression == kBiRle4; }
    // The bytes of a stored row of an uncompressed file, padding included.
    std::int64_t RowSize() const { return (Width * BitCount + 31) / 32 * 4; }
};

// Where the headers lie and what they say of the pixels. A BMP file begins with the file header,
// which gives where its pixels start. An entry of an icon or a cursor is the header behind it
// alone, its pixels right behind the colour table, and its height counts its colour rows and
// the transparency mask's together, twice the picture's.
enum class TBmpLayout { File, IconEntry };

// Reads the headers and the colour table of Bytes, and for an uncompressed file checks that its
// rows are all there (of an icon entry, its colour rows: the mask is the icon's). Throws
// EInvalidGraphic whose text says why the file is refused.
TBmpHeader ReadBmpHeader(
    std::span<const std::uint8_t> Bytes, TBmpRules Rules, TBmpLayout Layout = TBmpLayout::File);

// As ReadBmpHeader for a whole file of FileSize bytes of which Head, its first bytes, holds the
// headers and the colour table; the pixel data beyond Head is checked only to be there. A head
// too short for them is refused as a file that short would be.
TBmpHeader ReadBmpFileHeader(
    std::span<const std::uint8_t> Head, std::uint64_t FileSize, TBmpRules Rules);

// The most bytes a file of Header can need: its headers and its pixel data, which an RLE file
// codes in at most two bytes a pixel and two more a row. Throws nothing.
std::uint64_t MostFileBytes(const TBmpHeader& Header);

// The colour of every index a pixel of 8 bits or fewer can hold; an index beyond the colour table
// gives kNoColor, which no colour has, so that a whole run is checked at once.
using TColorLookup = std::array<std::uint32_t, 256>;
inline constexpr std::uint32_t kNoColor = 0xFF000000;
TColorLookup MakeColorLookup(const std::vector<TColor>& Palette);

// Throws EInvalidGraphic with Reason, or with Format where Argument replaces its "%s" or "%d".
[[noreturn]] void Refuse(std::string_view Reason);
[[noreturn]] void Refuse(std::string_view Format, std::string_view Argument);

// The little-endian values at Source.
inline std::uint16_t LoadU16(const std::uint8_t* Source)
{
    return static_cast<std::uint16_t>(Source[0] | (Source[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* Source)
{
    std::uint32_t Value;
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&Value, Source, sizeof Value);
    else
        Value = Source[0] | (Source[1] << 8) | (Source[2] << 16) | (std::uint32_t(Source[3]) << 24);
    return Value;
}

}
