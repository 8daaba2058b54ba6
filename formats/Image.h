#pragma once

// The picture every format reads into and writes from. The platform's bitmap is one; the formats
// know no other.

#include "base/Buffers.h"
#include "base/Color.h"
#include "base/Exceptions.h"

#include <cstdint>
#include <vector>

namespace formats {

// The largest picture any format reads, the bitmap holds or the clipboard gives: sides of 16
// bits, and no more than 64 Mi pixels in all, which take 256 MiB (the largest 16-bit size would
// take 4 GiB).
inline constexpr std::int16_t kMaxSide = platform::kMaxBitmapSide;
inline constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

// True when a picture of Width x Height pixels keeps within kMaxSide and kMaxPixels, a side of 0
// included; a negative side never fits. Throws nothing.
constexpr bool FitsPicture(std::int64_t Width, std::int64_t Height)
{
    return Width >= 0 && Height >= 0 && Width <= kMaxSide && Height <= kMaxSide
        && Width * Height <= kMaxPixels;
}

// Throws TError when a picture of Width x Height pixels does not fit (see FitsPicture):
// EPictureTooLarge, or the error that the window's rules keep for it.
template <class TError = platform::EPictureTooLarge>
void CheckPictureSize(std::int64_t Width, std::int64_t Height)
{
    if (!FitsPicture(Width, Height))
        throw TError();
}

// A point of a picture: the pixel a cursor clicks with, as XPM files and Windows cursors keep it.
struct THotspot {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const THotspot&) const = default;
};

// A picture of Width x Height pixels, 0x00BBGGRR, or 0xAABBGGRR where HasAlpha.
class TImage {
public:
    virtual std::int16_t Width() const = 0;
    virtual std::int16_t Height() const = 0;
    // True when bits 24-31 of every pixel hold its alpha; false for an opaque picture.
    virtual bool HasAlpha() const = 0;
    // Rows 0 to Count - 1, one after another at Width values a row. Reading may decode, so a
    // picture must not be read from two threads at once; throws nothing.
    virtual const std::uint32_t* ScanLines(int Count) const = 0;
    // Row Y, Width values; throws nothing.
    const std::uint32_t* ScanLine(int Y) const
    {
        return ScanLines(Y + 1) + std::size_t(Y) * Width();
    }
    // Replaces everything at once: size, pixels (Width x Height, top row first; bits 24-31 are
    // their alpha with WithAlpha, and dropped without) and colour table. Throws
    // EOutOfResources for a size that does not fit (see FitsPicture), and the picture is then
    // unchanged.
    virtual void SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight,
        platform::TPixels Pixels, std::vector<platform::TColor> Palette, bool WithAlpha)
        = 0;

protected:
    ~TImage() = default;
};

}
