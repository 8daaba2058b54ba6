/*
 * Measures how fast pictures are turned into XPM text in memory, as a whole and split into the
 * scan that builds the colour table and index buffer and the write that formats them. Pictures are
 * prepared before the timed loops, by random drawing from fixed seeds or by ImageMagick, and the
 * text goes to a memory sink. A deliberately plain exporter gives a baseline and must first
 * produce the same text as the real one. Where libXpm is available, its writer is timed on the
 * scan's own colours and indices. Most benchmarks are registered statically by colour count; main
 * adds the ImageMagick pictures before running them.
 */
#include "base/SysUtils.h"
#include "bench/BenchPictures.h"
#include "files/TextFiles.h"
#include "formats/xpm/ColorTable.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The X headers come last: they define macros that clash with other headers.
#ifdef BITLOOM_HAVE_LIBXPM
#include <X11/xpm.h>
#endif

namespace {

using platform::TColor;

constexpr int kSide = 180;
// 180 * 180 = 32400 pixels, the item count of one iteration for the benchmarks that use Picture.
constexpr std::int64_t kPixels = std::int64_t(kSide) * kSide;
constexpr std::string_view kFileName = "bench.xpm";

// A 180 x 180 picture with exactly ColorCount distinct colours: every colour placed at least
// once and all pixels shuffled with a fixed seed.
const platform::TBitmap& Picture(int ColorCount)
{
    // The cache lives as long as the process, so a benchmark function that is entered several
    // times for one colour count builds its picture once. The returned reference stays valid when
    // other counts are added, because each bitmap is held by its own pointer.
    static std::map<int, std::unique_ptr<platform::TBitmap>> Pictures;
    auto& Slot = Pictures[ColorCount];
    if (!Slot) {
        std::mt19937 Random(20240601);
        const std::vector<std::uint32_t> Colours = bench::DistinctColours(ColorCount, Random);
        platform::TPixels Pixels(kPixels);
        // The first pixels take each colour once and the rest draw at random: with 64 colours,
        // pixels 0 to 63 get colours 0 to 63 and the other 32336 are random. This needs a
        // ColorCount from 1 to 32400, or some colours would find no pixel.
        for (std::size_t Index = 0; Index < Pixels.size(); ++Index)
            Pixels[Index] = Colours[Index < Colours.size() ? Index : Random() % ColorCount];
        // Without the shuffle a scan would meet all the new colours in one run at the top of the
        // picture.
        std::shuffle(Pixels.begin(), Pixels.end(), Random);
        Slot = std::make_unique<platform::TBitmap>();
        Slot->SetPixelData(kSide, kSide, std::move(Pixels), {});
    }
    return *Slot;
}

// The expected text against which BM_LiteralReference checks the literal export.
std::string ExportText(const platform::TBitmap& Bitmap)
{
    xpm::TXpmExport Export;
    Export.Scan(Bitmap, nullptr);
    support::TMemorySink Sink;
    Export.Write(kFileName, Sink);
    return Sink.Text;
}

// The export done literally: a linear search from the first entry for every pixel in a list of
// separately allocated records, every line formatted into an 801-byte buffer, and the key of
// every pixel worked out with IntPower.
class TLiteralExport {
public:
    ~TLiteralExport()
    {
        // The table owns its records, which Run allocates one by one.
        for (TColor* Record : ColorTable)
            delete Record;
    }

