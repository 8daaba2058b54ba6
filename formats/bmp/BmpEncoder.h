#pragma once

// Encodes pixels as a BMP file: 24 bits per pixel, or 32 with an alpha mask for a picture with
// transparency.

#include "formats/Rows.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Encodes Width x Height pixels (0x00BBGGRR, top row first) as a bottom-up 24-bit BMP file; a
// picture without pixels gives no bytes. Throws only std::bad_alloc.
std::vector<std::uint8_t> EncodeBmp24(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels);

// Encodes Width x Height pixels with alpha (0xAABBGGRR, top row first) as a bottom-up 32-bit BMP
// file with a 124-byte header whose bit fields give blue, green, red and alpha a byte each, in
// that order, and whose colour space is sRGB; every alpha value is kept. A picture without
// pixels gives no bytes. Throws only std::bad_alloc.
std::vector<std::uint8_t> EncodeBmp32Alpha(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels);

// Writes Source as a BMP file to Sink as the rows come, as the bitmap's SaveToFile writes a
// picture of these pixels: as EncodeBmp32Alpha when WithAlpha and Source has alpha and a
// transparent pixel, else as EncodeBmp24; nothing for a picture without pixels. The rows of a
// source read once, top row first, go a band at a time where the file stores them into a sink
// that takes bytes at any offset; they are held as the rows of the file where it does not, or
// while the alpha is not yet known. Throws what Source and Sink throw, and std::bad_alloc.
void EncodeBmp(formats::TRowSource& Source, bool WithAlpha, formats::TByteSink& Sink);

}
