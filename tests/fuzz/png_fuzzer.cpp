#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Rows.h"
#include "formats/png/Png.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

// Any bytes as a PNG file: a refusal must be one of the reader's exceptions, and a picture that
// is read must be complete and survive the writer. Its rows read as a stream, a few bytes at a
// time, are its pixels, or fail as the whole file does.
namespace {

// Pictures beyond this are only read; writing them would slow the search.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 18;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// The bytes seven at a time, so that every read of the library's ends within a block.
class TTrickle final : public formats::TByteSource {
public:
    explicit TTrickle(std::span<const std::uint8_t> Bytes)
        : FBytes(Bytes)
    {
    }
    std::size_t Read(void* Dest, std::size_t Size) override
    {
        const std::size_t Count = std::min({ Size, FBytes.size(), std::size_t(7) });
        if (Count > 0)
            std::memcpy(Dest, FBytes.data(), Count);
        FBytes = FBytes.subspan(Count);
        return Count;
    }

private:
    std::span<const std::uint8_t> FBytes;
};

// The class and text of a refusal.
std::string Described(const platform::Exception& Error)
{
    return std::string(typeid(Error).name()) + ": " + Error.what();
}

// The rows of Bytes read as a stream: compared with Picture, the whole file read, or with
// Refusal, what refused it.
void CheckStream(std::span<const std::uint8_t> Bytes, const platform::TBitmap* Picture,
    const std::optional<std::string>& Refusal)
{
    std::vector<std::uint32_t> Row;
    try {
        TTrickle Source(Bytes);
        const std::unique_ptr<formats::TRowSource> Rows = platform::OpenPngRows(Source);
        Row.resize(Rows->Width());
        for (int Y = 0; Y < Rows->Height(); ++Y) {
            Rows->ReadRow(Y, Row.data());
            Check(!Picture || std::equal(Row.begin(), Row.end(), Picture->ScanLine(Y)));
        }
        // A refused file must fail as a stream too.
        Check(Picture != nullptr && Rows->HasAlpha() == Picture->HasAlpha()
            && Rows->Width() == Picture->Width() && Rows->Height() == Picture->Height());
    } catch (const platform::EInvalidGraphic& Error) {
        // The whole file is refused at once where it is too short to hold its pixels; the
        // stream, which cannot measure its file, finds what is wrong as it reads.
        Check(Refusal
            && (*Refusal == Described(Error)
                || *Refusal
                    == Described(platform::EInvalidGraphic(platform::messages::kPngEndsEarly))));
    } catch (const platform::EOutOfMemory& Error) {
        Check(Refusal && *Refusal == Described(Error));
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    platform::TBitmap Picture;
    try {
        platform::DecodePng({ Data, Size }, Picture);
    } catch (const platform::EInvalidGraphic& Error) {
        CheckStream({ Data, Size }, nullptr, Described(Error));
        return 0;
    } catch (const platform::EOutOfMemory& Error) {
        CheckStream({ Data, Size }, nullptr, Described(Error));
        return 0;
    }
    CheckStream({ Data, Size }, &Picture, std::nullopt);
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
