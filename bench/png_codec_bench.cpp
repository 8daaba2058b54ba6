#include "formats/Rows.h"
#include "formats/png/Png.h"
#include "platform/core/Graphics.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <spng.h>
#include <vector>

#ifdef BITLOOM_HAVE_LIBPNG
#include <png.h>
#endif

// Reading and writing a 4000 x 4000 PNG picture through the PNG unit (libspng), beside
// libspng alone decoding to 8-bit RGBA and libpng's simplified interface on the same pictures:
// drawn artwork (flat areas, few colours, RGB) and a noisy photograph-like one (RGBA), the choice
// between the two libraries.
namespace {

constexpr int kSide = 4000;
constexpr std::int64_t kPixels = std::int64_t(kSide) * kSide;

// Pixel (X, Y) as 0xAABBGGRR: flat bands for the artwork, noise over smooth shades for the
// photograph, whose alpha has edges.
std::uint32_t Sample(bool Noisy, int X, int Y, std::mt19937& Random)
{
    // 250-pixel bands make 16 steps across and 16 down; X = 3999 falls in band 15, and 15 * 17 =
    // 255 gives full red.
    if (!Noisy)
        return platform::RGB((X / 250) * 17, (Y / 250) * 17, ((X + Y) / 500) * 31) | 0xFF000000u;
    const std::uint32_t Smooth = platform::RGB(X * 255 / kSide, Y * 255 / kSide, 128);
    // A chequerboard of 100-pixel squares, either opaque or fully transparent.
    const std::uint32_t Alpha = ((X / 100 + Y / 100) & 1) ? 255u : 0u;
    // The noise flips only the low four bits of each colour component, so a blue of 128 varies
    // from 128 to 143, and alpha is not touched.
    return (Smooth ^ (Random() & 0x0F0F0F)) | Alpha << 24;
}

platform::TBitmap& Picture(bool Noisy)
{
    static platform::TBitmap Pictures[2];
    platform::TBitmap& Picture = Pictures[Noisy];
    // Width 0 marks a picture that has not been drawn yet.
    if (Picture.Width() == 0) {
        // The fixed seed and the row-by-row order of the draws make the noise the same in every
        // run, which keeps file sizes comparable.
        std::mt19937 Random(1);
        platform::TPixels Pixels;
        Pixels.reserve(kPixels);
        for (int Y = 0; Y < kSide; ++Y)
            for (int X = 0; X < kSide; ++X)
                Pixels.push_back(Sample(Noisy, X, Y, Random));
        Picture.SetPixelData(kSide, kSide, std::move(Pixels), {}, Noisy);
    }
    return Picture;
}

const std::vector<std::uint8_t>& File(bool Noisy)
{
    static std::vector<std::uint8_t> Files[2];
    if (Files[Noisy].empty())
        Files[Noisy] = platform::EncodePng(Picture(Noisy));
    return Files[Noisy];
}

// The photograph with 16-bit samples (RGBA), written by the library itself, as the PNG unit
// writes 8-bit samples only: the low byte of each sample is noise of its own.
const std::vector<std::uint8_t>& WideFile()
{
    static std::vector<std::uint8_t> Bytes;
    if (Bytes.empty()) {
        const platform::TBitmap& Source = Picture(true);
        std::mt19937 Random(2);
        std::vector<std::uint8_t> Samples;
        Samples.reserve(kPixels * 8);
        for (int Y = 0; Y < kSide; ++Y)
            for (int X = 0; X < kSide; ++X)
                for (int C = 0; C < 4; ++C) {
                    Samples.push_back(std::uint8_t(Source.ScanLine(Y)[X] >> (8 * C)));
                    Samples.push_back(std::uint8_t(Random()));
                }
        spng_ctx* Context = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_option(Context, SPNG_ENCODE_TO_BUFFER, 1);
        spng_ihdr Header {};
        Header.width = Header.height = kSide;
        Header.bit_depth = 16;
        Header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_ihdr(Context, &Header);
        int Error = spng_encode_image(
            Context, Samples.data(), Samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        std::size_t Size = 0;
        auto* Buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(Context, &Size, &Error));
        Bytes.assign(Buffer, Buffer + Size);
        std::free(Buffer);
        spng_ctx_free(Context);
    }
    return Bytes;
}

// Argument 0: the artwork; 1: the photograph; 2: the photograph with 16-bit samples.
const std::vector<std::uint8_t>& DecodeFile(std::int64_t Which)
{
    return Which == 2 ? WideFile() : File(Which == 1);
}

// Called after the loop, once the iteration count is final. The size is a plain counter, not a
// rate.
void Report(benchmark::State& State, std::size_t Bytes)
{
    State.SetItemsProcessed(State.iterations() * kPixels);
    State.counters["file_bytes"] = double(Bytes);
}

void Ours_Decode(benchmark::State& State)
{
    const auto& Bytes = DecodeFile(State.range(0));
    for (auto _ : State) {
        platform::TBitmap Decoded;
        platform::DecodePng(Bytes, Decoded);
        benchmark::DoNotOptimize(Decoded.ScanLine(kSide - 1));
    }
    Report(State, Bytes.size());
}

// The file in memory as a byte source, as a stream reads it.
class TBytesSource final : public formats::TByteSource {
public:
    explicit TBytesSource(const std::vector<std::uint8_t>& Bytes)
        : FBytes(Bytes)
    {
    }
    std::size_t Read(void* Dest, std::size_t Size) override
    {
        const std::size_t Count = std::min(Size, FBytes.size() - FAt);
        std::memcpy(Dest, FBytes.data() + FAt, Count);
        FAt += Count;
        return Count;
    }

private:
    const std::vector<std::uint8_t>& FBytes;
    std::size_t FAt = 0;
};

// The rows one at a time into one row's memory, as a conversion that streams reads them.
void Ours_DecodeRows(benchmark::State& State)
{
    const auto& Bytes = DecodeFile(State.range(0));
    std::vector<std::uint32_t> Row(kSide);
    for (auto _ : State) {
        TBytesSource Source(Bytes);
        const std::unique_ptr<formats::TRowSource> Rows = platform::OpenPngRows(Source);
        for (int Y = 0; Y < Rows->Height(); ++Y)
            Rows->ReadRow(Y, Row.data());
        benchmark::DoNotOptimize(Row.data());
    }
    Report(State, Bytes.size());
}

// The library alone, with its defaults (checksums checked), into a picture of 8-bit RGBA.
void Libspng_Decode(benchmark::State& State)
{
    const auto& Bytes = DecodeFile(State.range(0));
    for (auto _ : State) {
        spng_ctx* Context = spng_ctx_new(0);
        spng_set_png_buffer(Context, Bytes.data(), Bytes.size());
        std::size_t Size = 0;
        spng_decoded_image_size(Context, SPNG_FMT_RGBA8, &Size);
        void* Pixels = std::malloc(Size);
        if (spng_decode_image(Context, Pixels, Size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
            State.SkipWithError("libspng refused the file");
        benchmark::DoNotOptimize(Pixels);
        std::free(Pixels);
        spng_ctx_free(Context);
    }
    Report(State, Bytes.size());
}

void Ours_Encode(benchmark::State& State)
{
    const platform::TBitmap& Source = Picture(State.range(0));
    std::size_t Size = 0;
    for (auto _ : State) {
        const std::vector<std::uint8_t> Bytes = platform::EncodePng(Source);
        Size = Bytes.size();
        benchmark::DoNotOptimize(Bytes.data());
    }
    Report(State, Size);
}

// Counts the bytes of a file and drops them, as a sink that writes them on costs no memory.
class TCountingSink final : public formats::TByteSink {
public:
    void Write(const void*, std::size_t Size) override { Bytes += Size; }
    std::size_t Bytes = 0;
};

// The file streamed as it is made: run alone under /usr/bin/time -f %M, the process's peak is
// the bitmap's pixels and what the encoder holds besides.
void Ours_EncodeStream(benchmark::State& State)
{
    platform::TBitmap& Source = Picture(State.range(0));
    std::size_t Size = 0;
    for (auto _ : State) {
        formats::TImageRows Rows(Source);
        TCountingSink Sink;
        platform::EncodePng(Rows, Sink);
        Size = Sink.Bytes;
    }
    Report(State, Size);
}

#ifdef BITLOOM_HAVE_LIBPNG
void Libpng_Decode(benchmark::State& State)
{
    const auto& Bytes = File(State.range(0));
    for (auto _ : State) {
        png_image Image {};
        Image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&Image, Bytes.data(), Bytes.size());
        Image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> Pixels(PNG_IMAGE_SIZE(Image));
        if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr))
            State.SkipWithError(Image.message);
        benchmark::DoNotOptimize(Pixels.data());
    }
    Report(State, Bytes.size());
}

