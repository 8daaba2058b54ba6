#include "base/Exceptions.h"
#include "formats/Image.h"
#include "formats/bmp/BmpEncoder.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace {

// Pictures beyond this are only loaded and saved; re-encoding them would slow the search.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 20;

// RLE files of a few hundred bytes may claim tens of millions of pixels, which the decoder fills
// in full: beyond this many, two loads and the checks of every pixel take seconds a run. Such
// files exercise no code that a smaller picture does not, so they are passed over; those beyond
// the limit of every picture are still loaded, as they are refused by their header alone.
constexpr std::int64_t kMaxDecodedRlePixels = 1 << 21;

// The little-endian value at Offset of Input, which must hold it.
std::uint32_t LoadU32(const std::uint8_t* Input, std::size_t Offset)
{
    return Input[Offset] | (Input[Offset + 1] << 8) | (Input[Offset + 2] << 16)
        | (std::uint32_t(Input[Offset + 3]) << 24);
}

// True for an RLE file whose header claims more than kMaxDecodedRlePixels pixels, within the
// limit of every picture: an information header (or a later or OS/2 2.x one) at byte 14 whose
// width, height and compression it holds.
bool IsLargeRle(const std::uint8_t* Input, std::size_t Size)
{
    constexpr std::size_t kCompressionField = 30;
    if (Size < kCompressionField + 4 || LoadU32(Input, 14) < 20)
        return false;
    const std::int64_t Width = static_cast<std::int32_t>(LoadU32(Input, 18));
    const std::int64_t Height = static_cast<std::int32_t>(LoadU32(Input, 22));
    const std::uint32_t Compression = LoadU32(Input, kCompressionField);
    const std::int64_t Pixels = Width * (Height < 0 ? -Height : Height);
    return (Compression == 1 || Compression == 2) && Pixels > kMaxDecodedRlePixels
        && Pixels <= formats::kMaxPixels;
}

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// Loads Input under Rules; false when it is refused, which must be with a platform error whose
// text the rules allow.
bool Load(
    platform::TBitmap& Bitmap, const std::vector<std::uint8_t>& Input, platform::TBmpRules Rules)
{
    try {
        Bitmap.LoadFromBytes(Input, Rules);
    } catch (const platform::EInvalidGraphic& Error) {
        // The window has one text; the converter names a reason, never the window's text.
        const bool WindowText = std::string_view(Error.what()) == "Bitmap image is not valid";
        Check(WindowText == (Rules == platform::TBmpRules::Window));
        return false;
    } catch (const platform::Exception&) {
        return false;
    }
    return true;
}

std::span<const std::uint32_t> AllPixels(const platform::TBitmap& Bitmap)
{
    return { Bitmap.ScanLines(Bitmap.Height()), std::size_t(Bitmap.Width()) * Bitmap.Height() };
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (IsLargeRle(Data, Size))
        return 0;
    const std::vector<std::uint8_t> Input(Data, Data + Size);
    platform::TBitmap Bitmap;
    platform::TBitmap Converted;
    const bool WindowTakes = Load(Bitmap, Input, platform::TBmpRules::Window);
    const bool ConverterTakes = Load(Converted, Input, platform::TBmpRules::Converter);
    // The converter takes every file the window takes.
    Check(!WindowTakes || ConverterTakes);
    if (!ConverterTakes)
        return 0;
    // A loaded file keeps the bytes it was read from, which Save BMP writes back.
    const platform::TBytes* Stored = Converted.StoredImage();
    Check(Input.empty() ? Stored == nullptr : Stored != nullptr && *Stored == Input);
    const int Width = Converted.Width();
    const int Height = Converted.Height();
    if (Width == 0 || Height == 0)
        return 0;
    if (WindowTakes) {
        Check(Bitmap.Width() == Width && Bitmap.Height() == Height && !Bitmap.HasAlpha());
        // A first read of some rows, and a copy taken then, leave the rest to be decoded later.
        Bitmap.ScanLine(Data[Size - 1] % Height);
        platform::TBitmap Copy;
        Copy.Assign(Bitmap);
        const std::span<const std::uint32_t> Pixels = AllPixels(Bitmap);
        Check(std::equal(Pixels.begin(), Pixels.end(), Copy.ScanLines(Height)));
        // The window's pixels are RGB colours, those of the converter without their alpha.
        const std::span<const std::uint32_t> Colors = AllPixels(Converted);
        Check(std::ranges::equal(Pixels, Colors, {}, {},
            [](std::uint32_t Pixel) { return Pixel & platform::kRgbBits; }));
    }
    const std::span<const std::uint32_t> Pixels = AllPixels(Converted);
    if (!Converted.HasAlpha())
        Check(std::all_of(Pixels.begin(), Pixels.end(),
            [](std::uint32_t Pixel) { return (Pixel & ~platform::kRgbBits) == 0; }));
    if (std::int64_t(Width) * Height <= kMaxRoundTripPixels) {
        // The rows decoded as they were read are those of a bitmap read all at once.
        platform::TBitmap Whole;
        Check(Load(Whole, Input, platform::TBmpRules::Converter));
        Check(std::equal(Pixels.begin(), Pixels.end(), Whole.ScanLines(Height)));
        // The decoded pixels survive the encoding, the alpha too where there is one.
        const auto W = static_cast<std::int16_t>(Width);
        const auto H = static_cast<std::int16_t>(Height);
        platform::TBitmap Decoded;
        Check(Load(Decoded,
            Converted.HasAlpha() ? platform::EncodeBmp32Alpha(W, H, Pixels)
                                 : platform::EncodeBmp24(W, H, Pixels),
            platform::TBmpRules::Converter));
        Check(Decoded.Width() == Width && Decoded.Height() == Height);
        Check(Decoded.HasAlpha() == Converted.HasAlpha());
        Check(std::equal(Pixels.begin(), Pixels.end(), Decoded.ScanLines(Height)));
    }
    return 0;
}
