/*
 * Holds one picture whole: SetPixelData takes over a reader's pixels, and ScanLines lends them out
 * without a copy.
 */
#include "lib/RgbaImage.h"

#include "base/Exceptions.h"

#include <cassert>
#include <utility>

namespace library {

const std::uint32_t* TRgbaImage::ScanLines([[maybe_unused]] int Count) const
{
    // Count serves this check alone; the pointer returned lasts until the next SetPixelData.
    assert(Count >= 0 && Count <= FHeight);
    return FPixels.data();
}

void TRgbaImage::SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight,
    platform::TPixels Pixels, std::vector<platform::TColor>, bool WithAlpha)
{
    // Comes before any field changes, so a throw leaves the old picture whole.
    formats::CheckPictureSize<platform::EOutOfResources>(NewWidth, NewHeight);
    assert(Pixels.size() == std::size_t(NewWidth) * std::size_t(NewHeight));
    if (!WithAlpha)
        for (std::uint32_t& Pixel : Pixels)
            Pixel &= platform::kRgbBits;
    FPixels = std::move(Pixels);
    FWidth = NewWidth;
    FHeight = NewHeight;
    FHasAlpha = WithAlpha;
}

}
