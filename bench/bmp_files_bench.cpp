#include "bench/BenchPictures.h"
#include "files/Files.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

// GLib's headers come before Qt's, whose keyword macros ("signals") they would trip over.
#ifdef BITLOOM_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#ifdef BITLOOM_HAVE_QT
#include <QImage>
#include <QString>
#endif

// Open BMP of large pictures (reading the file and decoding it) beside the readers of Qt and
// GdkPixbuf on the same files, and the cost of a save per small file, new or replacing.
namespace {

namespace fs = std::filesystem;

constexpr int kSide = 4000;
constexpr std::int64_t kPixels = std::int64_t(kSide) * kSide;
// Memory a load may keep beyond the file and four bytes per pixel.
constexpr std::int64_t kSlack = 2 << 20;

using TFileBytes = std::vector<std::uint8_t>;

// A bottom-up bitmap file of the benchmark's size, as a drawing program saves it.
TFileBytes BmpFile(support::TBmpFile File)
{
    File.Width = kSide;
    File.Height = kSide;
    File.Resolution = 2835;
    return File.Build();
}

// A picture with smooth areas and noise, as photographs and drawings have: colour index or
// channel value of pixel (X, Y).
std::uint8_t Sample(int X, int Y, int Channel, std::mt19937& Random)
{
    const int Smooth = (X * (Channel + 1) / 16 + Y / (Channel + 3)) & 0xFF;
    return static_cast<std::uint8_t>(Smooth ^ (Random() & 0x07));
}

std::vector<platform::TColor> Palette256()
{
    std::vector<platform::TColor> Table;
    for (int Index = 0; Index < 256; ++Index)
        Table.push_back(platform::RGB(Index, 255 - Index, (Index * 7) & 0xFF));
    return Table;
}

TFileBytes Rgb24()
{
    std::mt19937 Random(1);
    const std::uint32_t RowSize = (kSide * 3 + 3) & ~3u;
    TFileBytes Pixels;
    for (int Row = 0; Row < kSide; ++Row) {
        for (int X = 0; X < kSide; ++X)
            for (int Channel = 0; Channel < 3; ++Channel)
                Pixels.push_back(Sample(X, Row, Channel, Random));
        Pixels.resize(Pixels.size() + RowSize - kSide * 3, 0);
    }
    return BmpFile({ .Pixels = std::move(Pixels) });
}

TFileBytes Indexed8()
{
    std::mt19937 Random(2);
    TFileBytes Pixels;
    for (int Row = 0; Row < kSide; ++Row)
        for (int X = 0; X < kSide; ++X)
            Pixels.push_back(Sample(X, Row, 0, Random));
    return BmpFile(
        { .BitCount = 8, .ColorsUsed = 256, .Palette = Palette256(), .Pixels = std::move(Pixels) });
}

// Runs of 1 to 40 pixels of one colour, as drawings have; stretches of single pixels go in
// absolute mode, the rest as encoded runs.
TFileBytes Rle8()
{
    std::mt19937 Random(3);
    TFileBytes Data;
    for (int Row = 0; Row < kSide; ++Row) {
        std::vector<std::uint8_t> Pixels;
        while (Pixels.size() < std::size_t(kSide)) {
            const std::size_t Run = Random() % 8 == 0 ? 1 : 1 + Random() % 40;
            Pixels.insert(Pixels.end(), std::min(Run, kSide - Pixels.size()),
                static_cast<std::uint8_t>(Random()));
        }
        std::size_t X = 0;
        while (X < Pixels.size()) {
            std::size_t Run = 1;
            while (X + Run < Pixels.size() && Run < 255 && Pixels[X + Run] == Pixels[X])
                ++Run;
            std::size_t Singles = 0;
            while (X + Singles + 1 < Pixels.size() && Singles < 254
                && Pixels[X + Singles] != Pixels[X + Singles + 1])
                ++Singles;
            if (Run == 1 && Singles >= 3) {
                Data.push_back(0);
                Data.push_back(static_cast<std::uint8_t>(Singles));
                Data.insert(Data.end(), Pixels.begin() + X, Pixels.begin() + X + Singles);
                if (Singles % 2 != 0)
                    Data.push_back(0);
                X += Singles;
            } else {
                Data.push_back(static_cast<std::uint8_t>(Run));
                Data.push_back(Pixels[X]);
                X += Run;
            }
        }
        Data.push_back(0);
        Data.push_back(Row + 1 < kSide ? 0 : 1); // end of line, end of bitmap
    }
    return BmpFile({ .BitCount = 8,
        .Compression = support::kBiRle8,
        .ColorsUsed = 256,
        .Palette = Palette256(),
        .Pixels = std::move(Data) });
}

TFileBytes BitFields32()
{
    std::mt19937 Random(4);
    TFileBytes Pixels;
    for (int Row = 0; Row < kSide; ++Row)
        for (int X = 0; X < kSide; ++X) {
            for (int Channel = 0; Channel < 3; ++Channel)
                Pixels.push_back(Sample(X, Row, Channel, Random));
            Pixels.push_back(0);
        }
    return BmpFile({ .BitCount = 32,
        .Compression = support::kBiBitFields,
        .Masks = { 0x00FF0000u, 0x0000FF00u, 0x000000FFu },
        .Pixels = std::move(Pixels) });
}

// A 32-bit file with alpha as drawing programs export a transparent picture: a 124-byte header
// whose bit fields give blue, green, red and alpha a byte each. Only the converter reads it.
TFileBytes Alpha32()
{
    std::mt19937 Random(5);
    TFileBytes Pixels;
    for (int Row = 0; Row < kSide; ++Row)
        for (int X = 0; X < kSide; ++X) {
            for (int Channel = 0; Channel < 4; ++Channel)
                Pixels.push_back(Sample(X, Row, Channel, Random));
        }
    return BmpFile({ .HeaderSize = 124,
        .BitCount = 32,
        .Compression = support::kBiBitFields,
        .Masks = { 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u },
        .Pixels = std::move(Pixels) });
}

struct TBmpFile {
    std::string Name;
    std::string Path;
    std::int64_t Size;
    // Pixels are colour indices.
    bool Indexed;
    // The rules our load follows.
    platform::TBmpRules Rules;
};

bench::TFolder& Folder()
{
    static bench::TFolder Instance("bitloom-bench");
    return Instance;
}

const std::vector<TBmpFile>& Files()
{
    static const std::vector<TBmpFile> Instance = [] {
        std::vector<TBmpFile> Result;
        struct TKind {
            const char* Name;
            TFileBytes (*Make)();
            bool Indexed;
            platform::TBmpRules Rules = platform::TBmpRules::Window;
        };
        const TKind Kinds[] = {
            { "rgb24", Rgb24, false },
            { "pal8", Indexed8, true },
            { "rle8", Rle8, true },
            { "bitfields32", BitFields32, false },
            { "alpha32v5", Alpha32, false, platform::TBmpRules::Converter },
        };
        for (const auto& [Name, Make, Indexed, Rules] : Kinds) {
            const TFileBytes Bytes = Make();
            const std::string Path = (Folder().Path / (std::string(Name) + ".bmp")).string();
            std::ofstream(Path, std::ios::binary)
                .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
            Result.push_back({ Name, Path, std::int64_t(Bytes.size()), Indexed, Rules });
        }
        return Result;
    }();
    return Instance;
}

// Bytes the allocators hand out at the moment, mapped blocks and large buffers included.
std::int64_t HeapInUse()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return std::int64_t(Info.uordblks + Info.hblkhd + platform::LargeBytesInUse());
}