    // Works in two passes: the first gives each pixel a colour index, the second writes header,
    // colours and rows, since the key length depends on the final number of colours. The table is
    // not emptied at the start, so each run needs a fresh object; a second run would also list the
    // colours of the first.
    void Run(const platform::TBitmap& Bitmap, platform::TLineSink& Sink)
    {
        const int W = std::min<int>(Bitmap.Width(), kSide);
        const int H = std::min<int>(Bitmap.Height(), kSide);
        std::vector<std::int16_t> IndexBuffer(std::size_t(W) * H);
        std::size_t Position = 0;
        for (int Y = 0; Y < H; ++Y) {
            for (int X = 0; X < W; ++X) {
                const auto Color = static_cast<TColor>(Bitmap.ScanLine(Y)[X]);
                // Indices follow the order of first appearance: pixels A, B, A give 0, 1, 0. A
                // search that finds nothing ends at the table's size, which is the very position
                // the new record then takes.
                std::size_t Index = 0;
                while (Index < ColorTable.size() && *ColorTable[Index] != Color)
                    ++Index;
                if (Index == ColorTable.size())
                    ColorTable.push_back(new TColor(Color));
                IndexBuffer[Position++] = static_cast<std::int16_t>(Index);
            }
        }
        const std::int16_t Chars = xpm::CharsPerPixel(ColorTable.size());
        // The longest line is a pixel row: a quote, W * Chars key characters, up to three closing
        // characters and the terminator. For W = 180 and Chars = 3 that is 545 bytes.
        std::array<char, 801> Line;
        Sink.WriteLine("/* XPM */");
        std::snprintf(Line.data(), Line.size(), "static char *%s",
            std::string(platform::ExtractFileName(kFileName)).c_str());
        // Cutting at the first dot leaves "static char *bench", to which the suffix is added to
        // give "static char *bench_xpm[]={".
        if (char* Dot = std::strchr(Line.data(), '.'))
            *Dot = 0;
        std::strcat(Line.data(), "_xpm[]={");
        Sink.WriteLine(Line.data());
        std::snprintf(
            Line.data(), Line.size(), "\"%d %d %d %d\",", W, H, int(ColorTable.size()), int(Chars));
        Sink.WriteLine(Line.data());
        for (std::size_t Index = 0; Index < ColorTable.size(); ++Index) {
            const auto Color = static_cast<std::uint32_t>(*ColorTable[Index]);
            std::snprintf(Line.data(), Line.size(), "\"      c #%02X%02X%02X\",",
                unsigned(platform::RedOf(Color)), unsigned(platform::GreenOf(Color)),
                unsigned(platform::BlueOf(Color)));
            // Overwrites the first of the six blanks behind the quote. PutKey adds no terminator,
            // so the rest of the formatted line survives; a key of two characters leaves four
            // blanks before the "c".
            PutKey(static_cast<std::int16_t>(Index), Chars, Line.data() + 1);
            Sink.WriteLine(Line.data());
        }
        // The second pass reads the indices back in the row by row order in which the first stored
        // them.
        Position = 0;
        for (int Y = 0; Y < H; ++Y) {
            Line[0] = '"';
            for (int X = 0; X < W; ++X)
                PutKey(IndexBuffer[Position++], Chars, Line.data() + 1 + X * Chars);
            // Also terminates the string, which the keys do not do, and so cuts off what an
            // earlier line left in the buffer. The last row closes the array instead of ending
            // with a comma.
            std::strcpy(Line.data() + 1 + W * Chars, Y < H - 1 ? "\"," : "\"};");
            Sink.WriteLine(Line.data());
        }
    }

private:
    // Writes Index as Chars digits in base 64, highest first. Index 200 with two characters gives
    // 200 / 64 = 3 and remainder 8, so KeyAlphabet[3] and then KeyAlphabet[8]. With no characters
    // it writes nothing.
    static void PutKey(std::int16_t Index, std::int16_t Chars, char* Out)
    {
        for (std::int16_t Digit = 1; Digit <= Chars; ++Digit) {
            std::int16_t Power = xpm::IntPower(64, static_cast<std::int16_t>(Chars - Digit));
            *Out++ = xpm::KeyAlphabet[Index / Power];
            Index = static_cast<std::int16_t>(Index % Power);
        }
    }

