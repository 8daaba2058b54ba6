#pragma once

// Colours and pixel values, and the 16-bit sides of a bitmap: what the bitmap, the BMP decoder
// and encoder, and the XPM logic share. The largest picture is formats::kMaxPixels.

#include <cstdint>
#include <functional>
#include <limits>

namespace platform {

// A colour: 0x00BBGGRR for an RGB colour, or a negative value naming a system colour,
// -(index + 1).
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = -6;
inline constexpr TColor clWindowText = -9;
inline constexpr TColor clBtnFace = -16;

// The one packing of components into a colour, 0x00BBGGRR: the sum Blue * 65536 + Green * 256 +
// Red in 32-bit arithmetic, so that a component beyond 0..255 carries into the next one, as the
// XPM reader's sums of digit values do.
constexpr TColor RGB(std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue)
{
    return static_cast<TColor>(Red + (Green << 8) + (Blue << 16));
}

// The components of an RGB colour or pixel value (0x00BBGGRR); bits 24-31 play no part.
constexpr std::uint8_t RedOf(std::uint32_t Color) { return static_cast<std::uint8_t>(Color); }
constexpr std::uint8_t GreenOf(std::uint32_t Color)
{
    return static_cast<std::uint8_t>(Color >> 8);
}
constexpr std::uint8_t BlueOf(std::uint32_t Color)
{
    return static_cast<std::uint8_t>(Color >> 16);
}

// The bits of a colour that hold its red, green and blue.
inline constexpr std::uint32_t kRgbBits = 0xFFFFFF;

// The bits of a pixel of a bitmap with alpha (see TBitmap::HasAlpha) that hold its alpha, from 0
// (transparent) to 255 (opaque), as 0xAABBGGRR.
inline constexpr std::uint32_t kAlphaBits = 0xFF000000;
constexpr std::uint8_t AlphaOf(std::uint32_t Pixel)
{
    return static_cast<std::uint8_t>(Pixel >> 24);
}
// A pixel of a bitmap with alpha counts as transparent below half its alpha.
constexpr bool IsTransparent(std::uint32_t Pixel) { return AlphaOf(Pixel) < 128; }

// The index of the system colour that a negative colour names.
constexpr int SystemColorIndex(TColor Color) { return -(Color + 1); }

// A bitmap's width and height are 16-bit signed values.
inline constexpr std::int16_t kMaxBitmapSide = std::numeric_limits<std::int16_t>::max();

// Gives the RGB value (0x00BBGGRR) of a system colour index, or a negative value when the
// index is unknown. The window layer installs it; without one every system colour is black.
using TSystemColorResolver = std::function<std::int32_t(int Index)>;
void SetSystemColorResolver(TSystemColorResolver Resolver);

// The RGB value a colour has now: system colours through the resolver (unknown ones black),
// RGB colours with bits 24-31 dropped.
std::uint32_t ColorToRGB(TColor Color);

}
