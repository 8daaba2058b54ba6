#pragma once

// The library's picture: the pixels a reader fills and a writer reads, nothing more.

#include "formats/Image.h"

#include <cstdint>
#include <vector>

namespace library {

// A picture of 0xAABBGGRR pixels held whole in memory; what a reader hands it stays as given.
class TRgbaImage final : public formats::TImage {
public:
    TRgbaImage() = default;

    std::int16_t Width() const override { return FWidth; }
    std::int16_t Height() const override { return FHeight; }
    bool HasAlpha() const override { return FHasAlpha; }
    const std::uint32_t* ScanLines(int Count) const override;
    // Takes the pixels; throws EOutOfResources for a negative size or one beyond
    // formats::kMaxPixels, and the picture is then unchanged. The palette is not kept: the
    // library gives every picture as RGBA rows.
    void SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight, platform::TPixels Pixels,
        std::vector<platform::TColor> Palette, bool WithAlpha) override;

private:
    std::int16_t FWidth = 0;
    std::int16_t FHeight = 0;
    bool FHasAlpha = false;
    platform::TPixels FPixels;
};

}