    // One owned record per distinct colour; its position is the colour's index.
    std::vector<TColor*> ColorTable;
};

// Scan and write of Area of Bitmap into memory, once per iteration.
void TimeExport(benchmark::State& State, const platform::TBitmap& Bitmap, xpm::TExportArea Area)
{
    support::TMemorySink Sink;
    for (auto _ : State) {
        Sink.Text.clear();
        // A new export per iteration, so the cost of setting it up and tearing it down is part of
        // the time.
        xpm::TXpmExport Export;
        Export.Scan(Bitmap, nullptr, Area);
        Export.Write(kFileName, Sink);
        benchmark::DoNotOptimize(Sink.Text.data());
    }
    // Counts the pixels exported, not those of the bitmap, so the rate stays per pixel when the
    // area is smaller than the picture.
    State.SetItemsProcessed(State.iterations() * std::min(Bitmap.Width(), Area.Width)
        * std::min(Bitmap.Height(), Area.Height));
}

void BM_Export(benchmark::State& State) { TimeExport(State, Picture(int(State.range(0))), {}); }

// The converter's export of a whole large picture of 64 colours, Side x Side pixels, into
// memory: its cost per pixel should not grow with the size.
void BM_ExportWhole(benchmark::State& State)
{
    const auto Side = static_cast<std::int16_t>(State.range(0));
    std::mt19937 Random(7);
    const std::vector<std::uint32_t> Colours = bench::DistinctColours(64, Random);
    platform::TPixels Pixels(std::size_t(Side) * Side);
    for (std::uint32_t& Pixel : Pixels)
        Pixel = Colours[Random() % Colours.size()];
    platform::TBitmap Bitmap;
    Bitmap.SetPixelData(Side, Side, std::move(Pixels), {});
    TimeExport(State, Bitmap, xpm::kWholePicture);
}

// The export of a picture that ImageMagick made, read as Open BMP reads it.
void ExportRealPicture(benchmark::State& State, const std::string& Bmp)
{
    // Decoded once before the timed loop, so reading the BMP does not count.
    platform::TBitmap Bitmap;
    Bitmap.LoadFromBytes({ Bmp.begin(), Bmp.end() });
    TimeExport(State, Bitmap, {});
}

void BM_ExportScanOnly(benchmark::State& State)
{
    const auto& Bitmap = Picture(int(State.range(0)));
    // One object serves all iterations, unlike in TimeExport, which leaves its construction out of
    // the time.
    xpm::TXpmExport Export;
    for (auto _ : State) {
        Export.Scan(Bitmap, nullptr);
        benchmark::DoNotOptimize(Export.IndexBuffer().data());
    }
    State.SetItemsProcessed(State.iterations() * kPixels);
}

void BM_ExportWriteOnly(benchmark::State& State)
{
    const auto& Bitmap = Picture(int(State.range(0)));
    xpm::TXpmExport Export;
    // The single scan outside the loop supplies the table and indices that each timed write uses.
    Export.Scan(Bitmap, nullptr);
    support::TMemorySink Sink;
    for (auto _ : State) {
        Sink.Text.clear();
        Export.Write(kFileName, Sink);
        benchmark::DoNotOptimize(Sink.Text.data());
    }
    State.SetItemsProcessed(State.iterations() * kPixels);
}

void BM_LiteralReference(benchmark::State& State)
{
    const auto& Bitmap = Picture(int(State.range(0)));
    support::TMemorySink Sink;
    {
        // The reference must write the very same text, or the comparison means nothing.
        TLiteralExport Literal;
        Literal.Run(Bitmap, Sink);
        if (Sink.Text != ExportText(Bitmap)) {
            State.SkipWithError("the literal export writes a different text");
            return;
        }
    }
    for (auto _ : State) {
        Sink.Text.clear();
        // Must be new each time because Run adds to the table it finds. Its many small allocations
        // and their release are timed too.
        TLiteralExport Literal;
        Literal.Run(Bitmap, Sink);
        benchmark::DoNotOptimize(Sink.Text.data());
    }
    State.SetItemsProcessed(State.iterations() * kPixels);
}

#ifdef BITLOOM_HAVE_LIBXPM
// Whether the peer's buffer writer works in the installed version; where it fails on every
// image, its array writer stands in for it.
bool LibXpmBufferWorks(XpmImage& Image)
{
    char* Buffer = nullptr;
    if (XpmCreateBufferFromXpmImage(&Buffer, &Image, nullptr) != XpmSuccess)
        return false;
    XpmFree(Buffer);
    return true;
}

// The peer's writer from an image that is already indexed, so only its writing is timed.
void BM_LibXpmWrite(benchmark::State& State)
{
    const auto& Bitmap = Picture(int(State.range(0)));
    xpm::TXpmExport Export;
    Export.Scan(Bitmap, nullptr);
    const std::size_t ColorCount = Export.ColorTable().Count();
    // The peer refuses keys of no characters, so one colour gets a key of one.
    const std::int16_t Chars = std::max<std::int16_t>(xpm::CharsPerPixel(ColorCount), 1);
    // Colors will hold raw pointers into these strings and those of Values, so neither vector may
    // grow and no string may change once its pointer is taken.
    std::vector<std::string> Keys(ColorCount, std::string(Chars, ' '));
    std::vector<std::string> Values(ColorCount);
    std::vector<XpmColor> Colors(ColorCount);
    for (std::size_t Index = 0; Index < ColorCount; ++Index) {
        xpm::WriteKey(static_cast<std::int16_t>(Index), Chars, Keys[Index].data());
        auto Color = static_cast<std::uint32_t>(Export.ColorTable().Items(Index));
        // Room for "#", six hexadecimal digits and the terminator.
        char Value[8];
        std::snprintf(Value, sizeof Value, "#%02X%02X%02X", unsigned(platform::RedOf(Color)),
            unsigned(platform::GreenOf(Color)), unsigned(platform::BlueOf(Color)));
        Values[Index] = Value;
        // Clears the other pointers of the record, so the writer finds just the key and the colour
        // value set.
        Colors[Index] = XpmColor {};
        Colors[Index].string = Keys[Index].data();
        Colors[Index].c_color = Values[Index].data();
    }
    // XpmImage takes unsigned int indices, so the 16-bit ones are widened here, outside the
    // timing.
    std::vector<unsigned int> Data(Export.IndexBuffer().begin(), Export.IndexBuffer().end());
    XpmImage Image {};
    Image.width = kSide;
    Image.height = kSide;
    Image.cpp = Chars;
    Image.ncolors = static_cast<unsigned int>(ColorCount);
    Image.colorTable = Colors.data();
    Image.data = Data.data();
    // Tried on the very image to be timed; the label then records which writer the figures belong
    // to.
    const bool Buffered = LibXpmBufferWorks(Image);
    State.SetLabel(Buffered ? "XpmCreateBufferFromXpmImage" : "XpmCreateDataFromXpmImage");
    for (auto _ : State) {
        void* Written = nullptr;
        int Result;
        if (Buffered) {
            char* Buffer = nullptr;
            Result = XpmCreateBufferFromXpmImage(&Buffer, &Image, nullptr);
            Written = Buffer;
        } else {
            char** Lines = nullptr;
            Result = XpmCreateDataFromXpmImage(&Lines, &Image, nullptr);
            Written = Lines;
        }
        if (Result != XpmSuccess) {
            State.SkipWithError("the peer's writer failed");
            break;
        }
        benchmark::DoNotOptimize(Written);
        // Releases the result of either writer, and counts in the time.
        XpmFree(Written);
    }
    State.SetItemsProcessed(State.iterations() * kPixels);
}
#endif

void ColorCounts(benchmark::internal::Benchmark* Benchmark)
{
    for (int ColorCount : { 1, 64, 4096, int(xpm::kMaxColors) })
        Benchmark->Arg(ColorCount);
    Benchmark->ArgName("colours")->Unit(benchmark::kMicrosecond);
}

}

