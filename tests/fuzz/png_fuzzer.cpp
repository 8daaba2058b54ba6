#include "base/Exceptions.h"
#include "formats/png/Png.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

// Any bytes as a PNG file: a refusal must be one of the reader's exceptions, and a picture that
// is read must be complete and survive the writer.
namespace {

// Pictures beyond this are only read; writing them would slow the search.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 18;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    platform::TBitmap Picture;
    try {
        platform::DecodePng({ Data, Size }, Picture);
    } catch (const platform::EInvalidGraphic&) {
        return 0;
    } catch (const platform::EOutOfMemory&) {
        return 0;
    }
    const int Width = Picture.Width();
    const int Height = Picture.Height();
    Check(Width > 0 && Height > 0);
    Check(std::int64_t(Width) * Height <= formats::kMaxPixels);
    const std::size_t Count = std::size_t(Width) * Height;
    std::span<const std::uint32_t> Pixels(Picture.ScanLines(Height), Count);
    // An opaque picture holds RGB colours only.
    if (!Picture.HasAlpha())
        Check(std::all_of(Pixels.begin(), Pixels.end(),
            [](std::uint32_t Pixel) { return (Pixel & ~platform::kRgbBits) == 0; }));
    if (std::int64_t(Count) > kMaxRoundTripPixels)
        return 0;

    // The written file reads back to the same pixels, with alpha exactly where a pixel is not
    // opaque.
    const std::vector<std::uint8_t> File = platform::EncodePng(Picture);
    platform::TBitmap Back;
    platform::DecodePng(File, Back);
    Check(Back.Width() == Width && Back.Height() == Height);
    const bool Translucent = Picture.HasAlpha()
        && std::any_of(Pixels.begin(), Pixels.end(),
            [](std::uint32_t Pixel) { return platform::AlphaOf(Pixel) != 255; });
    Check(Back.HasAlpha() == Translucent);
    const std::uint32_t Mask = Translucent ? 0xFFFFFFFF : platform::kRgbBits;
    const std::uint32_t* Read = Back.ScanLines(Height);
    for (std::size_t At = 0; At < Count; ++At)
        Check(Read[At] == (Pixels[At] & Mask));
    return 0;
}
