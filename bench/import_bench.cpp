/*
 * Times the reading of XPM pictures held in memory by the project's reader, by a plain reference
 * reader and, where they are built in, by Qt and libXpm. Files() makes the pictures once, partly
 * generated here and partly by ImageMagick; RegisterAll() pairs them with the readers, and main()
 * hands control to the benchmark library. A timed function reads the same text on every iteration
 * and ends in CountWork(), so the bytes and pixels per second of different readers can be
 * compared. Making the pictures stays outside the timed loops.
 */
#include "base/Exceptions.h"
#include "bench/BenchPictures.h"
#include "files/TextFiles.h"
#include "formats/xpm/ColorTable.h"
#include "formats/xpm/XpmReader.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef BITLOOM_HAVE_QT
#include <QImage>
#endif

// The X headers come last: they define macros that clash with other headers.
#ifdef BITLOOM_HAVE_LIBXPM
#include <X11/xpm.h>
#endif

namespace {

using platform::TColor;

// One input. Name becomes the end of the benchmark's name and Text is the whole file. The readers'
// results are compared with Width and Height, so these must agree with the values line inside
// Text.
struct TXpmFile {
    std::string Name;
    int Width;
    int Height;
    int ColorCount;
    std::string Text;
    // Made by ImageMagick, in its layout rather than the writer's.
    bool Real = false;
};

// An XPM text in the writer's layout: keys from the writer's alphabet, CR LF line ends, every
// colour placed at least once and all pixels shuffled with a fixed seed.
std::string MakeXpm(int Width, int Height, int ColorCount)
{
    // Holds exactly 64 characters, the digits of a base-64 number with the space as zero. Key()
    // divides by 64 and relies on that length.
    constexpr std::string_view kKeyAlphabet
        = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&";
    // The fewest base-64 digits that number all entries: 64 colours fit in one character, 65 need
    // two and 4097 need three. A single colour gets an empty key, so its pixel rows are two quotes
    // with nothing between them.
    const int CharsPerPixel = ColorCount <= 1 ? 0
        : ColorCount <= 64                    ? 1
        : ColorCount <= 4096                  ? 2
                                              : 3;
    // Fills the key from its last character to its first, which pads small indices with spaces on
    // the left. With two characters, 64 gives "0 " (quotient 1, remainder 0) and 65 gives "00".
    auto Key = [&](int Index) {
        std::string Result(CharsPerPixel, ' ');
        for (int Position = CharsPerPixel - 1; Position >= 0; --Position, Index /= 64)
            Result[Position] = kKeyAlphabet[Index % 64];
        return Result;
    };
    std::mt19937 Random(20240601);
    std::vector<int> Indices(std::size_t(Width) * Height);
    // The first ColorCount pixels take entries 0, 1, 2 and so on, and the rest take random ones.
    // Every colour is placed only if there are at least as many pixels as colours; 180 x 180 has
    // room for 32,400.
    for (std::size_t Index = 0; Index < Indices.size(); ++Index)
        Indices[Index] = Index < std::size_t(ColorCount) ? int(Index) : int(Random() % ColorCount);
    std::shuffle(Indices.begin(), Indices.end(), Random);

    std::string Text = "/* XPM */\r\nstatic char *bench_xpm[]={\r\n";
    char ValuesLine[64];
    std::snprintf(ValuesLine, sizeof ValuesLine, "\"%d %d %d %d\",\r\n", Width, Height, ColorCount,
        CharsPerPixel);
    Text += ValuesLine;
    // Receives the generator in the state the shuffle left it in, so moving this step before the
    // pixels would change the generated files and make new timings differ from earlier ones.
    const std::vector<std::uint32_t> Colours = bench::DistinctColours(ColorCount, Random);
    for (int Index = 0; Index < ColorCount; ++Index) {
        const std::uint32_t Color = Colours[Index];
        char Line[32];
        std::snprintf(Line, sizeof Line, "\"      c #%02X%02X%02X\",",
            unsigned(platform::RedOf(Color)), unsigned(platform::GreenOf(Color)),
            unsigned(platform::BlueOf(Color)));
        std::string ColorLine(Line);
        // Six spaces stand between the quote and the c. The key overwrites the first CharsPerPixel
        // of them, so the line keeps its length: a key of two characters leaves four spaces.
        ColorLine.replace(1, CharsPerPixel, Key(Index));
        Text += ColorLine + "\r\n";
    }
    for (int Y = 0; Y < Height; ++Y) {
        Text += "\"";
        for (int X = 0; X < Width; ++X)
            Text += Key(Indices[std::size_t(Y) * Width + X]);
        Text += Y < Height - 1 ? "\",\r\n" : "\"};\r\n";
    }
    return Text;
}

// The pictures are made on the first call and kept until the program ends, so references to them
// stay valid while the benchmarks are registered and run.
const std::vector<TXpmFile>& Files()
{
    static const std::vector<TXpmFile> Instance = [] {
        struct TShape {
            int Width, Height, ColorCount;
        };
        constexpr int kMaxColors = xpm::kMaxColors;
        std::vector<TXpmFile> Result;
        // Four pictures share one size while their colours grow, which shows the cost of the
        // colour table; the other three have over a million pixels each.
        for (TShape Shape :
            { TShape { 180, 180, 1 }, TShape { 180, 180, 64 }, TShape { 180, 180, 4096 },
                TShape { 180, 180, kMaxColors }, TShape { 266, 4000, kMaxColors },
                TShape { 399, 3000, 4096 }, TShape { 799, 2000, 64 } }) {
            std::string Name = std::to_string(Shape.Width) + "x" + std::to_string(Shape.Height)
                + "/" + std::to_string(Shape.ColorCount) + "colours";
            Result.push_back({ Name, Shape.Width, Shape.Height, Shape.ColorCount,
                MakeXpm(Shape.Width, Shape.Height, Shape.ColorCount) });
        }
        // Beside them, the same reading of files that ImageMagick wrote: LF line ends, its own
        // keys and layout.
        for (const bench::TRealPicture& Picture : bench::kRealPictures) {
            std::string Text = bench::ImageMagickPicture(Picture.Recipe, "XPM");
            int Width = 0, Height = 0, ColorCount = 0;
            // The values line is the first line after the top one that opens with a quote, and
            // Values + 2 steps over the line feed and the quote to the width. A picture without
            // three numbers there is reported and left out, while the others are still measured.
            const std::size_t Values = Text.find("\n\"");
            if (Values == std::string::npos
                || std::sscanf(Text.c_str() + Values + 2, "%d %d %d", &Width, &Height, &ColorCount)
                    != 3) {
                std::fprintf(stderr, "import_bench: ImageMagick did not make the %s picture\n",
                    Picture.Name);
                continue;
            }
            Result.push_back(
                { std::string(Picture.Name) + "/" + std::to_string(ColorCount) + "colours", Width,
                    Height, ColorCount, std::move(Text), true });
        }
        return Result;
    }();
    return Instance;
}

// Items are pixels. The products are taken in 64 bits because 266 x 4000 pixels pass the range of
// a 32-bit int after 2,018 iterations.
void CountWork(benchmark::State& State, const TXpmFile& File)
{
    State.SetBytesProcessed(std::int64_t(State.iterations()) * std::int64_t(File.Text.size()));
    State.SetItemsProcessed(std::int64_t(State.iterations()) * File.Width * File.Height);
}

void ReadOurs(benchmark::State& State, const TXpmFile& File)
{
    for (auto _ : State) {
        // The text reader and the bitmap are made anew in each iteration, so their set-up is part
        // of the time. Both callbacks return constants and add next to no work of their own.
        auto Source = platform::TTextReader::FromMemory(File.Text);
        platform::TBitmap NewBitmap;
        xpm::ReadXpm(
            Source, NewBitmap, [](const xpm::TColorRequest&) { return platform::clBlack; },
            [](int, int) { return false; });
        benchmark::DoNotOptimize(NewBitmap.ScanLine(0));
        if (NewBitmap.Width() != File.Width || NewBitmap.Height() != File.Height)
            State.SkipWithError("wrong size");
    }
    CountWork(State, File);
}

// The reading as first described: each pixel's key is compared with the entries' keys from
// entry 0 on, and each pixel is written on its own. Only the writer's layout is read.
void ReferenceRead(std::string_view Text, platform::TBitmap& NewBitmap)
{
    auto Source = platform::TTextReader::FromMemory(Text);
    // Skips lines that do not begin with a quote, such as the XPM comment and the array's
    // declaration. At the end of the text it throws, so callers never get an empty line.
    auto NextQuotedLine = [&Source](std::size_t MaxChars) {
        std::string_view Line;
        while (Source.ReadLine(Line, MaxChars))
            if (!Line.empty() && Line.front() == '"')
                return Line;
        throw platform::EInOutError(platform::EInOutError::kReadBeyondEndOfFile);
    };
    int Width = 0, Height = 0, ColorCount = 0, CharsPerPixel = 0;
    std::string ValuesLine(NextQuotedLine(platform::kMaxLineLength));
    std::sscanf(ValuesLine.c_str(), "\"%d %d %d %d", &Width, &Height, &ColorCount, &CharsPerPixel);
    std::vector<std::pair<std::string, TColor>> ColorTable;
    for (int Index = 0; Index < ColorCount; ++Index) {
        std::string Line(NextQuotedLine(platform::kMaxLineLength));
        // The search for the c starts behind the key and one further character, so a c within the
        // key is not taken for the colour's mark.
        std::string Text = Line.substr(Line.find('c', CharsPerPixel + 2) + 1);
        for (char& C : Text)
            if (C >= 'A' && C <= 'Z')
                C = char(C - 'A' + 'a');
        std::string Digits = Text.substr(Text.find('#') + 1);
        auto Component = [&](std::size_t At) {
            return 16 * xpm::HexDigitValue(Digits[At]) + xpm::HexDigitValue(Digits[At + 1]);
        };
        // The digits up to the closing quote are split into three equal parts, and the first two
        // digits of each part are used. For 1a2b3c the quote is at 6, Part is 2 and the components
        // start at 0, 2 and 4; twelve digits would give starts of 0, 4 and 8.
        std::size_t Part = Digits.find('"') / 3;
        ColorTable.emplace_back(Line.substr(1, CharsPerPixel),
            platform::RGB(Component(0), Component(Part), Component(2 * Part)));
    }
    platform::TPixels Pixels(std::size_t(Width) * Height, 0xFFFFFF);
    for (int Y = 0; Y < Height; ++Y) {
        // The limit allows the keys of the widest row and four more characters, just what the last
        // row adds: the opening quote, the closing quote, the brace and the semicolon.
        std::string_view Line
            = NextQuotedLine(std::size_t(platform::kMaxBitmapSide) * CharsPerPixel + 4);
        for (int X = 0; X < Width; ++X) {
            std::size_t At = std::size_t(X) * CharsPerPixel + 1;
            std::string_view Key = At < Line.size() ? Line.substr(At, CharsPerPixel) : "";
            std::size_t Entry = 0;
            // Stops at the last entry without comparing it, so a key found nowhere takes the last
            // entry's colour. With 4096 evenly used colours a pixel costs about 2,048 steps, or
            // some 66 million for 180 x 180.
            while (Entry + 1 < ColorTable.size() && ColorTable[Entry].first != Key)
                ++Entry;
            Pixels[std::size_t(Y) * Width + X] = platform::ColorToRGB(ColorTable[Entry].second);
        }
    }
    NewBitmap.SetPixelData(std::int16_t(Width), std::int16_t(Height), std::move(Pixels), {});
}

void ReadReference(benchmark::State& State, const TXpmFile& File)
{
    for (auto _ : State) {
        platform::TBitmap NewBitmap;
        ReferenceRead(File.Text, NewBitmap);
        benchmark::DoNotOptimize(NewBitmap.ScanLine(0));
    }
    CountWork(State, File);
}

#ifdef BITLOOM_HAVE_QT
void ReadQt(benchmark::State& State, const TXpmFile& File)
{
    for (auto _ : State) {
        QImage Image;
        bool Loaded = Image.loadFromData(
            reinterpret_cast<const uchar*>(File.Text.data()), int(File.Text.size()), "XPM");
        benchmark::DoNotOptimize(Image.constBits());
        if (!Loaded || Image.width() != File.Width || Image.height() != File.Height)
            State.SkipWithError("Qt did not read the file");
    }
    CountWork(State, File);
}
#endif

#ifdef BITLOOM_HAVE_LIBXPM
void ReadLibXpm(benchmark::State& State, const TXpmFile& File)
{
    // libXpm takes a pointer to writable characters, while File is const. The copy is made before
    // the loop and so is not timed.
    std::string Buffer = File.Text;
    for (auto _ : State) {
        XpmImage Image;
        int Result = XpmCreateXpmImageFromBuffer(Buffer.data(), &Image, nullptr);
        if (Result != XpmSuccess) {
            State.SkipWithError("libXpm did not read the file");
            // SkipWithError does not leave a range-based loop by itself. Without the break, the
            // code below would use and free an Image that libXpm did not fill.
            break;
        }
        benchmark::DoNotOptimize(Image.data);
        // The size is compared before the image is released; the release itself belongs to the
        // iteration, as libXpm allocates the pixels afresh each time.
        bool SizeRight = int(Image.width) == File.Width && int(Image.height) == File.Height;
        XpmFreeXpmImage(&Image);
        if (!SizeRight)
            State.SkipWithError("libXpm read a wrong size");
    }
    CountWork(State, File);
}
#endif

void RegisterAll()
{
    for (const TXpmFile& File : Files()) {
        benchmark::RegisterBenchmark(("Ours/" + File.Name).c_str(), ReadOurs, File)
            ->Unit(benchmark::kMillisecond);
        // The scan costs pixels times colours: the large files with many colours would take
        // minutes, so only the small pictures and the large file of 64 colours run it.
        if (!File.Real && (File.Height == 180 || File.ColorCount == 64))
            benchmark::RegisterBenchmark(("Reference/" + File.Name).c_str(), ReadReference, File)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(File.ColorCount >= 4096 ? 2 : 10);
#ifdef BITLOOM_HAVE_QT
        benchmark::RegisterBenchmark(("Qt/" + File.Name).c_str(), ReadQt, File)
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef BITLOOM_HAVE_LIBXPM
        benchmark::RegisterBenchmark(("libXpm/" + File.Name).c_str(), ReadLibXpm, File)
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

}

int main(int argc, char** argv)
{
    // Registration must come before the run, which only knows registered benchmarks. It also makes
    // all pictures, so even a run filtered down to one benchmark first pays for the whole set.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
