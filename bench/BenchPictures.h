#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Inputs of the benchmarks that are like real pictures.
namespace bench {

// A folder of the benchmark's own files under the system's temporary folder, removed with
// everything in it at the end.
class TFolder {
public:
    explicit TFolder(const char* Prefix)
    {
        std::string Pattern
            = (std::filesystem::temp_directory_path() / (std::string(Prefix) + "-XXXXXX")).string();
        if (::mkdtemp(Pattern.data()) == nullptr)
            std::abort();
        Path = Pattern;
    }
    ~TFolder() { std::filesystem::remove_all(Path); }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    std::filesystem::path Path;
};

// ColorCount distinct 24-bit colours drawn at random: nothing that the colour table's hash is
// made of (no multiple of its constant) decides which they are.
inline std::vector<std::uint32_t> DistinctColours(int ColorCount, std::mt19937& Random)
{
    std::vector<std::uint32_t> Colours;
    std::set<std::uint32_t> Seen;
    while (Colours.size() < std::size_t(ColorCount)) {
        const std::uint32_t Colour = Random() & 0xFFFFFF;
        if (Seen.insert(Colour).second)
            Colours.push_back(Colour);
    }
    return Colours;
}

// A picture that ImageMagick makes at bench time: its convert (or the program CONVERT names)
// runs Recipe and writes Format ("XPM", "BMP3"). The file's bytes, or empty when it fails.
inline std::string ImageMagickPicture(const std::string& Recipe, const std::string& Format)
{
    namespace fs = std::filesystem;
    std::string Path = (fs::temp_directory_path() / "bitloom-picture-XXXXXX").string();
    const int Descriptor = ::mkstemp(Path.data());
    if (Descriptor < 0)
        return {};
    ::close(Descriptor);
    const char* Convert = std::getenv("CONVERT");
    const std::string Command = std::string(Convert ? Convert : "convert") + " " + Recipe + " "
        + Format + ":" + Path + " 2>/dev/null";
    std::string Bytes;
    if (std::system(Command.c_str()) == 0) {
        std::ifstream In(Path, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    std::remove(Path.c_str());
    return Bytes;
}

// The real pictures: a photo-like plasma in 64 colours and a palette icon of 16, each 180 x 180.
struct TRealPicture {
    const char* Name;
    const char* Recipe;
};
inline constexpr TRealPicture kRealPictures[] = {
    { "plasma", "-size 180x180 -seed 7 plasma:fractal +dither -colors 64" },
    { "icon", "logo: -resize 180x180! +dither -colors 16" },
};

}
