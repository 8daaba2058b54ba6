#pragma once

// Turns the stored rows of a checked, uncompressed BMP file into pixels, one row when asked.

#include "formats/bmp/BmpDecoder.h"
#include "formats/bmp/BmpHeader.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::bmp {

// Turns the stored rows of a checked, uncompressed file into pixels.
class TRowDecoder {
public:
    virtual ~TRowDecoder() = default;
    // Writes the Width pixels of the stored row at Source, padding included, to Dest.
    virtual void Decode(const std::uint8_t* Source, std::uint32_t* Dest) const = 0;
};

// The decoder of the rows that Header, checked, describes; throws only std::bad_alloc.
std::unique_ptr<const TRowDecoder> MakeRowDecoder(const TBmpHeader& Header);

// The rows of Bytes, whose checked header is Header: an alpha mask that is not 0 gives each
// pixel its alpha. They keep Bytes while rows are still to be decoded.
std::shared_ptr<const TBmpRows> MakePixelRows(
    std::shared_ptr<const TBytes> Bytes, const TBmpHeader& Header);

// A channel value of Bits bits (1 to 32) widened to 8 bits by repeating its bits from the
// highest down, v << 3 | v >> 2 for 5 bits: 0 gives 0, the largest value 255, and a colour that
// the channel holds exactly, written by dropping its low bits, comes back as it was. A channel
// of more than 8 bits keeps its top 8. Throws nothing.
std::uint8_t WidenChannel(std::uint32_t Value, int Bits);

// True when some pixel of a 32 bits per pixel file has a fourth byte that is not 0: a file with
// a 40-byte header and no masks then keeps its alpha there.
bool HasNonZeroFourthByte(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header);

// Refuses an uncompressed file of 8 bits or fewer with a short colour table when a pixel's index
// lies beyond the table, before any row is decoded.
void CheckIndices(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header);

// The parts of CheckIndices, for a file checked a part at a time: whether the table is short of
// what the pixels can index, the largest index in the rows of Bytes, and the refusal of a
// Largest past the table.
bool HasShortColorTable(const TBmpHeader& Header);
std::uint32_t LargestIndex(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header);
void CheckLargestIndex(std::uint32_t Largest, const TBmpHeader& Header);

}
