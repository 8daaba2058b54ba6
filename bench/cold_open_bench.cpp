#include "bench/BenchPictures.h"
#include "files/InputFile.h"
#include "formats/Rows.h"
#include "formats/bmp/BmpStream.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// GLib's headers come before Qt's, whose keyword macros ("signals") they would trip over.
#ifdef BITLOOM_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#ifdef BITLOOM_HAVE_QT
#include <QImage>
#include <QString>
#endif

// Open BMP as a person meets it: the open is the first thing a fresh process does, so its
// memory comes from the system and nothing of an earlier load is reused. Each repetition starts
// the program anew, which loads one file with one reader and reports the load's time; the
// median and the slowest of the runs are what counts, beside the same loads by Qt and
// GdkPixbuf. The pictures are made by ImageMagick at the start: a 4000 x 4000 plasma, as a
// photograph has it, in 24 bits, in 256 colours (plain and RLE8) and as 32-bit bit fields.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 4000;
constexpr int kRuns = 9;
// The rows the window's image shows of a loaded picture.
constexpr int kShownRows = 180;

// What the child process does: one load, its time in nanoseconds on standard output.
int LoadOnce(const std::string& Reader, const std::string& Path)
{
    const auto Start = std::chrono::steady_clock::now();
    bool Loaded = false;
    if (Reader == "Ours") {
        // The window's Open BMP shows the first rows.
        platform::TBitmap Bitmap;
        Bitmap.LoadFromFile(Path, platform::TBmpRules::Window);
        benchmark::DoNotOptimize(Bitmap.ScanLines(kShownRows));
        Loaded = Bitmap.Width() == kSide && Bitmap.Height() == kSide;
    }
    if (Reader == "OursEveryRow") {
        // A conversion that needs the whole picture reads every row from the file into a
        // bitmap, as the converter does, under its rules.
        platform::TInputFile File;
        platform::TBytes Head(64 * 1024);
        std::size_t Count = 0;
        if (!File.Open(Path) && !File.ReadAt(0, Head.data(), Head.size(), Count)) {
            Head.resize(Count);
            platform::TBitmap Bitmap;
            if (const auto Rows
                = platform::bmp::OpenBmpRows(File, Head, platform::TBmpRules::Converter)) {
                formats::ReadWholePicture(*Rows, Bitmap);
            } else {
                Bitmap.LoadFromFile(Path, platform::TBmpRules::Converter);
            }
            benchmark::DoNotOptimize(Bitmap.ScanLines(kSide));
            Loaded = Bitmap.Width() == kSide && Bitmap.Height() == kSide;
        }
    }
#ifdef BITLOOM_HAVE_QT
    if (Reader == "Qt") {
        const QImage Image(QString::fromStdString(Path), "BMP");
        benchmark::DoNotOptimize(Image.constBits());
        Loaded = Image.width() == kSide && Image.height() == kSide;
    }
    // Qt keeps an 8-bit file's colour indices; asked for the 32-bit pixels a bitmap here holds,
    // it does the same work as ours.
    if (Reader == "QtRgb32") {
        const QImage Image
            = QImage(QString::fromStdString(Path), "BMP").convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(Image.constBits());
        Loaded = Image.width() == kSide && Image.height() == kSide;
    }
#endif
#ifdef BITLOOM_HAVE_GDK_PIXBUF
    if (Reader == "GdkPixbuf") {
        if (GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_file(Path.c_str(), nullptr)) {
            benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(Pixbuf));
            Loaded = gdk_pixbuf_get_width(Pixbuf) == kSide;
            g_object_unref(Pixbuf);
        }
    }
#endif
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    if (!Loaded)
        return 1;
    std::printf("%lld\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count()));
    return 0;
}

// Runs this program as a child that loads Path with Reader; the load's seconds, or a negative
// number when the child failed.
double TimeInFreshProcess(const std::string& Reader, const std::string& Path)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> Arguments { Self, "--load", Reader, Path };
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    const int Spawned
        = ::posix_spawn(&Child, Self.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    std::string Output;
    char Chunk[64];
    ssize_t Got;
    while (Spawned == 0 && (Got = ::read(Pipe[0], Chunk, sizeof Chunk)) > 0)
        Output.append(Chunk, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    if (Spawned != 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)
        || WEXITSTATUS(Status) != 0 || Output.empty())
        return -1;
    return std::strtod(Output.c_str(), nullptr) / 1e9;
}