void Libpng_Encode(benchmark::State& State)
{
    const bool Noisy = State.range(0);
    const platform::TBitmap& Source = Picture(Noisy);
    // libpng takes the samples as bytes in the order R, G, B (, A).
    const int Channels = Noisy ? 4 : 3;
    // Repacked before the loop, so the conversion is not charged to libpng.
    std::vector<std::uint8_t> Samples;
    Samples.reserve(kPixels * Channels);
    for (int Y = 0; Y < kSide; ++Y)
        for (int X = 0; X < kSide; ++X) {
            const std::uint32_t Pixel = Source.ScanLine(Y)[X];
            // Red is the lowest byte of a pixel, so shifts of 0, 8, 16 and, for the noisy picture,
            // 24 give the order libpng wants.
            for (int C = 0; C < Channels; ++C)
                Samples.push_back(std::uint8_t(Pixel >> (8 * C)));
        }
    png_alloc_size_t Size = 0;
    for (auto _ : State) {
        png_image Image {};
        Image.version = PNG_IMAGE_VERSION;
        Image.width = kSide;
        Image.height = kSide;
        Image.format = Noisy ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        Size = 0;
        // Without a buffer the call only finds out the size of the file; the next one writes it.
        // Both belong to the measured time.
        png_image_write_to_memory(&Image, nullptr, &Size, 0, Samples.data(), 0, nullptr);
        std::vector<std::uint8_t> Bytes(Size);
        png_image_write_to_memory(&Image, Bytes.data(), &Size, 0, Samples.data(), 0, nullptr);
        benchmark::DoNotOptimize(Bytes.data());
    }
    Report(State, Size);
}
#endif

}

// Argument 0: the artwork; 1: the photograph.
// Decoding, argument 2: the photograph with 16-bit samples.
BENCHMARK(Ours_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_DecodeRows)->ArgName("noisy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Libspng_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Encode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_EncodeStream)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#ifdef BITLOOM_HAVE_LIBPNG
BENCHMARK(Libpng_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Libpng_Encode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