BENCHMARK(BM_Export)->Apply(ColorCounts);
BENCHMARK(BM_ExportScanOnly)->Apply(ColorCounts);
// 10^6, 10^7 and 6.4 x 10^7 pixels.
BENCHMARK(BM_ExportWhole)
    ->Arg(1000)
    ->Arg(3162)
    ->Arg(8000)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWriteOnly)->Apply(ColorCounts);
BENCHMARK(BM_LiteralReference)->Apply(ColorCounts);
#ifdef BITLOOM_HAVE_LIBXPM
BENCHMARK(BM_LibXpmWrite)->Apply(ColorCounts);
#endif

int main(int argc, char** argv)
{
    // The pictures are made before the command line is parsed, so ImageMagick runs even when a
    // filter leaves them out. A picture that cannot be made is reported and skipped, and the other
    // benchmarks still run.
    for (const bench::TRealPicture& Picture : bench::kRealPictures) {
        const std::string Bmp = bench::ImageMagickPicture(Picture.Recipe, "BMP3");
        if (Bmp.empty()) {
            std::fprintf(
                stderr, "export_bench: ImageMagick did not make the %s picture\n", Picture.Name);
            continue;
        }
        benchmark::RegisterBenchmark(
            (std::string("BM_ExportPicture/") + Picture.Name).c_str(), ExportRealPicture, Bmp)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