bool Run(const std::string& Command) { return std::system(Command.c_str()) == 0; }

std::vector<std::uint8_t> ReadAll(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return { std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>() };
}

// The 24-bit file again with 32-bit pixels and the bit fields of a 40-byte header, which
// ImageMagick does not write.
void WriteBitFields32(const fs::path& From, const fs::path& To)
{
    const std::vector<std::uint8_t> Source = ReadAll(From);
    std::uint32_t Offset = 0;
    std::memcpy(&Offset, Source.data() + 10, 4);
    const std::size_t RowSize = (std::size_t(kSide) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> Pixels;
    Pixels.reserve(std::size_t(kSide) * kSide * 4);
    for (int Row = 0; Row < kSide; ++Row) {
        const std::uint8_t* In = Source.data() + Offset + Row * RowSize;
        for (int X = 0; X < kSide; ++X, In += 3)
            Pixels.insert(Pixels.end(), { In[0], In[1], In[2], 0 });
    }
    const std::vector<std::uint8_t> Bytes = support::TBmpFile { .Width = kSide,
        .Height = kSide,
        .BitCount = 32,
        .Compression = support::kBiBitFields,
        .Masks = { 0x00FF0000u, 0x0000FF00u, 0x000000FFu },
        .Pixels = std::move(Pixels) }
                                                .Build();
    std::ofstream(To, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

struct TColdFile {
    std::string Name;
    std::string Path;
    // Pixels are colour indices.
    bool Indexed = false;
};

// Makes the pictures in Folder; empty when ImageMagick is missing or fails.
std::vector<TColdFile> MakeFiles(const fs::path& Folder)
{
    const std::string Convert = std::getenv("CONVERT") ? std::getenv("CONVERT") : "convert";
    const fs::path Rgb24 = Folder / "rgb24.bmp";
    const fs::path Pal8 = Folder / "pal8.bmp";
    const fs::path Rle8 = Folder / "rle8.bmp";
    const fs::path BitFields32 = Folder / "bitfields32.bmp";
    const std::string Size = std::to_string(kSide) + "x" + std::to_string(kSide);
    if (!Run(Convert + " -size " + Size
            + " -seed 7 plasma:fractal -type TrueColor BMP3:" + Rgb24.string())
        || !Run(Convert + " " + Rgb24.string()
            + " +dither -colors 256 -type Palette -compress None BMP3:" + Pal8.string())
        || !Run(Convert + " " + Pal8.string() + " -compress RLE BMP3:" + Rle8.string()))
        return {};
    WriteBitFields32(Rgb24, BitFields32);
    return { { "rgb24", Rgb24.string() }, { "pal8", Pal8.string(), true },
        { "rle8", Rle8.string(), true }, { "bitfields32", BitFields32.string() } };
}

void ColdOpen(benchmark::State& State, const std::string& Reader, const std::string& Path)
{
    for (auto _ : State) {
        const double Seconds = TimeInFreshProcess(Reader, Path);
        if (Seconds < 0) {
            State.SkipWithError("the load failed");
            break;
        }
        State.SetIterationTime(Seconds);
    }
    State.SetItemsProcessed(std::int64_t(State.iterations()) * kSide * kSide);
}

double Slowest(const std::vector<double>& Values)
{
    double Result = 0;
    for (double Value : Values)
        Result = std::max(Result, Value);
    return Result;
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
        return LoadOnce(argv[2], argv[3]);

    bench::TFolder Folder("bitloom-cold");
    const std::vector<TColdFile> Files = MakeFiles(Folder.Path);
    if (Files.empty()) {
        std::fprintf(stderr,
            "cold_open_bench: ImageMagick's convert (or CONVERT) must make the "
            "pictures\n");
        return 1;
    }
    std::vector<std::string> Readers { "Ours", "OursEveryRow" };
#ifdef BITLOOM_HAVE_QT
    Readers.push_back("Qt");
    Readers.push_back("QtRgb32");
#endif
#ifdef BITLOOM_HAVE_GDK_PIXBUF
    Readers.push_back("GdkPixbuf");
#endif
    for (const TColdFile& File : Files)
        for (const std::string& Reader : Readers) {
            if (Reader == "QtRgb32" && !File.Indexed)
                continue;
            benchmark::RegisterBenchmark(
                ("Cold/" + File.Name + "/" + Reader).c_str(), ColdOpen, Reader, File.Path)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(kRuns)
                ->ComputeStatistics("max", Slowest)
                ->ReportAggregatesOnly(true);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