// Loads the file once outside the timing and reports what the loaded picture keeps.
void ReportHeld(benchmark::State& State, const TBmpFile& File,
    const std::function<std::function<void()>(const std::string&)>& Load)
{
    const std::int64_t Before = HeapInUse();
    std::function<void()> Release = Load(File.Path);
    const std::int64_t Held = HeapInUse() - Before;
    Release();
    const std::int64_t Limit = File.Size + 4 * kPixels + kSlack;
    State.counters["held_MiB"] = double(Held) / (1 << 20);
    State.counters["limit_MiB"] = double(Limit) / (1 << 20);
    State.counters["file_MiB"] = double(File.Size) / (1 << 20);
    State.SetItemsProcessed(std::int64_t(State.iterations()) * kPixels);
    State.SetBytesProcessed(std::int64_t(State.iterations()) * File.Size);
}

// The rows the window's image shows of a loaded picture: the rows of an uncompressed file are
// decoded only when first read.
constexpr int kShownRows = 180;

// Rows is how many rows are read after the load: what the window shows, or all of them, as a
// conversion of the whole picture reads them.
void LoadOurs(benchmark::State& State, const TBmpFile& File, int Rows)
{
    for (auto _ : State) {
        platform::TBitmap Bitmap;
        Bitmap.LoadFromFile(File.Path, File.Rules);
        benchmark::DoNotOptimize(Bitmap.ScanLines(Rows));
        if (Bitmap.Width() != kSide || Bitmap.Height() != kSide)
            State.SkipWithError("wrong size");
    }
    ReportHeld(State, File, [Rows, &File](const std::string& Path) -> std::function<void()> {
        auto Bitmap = std::make_shared<platform::TBitmap>();
        Bitmap->LoadFromFile(Path, File.Rules);
        Bitmap->ScanLines(Rows);
        return [Bitmap]() mutable { Bitmap.reset(); };
    });
}

