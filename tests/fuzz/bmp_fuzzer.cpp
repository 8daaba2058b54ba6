#include "platform/core/BmpEncoder.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Pictures beyond this are only loaded and saved; re-encoding them would slow the search.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 20;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::vector<std::uint8_t> Input(Data, Data + Size);
    platform::TBitmap Bitmap;
    try {
        Bitmap.LoadFromBytes(Input);
    } catch (const platform::Exception&) {
        return 0;
    }
    // A loaded file keeps the bytes it was read from, which Save BMP writes back.
    const platform::TBytes* Stored = Bitmap.StoredImage();
    Check(Input.empty() ? Stored == nullptr : Stored != nullptr && *Stored == Input);
    const int Width = Bitmap.Width();
    const int Height = Bitmap.Height();
    if (Width == 0 || Height == 0)
        return 0;
    // A first read of some rows, and a copy taken then, leave the rest to be decoded later.
    Bitmap.ScanLine(Data[Size - 1] % Height);
    platform::TBitmap Copy;
    Copy.Assign(Bitmap);
    // Every pixel is an RGB colour.
    std::span<const std::uint32_t> Pixels(Bitmap.ScanLines(Height), std::size_t(Width) * Height);
    Check(std::equal(Pixels.begin(), Pixels.end(), Copy.ScanLines(Height)));
    Check(std::all_of(Pixels.begin(), Pixels.end(),
        [](std::uint32_t Pixel) { return (Pixel & ~platform::kRgbBits) == 0; }));
    if (std::int64_t(Width) * Height <= kMaxRoundTripPixels) {
        // The rows decoded as they were read are those of a bitmap read all at once.
        platform::TBitmap Whole;
        Whole.LoadFromBytes(Input);
        Check(std::equal(Pixels.begin(), Pixels.end(), Whole.ScanLines(Height)));
        // The decoded pixels survive the 24-bit encoding unchanged.
        platform::TBitmap Decoded;
        Decoded.LoadFromBytes(platform::EncodeBmp24(Bitmap.Width(), Bitmap.Height(), Pixels));
        Check(Decoded.Width() == Width && Decoded.Height() == Height);
        Check(std::equal(Pixels.begin(), Pixels.end(), Decoded.ScanLines(Height)));
    }
    return 0;
}
