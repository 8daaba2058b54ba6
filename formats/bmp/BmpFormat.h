#pragma once

// The layout of a BMP file, field by field, as the decoder reads it and the encoder writes it.

#include <cstdint>

namespace platform::bmp {

// The file header, 14 bytes: offsets from the start of the file.
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kSignatureField = 0; // "BM"
inline constexpr std::uint32_t kFileSizeField = 2;
inline constexpr std::uint32_t kPixelOffsetField = 10; // where the pixel data starts
// The header behind it begins with its own size, which tells its kind.
inline constexpr std::uint32_t kHeaderSizeField = 14;

inline constexpr std::uint16_t kSignature = 0x4D42;

// The sizes a header may have.
inline constexpr std::uint32_t kCoreHeaderSize = 12; // OS/2 1.x
inline constexpr std::uint32_t kInfoHeaderSize = 40; // Windows 3
inline constexpr std::uint32_t kV2HeaderSize = 52; // with the red, green and blue masks
inline constexpr std::uint32_t kV3HeaderSize = 56; // with the alpha mask
inline constexpr std::uint32_t kV4HeaderSize = 108; // with a colour space
inline constexpr std::uint32_t kV5HeaderSize = 124; // with a rendering intent and an ICC profile
// OS/2 2.x headers hold the first 16 to 64 bytes of their 64-byte layout.
inline constexpr std::uint32_t kOs2MinHeaderSize = 16;
inline constexpr std::uint32_t kOs2MaxHeaderSize = 64;

// The core header (12 bytes): offsets from the start of the header.
inline constexpr std::uint32_t kCoreWidth = 4; // 16 bits
inline constexpr std::uint32_t kCoreHeight = 6; // 16 bits
inline constexpr std::uint32_t kCorePlanes = 8;
inline constexpr std::uint32_t kCoreBitCount = 10;

// The information header and its later versions, each the one before with fields added, and the
// OS/2 2.x header, which shares the first 40 bytes: offsets from the start of the header.
inline constexpr std::uint32_t kWidth = 4; // 32 bits, signed
inline constexpr std::uint32_t kHeight = 8; // 32 bits, signed; negative for top-down rows
inline constexpr std::uint32_t kPlanes = 12;
inline constexpr std::uint32_t kBitCount = 14;
inline constexpr std::uint32_t kCompression = 16;
inline constexpr std::uint32_t kImageSize = 20;
inline constexpr std::uint32_t kXPelsPerMeter = 24;
inline constexpr std::uint32_t kYPelsPerMeter = 28;
inline constexpr std::uint32_t kColorsUsed = 32; // 0: all 2^BitCount
inline constexpr std::uint32_t kColorsImportant = 36;
inline constexpr std::uint32_t kRedMask = 40; // 52 bytes on
inline constexpr std::uint32_t kGreenMask = 44;
inline constexpr std::uint32_t kBlueMask = 48;
inline constexpr std::uint32_t kAlphaMask = 52; // 56 bytes on
inline constexpr std::uint32_t kColorSpaceType = 56; // 108 bytes on
inline constexpr std::uint32_t kEndpoints = 60; // 36 bytes
inline constexpr std::uint32_t kGammaRed = 96;
inline constexpr std::uint32_t kGammaGreen = 100;
inline constexpr std::uint32_t kGammaBlue = 104;
inline constexpr std::uint32_t kIntent = 108; // 124 bytes on
inline constexpr std::uint32_t kProfileData = 112;
inline constexpr std::uint32_t kProfileSize = 116;
inline constexpr std::uint32_t kReserved = 120;

// Masks that a header does not hold follow it, four bytes each, in the order red, green, blue,
// alpha (the information header's bit fields).
inline constexpr std::uint32_t kMaskSize = 4;

// The compressions.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitFields = 3;
inline constexpr std::uint32_t kBiJpeg = 4;
inline constexpr std::uint32_t kBiPng = 5;
inline constexpr std::uint32_t kBiAlphaBitFields = 6;
inline constexpr std::uint32_t kBiCmyk = 11;
inline constexpr std::uint32_t kBiCmykRle8 = 12;
inline constexpr std::uint32_t kBiCmykRle4 = 13;
// OS/2 2.x gives 3 and 4 other meanings.
inline constexpr std::uint32_t kOs2Huffman1D = 3;
inline constexpr std::uint32_t kOs2Rle24 = 4;

// A colour-table entry: blue, green, red, and outside the core header a fourth byte, unused.
inline constexpr std::uint32_t kCoreEntrySize = 3;
inline constexpr std::uint32_t kEntrySize = 4;

// The colour-space type "sRGB" and the rendering intent for pictures.
inline constexpr std::uint32_t kLcsSrgb = 0x73524742;
inline constexpr std::uint32_t kLcsGmImages = 4;

// RLE codes: a count and a colour, or 0 and one of these escapes (any larger value is an
// absolute run of that many pixels).
inline constexpr std::uint8_t kRleEndOfLine = 0;
inline constexpr std::uint8_t kRleEndOfBitmap = 1;
inline constexpr std::uint8_t kRleDelta = 2;

}
