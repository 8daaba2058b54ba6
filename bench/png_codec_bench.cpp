#include "formats/Rows.h"
#include "formats/png/Png.h"
#include "platform/core/Graphics.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

#ifdef BITLOOM_HAVE_LIBPNG
#include <png.h>
#endif

// Reading and writing a 4000 x 4000 PNG picture through the PNG unit (libspng), beside
// libpng's simplified interface on the same pictures: drawn artwork (flat areas, few colours,
// RGB) and a noisy photograph-like one (RGBA), the choice between the two libraries.
namespace {

constexpr int kSide = 4000;
constexpr std::int64_t kPixels = std::int64_t(kSide) * kSide;

// Pixel (X, Y) as 0xAABBGGRR: flat bands for the artwork, noise over smooth shades for the
// photograph, whose alpha has edges.
std::uint32_t Sample(bool Noisy, int X, int Y, std::mt19937& Random)
{
    if (!Noisy)
        return platform::RGB((X / 250) * 17, (Y / 250) * 17, ((X + Y) / 500) * 31) | 0xFF000000u;
    const std::uint32_t Smooth = platform::RGB(X * 255 / kSide, Y * 255 / kSide, 128);
    const std::uint32_t Alpha = ((X / 100 + Y / 100) & 1) ? 255u : 0u;
    return (Smooth ^ (Random() & 0x0F0F0F)) | Alpha << 24;
}

platform::TBitmap& Picture(bool Noisy)
{
    static platform::TBitmap Pictures[2];
    platform::TBitmap& Picture = Pictures[Noisy];
    if (Picture.Width() == 0) {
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

void Report(benchmark::State& State, std::size_t Bytes)
{
    State.SetItemsProcessed(State.iterations() * kPixels);
    State.counters["file_bytes"] = double(Bytes);
}

void Ours_Decode(benchmark::State& State)
{
    const auto& Bytes = File(State.range(0));
    for (auto _ : State) {
        platform::TBitmap Decoded;
        platform::DecodePng(Bytes, Decoded);
        benchmark::DoNotOptimize(Decoded.ScanLine(kSide - 1));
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
    std::vector<std::uint8_t> Samples;
    Samples.reserve(kPixels * Channels);
    for (int Y = 0; Y < kSide; ++Y)
        for (int X = 0; X < kSide; ++X) {
            const std::uint32_t Pixel = Source.ScanLine(Y)[X];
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
BENCHMARK(Ours_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Encode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_EncodeStream)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#ifdef BITLOOM_HAVE_LIBPNG
BENCHMARK(Libpng_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Libpng_Encode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