#ifdef BITLOOM_HAVE_QT
void LoadQt(benchmark::State& State, const TBmpFile& File)
{
    const QString Path = QString::fromStdString(File.Path);
    for (auto _ : State) {
        QImage Image(Path, "BMP");
        benchmark::DoNotOptimize(Image.constBits());
        if (Image.width() != kSide || Image.height() != kSide)
            State.SkipWithError("Qt did not read the file");
    }
    ReportHeld(State, File, [](const std::string& Path) -> std::function<void()> {
        auto Image = std::make_shared<QImage>(QString::fromStdString(Path), "BMP");
        return [Image]() mutable { Image.reset(); };
    });
}

// Qt keeps an 8-bit file's colour indices and expands them only when the image is drawn; this
// asks it for the 32-bit pixels a bitmap here holds, the same result as ours.
void LoadQtRgb32(benchmark::State& State, const TBmpFile& File)
{
    const QString Path = QString::fromStdString(File.Path);
    for (auto _ : State) {
        const QImage Image = QImage(Path, "BMP").convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(Image.constBits());
        if (Image.width() != kSide || Image.height() != kSide)
            State.SkipWithError("Qt did not read the file");
    }
    ReportHeld(State, File, [](const std::string& Path) -> std::function<void()> {
        auto Image = std::make_shared<QImage>(
            QImage(QString::fromStdString(Path), "BMP").convertToFormat(QImage::Format_RGB32));
        return [Image]() mutable { Image.reset(); };
    });
}
#endif

#ifdef BITLOOM_HAVE_GDK_PIXBUF
void LoadGdkPixbuf(benchmark::State& State, const TBmpFile& File)
{
    for (auto _ : State) {
        GError* Error = nullptr;
        GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_file(File.Path.c_str(), &Error);
        if (!Pixbuf) {
            State.SkipWithError("GdkPixbuf did not read the file");
            g_clear_error(&Error);
            break;
        }
        benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(Pixbuf));
        g_object_unref(Pixbuf);
    }
    ReportHeld(State, File, [](const std::string& Path) -> std::function<void()> {
        GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_file(Path.c_str(), nullptr);
        return [Pixbuf] {
            if (Pixbuf)
                g_object_unref(Pixbuf);
        };
    });
}
#endif

// A save of a small picture (32 x 32, 3 KiB) per iteration, to a new name or over the same
// file: the two differ by the wait for the disk before an existing file is replaced.
void SaveSmall(benchmark::State& State, bool Replace)
{
    platform::TBitmap Bitmap;
    Bitmap.SetPixelData(32, 32, platform::TPixels(32 * 32, 0xFFFFFF), {});
    const fs::path Saves = Folder().Path / (Replace ? "replace" : "new");
    fs::create_directory(Saves);
    std::int64_t Count = 0;
    for (auto _ : State) {
        const std::string Name
            = (Saves / (Replace ? std::string("same.bmp") : std::to_string(Count) + ".bmp"))
                  .string();
        Bitmap.SaveToFile(Name);
        ++Count;
    }
    fs::remove_all(Saves);
    State.SetItemsProcessed(Count);
}

void RegisterAll()
{
    for (const TBmpFile& File : Files()) {
        benchmark::RegisterBenchmark(
            ("Open/" + File.Name + "/Ours").c_str(), LoadOurs, File, kShownRows)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        benchmark::RegisterBenchmark(
            ("Open/" + File.Name + "/OursEveryRow").c_str(), LoadOurs, File, kSide)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
#ifdef BITLOOM_HAVE_QT
        benchmark::RegisterBenchmark(("Open/" + File.Name + "/Qt").c_str(), LoadQt, File)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        if (File.Indexed)
            benchmark::RegisterBenchmark(
                ("Open/" + File.Name + "/QtRgb32").c_str(), LoadQtRgb32, File)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1);
#endif
#ifdef BITLOOM_HAVE_GDK_PIXBUF
        benchmark::RegisterBenchmark(
            ("Open/" + File.Name + "/GdkPixbuf").c_str(), LoadGdkPixbuf, File)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
#endif
    }
    benchmark::RegisterBenchmark("Save/small/new", SaveSmall, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Save/small/replace", SaveSmall, true)
        ->Unit(benchmark::kMicrosecond);
}

}

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
