#pragma once

#include "platform/core/BmpCodec.h"
#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/XpmReader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

// Pictures and files for the tests, built in code, and what a picture holds.
namespace support {

using TPixels = std::vector<std::uint32_t>;

// Width x Height pixels, Color(x, y) each.
inline TPixels MakePixels(
    int Width, int Height, const std::function<std::uint32_t(int, int)>& Color)
{
    TPixels Pixels;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Pixels.push_back(Color(X, Y) & 0xFFFFFF);
    return Pixels;
}

inline std::unique_ptr<platform::TBitmap> MakeBitmap(int Width, int Height, TPixels Pixels)
{
    auto Bitmap = std::make_unique<platform::TBitmap>();
    Bitmap->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        platform::TPixels(Pixels.begin(), Pixels.end()), {});
    return Bitmap;
}

// Every pixel of Bitmap, top row first.
inline TPixels PixelsOf(const platform::TBitmap& Bitmap)
{
    TPixels Pixels;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        Pixels.insert(Pixels.end(), Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + Bitmap.Width());
    return Pixels;
}

// The colour of one pixel of Bitmap, which must lie within it.
inline platform::TColor PixelOf(const platform::TBitmap& Bitmap, int X, int Y)
{
    return static_cast<platform::TColor>(Bitmap.ScanLine(Y)[X]);
}

inline std::string AsText(const std::vector<std::uint8_t>& Bytes)
{
    return { Bytes.begin(), Bytes.end() };
}

// The bytes that SaveToFile writes for Bitmap, read back from a scratch file.
inline std::vector<std::uint8_t> SavedBmp(const platform::TBitmap& Bitmap)
{
    std::string Name = (std::filesystem::temp_directory_path() / "saved-XXXXXX").string();
    const int Handle = ::mkstemp(Name.data());
    if (Handle < 0)
        return {};
    ::close(Handle);
    Bitmap.SaveToFile(Name);
    std::ifstream In(Name, std::ios::binary);
    std::vector<std::uint8_t> Bytes(std::istreambuf_iterator<char>(In), {});
    std::filesystem::remove(Name);
    return Bytes;
}

// A 24-bit BMP file of the pixels, as the window's Save BMP writes a picture without stored bytes.
inline std::string Bmp24(int Width, int Height, const TPixels& Pixels)
{
    return AsText(platform::EncodeBmp24(
        static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height), Pixels));
}

// An 8-bit BMP file with a colour table of Palette (0x00BBGGRR) and one index per pixel, top row
// first; the file stores its rows from the bottom up.
inline std::string Bmp8(int Width, int Height, const std::vector<std::uint32_t>& Palette,
    const std::vector<std::uint8_t>& Indices)
{
    const std::uint32_t RowSize = (Width + 3) / 4 * 4;
    const std::uint32_t Offset = 14 + 40 + 4 * 256;
    std::string File;
    auto U16 = [&File](std::uint32_t V) {
        File.push_back(char(V & 0xFF));
        File.push_back(char((V >> 8) & 0xFF));
    };
    auto U32 = [&U16](std::uint32_t V) {
        U16(V & 0xFFFF);
        U16(V >> 16);
    };
    File += "BM";
    U32(Offset + RowSize * Height); // file size
    U32(0); // reserved
    U32(Offset); // pixel data offset
    U32(40); // header size
    U32(Width);
    U32(Height);
    U16(1); // planes
    U16(8); // bits per pixel
    U32(0); // no compression
    U32(RowSize * Height); // image size
    U32(0); // horizontal resolution
    U32(0); // vertical resolution
    U32(256); // colours used
    U32(0); // important colours
    for (std::size_t Entry = 0; Entry < 256; ++Entry) {
        const std::uint32_t Color = Entry < Palette.size() ? Palette[Entry] : 0;
        File.push_back(char(platform::BlueOf(Color)));
        File.push_back(char(platform::GreenOf(Color)));
        File.push_back(char(platform::RedOf(Color)));
        File.push_back(0);
    }
    for (int Y = Height - 1; Y >= 0; --Y) {
        for (int X = 0; X < Width; ++X)
            File.push_back(char(Indices[std::size_t(Y) * Width + X]));
        File.append(RowSize - Width, '\0');
    }
    return File;
}

inline void WriteFile(const std::filesystem::path& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// The picture of a BMP file, as the window's Open BMP reads it.
inline std::unique_ptr<platform::TBitmap> LoadBmp(const std::filesystem::path& Path)
{
    auto Bitmap = std::make_unique<platform::TBitmap>();
    Bitmap->LoadFromFile(Path.string());
    return Bitmap;
}

// The picture of an XPM file, as the window's Open XPM reads it; named colours are black.
inline std::unique_ptr<platform::TBitmap> LoadXpm(const std::filesystem::path& Path)
{
    auto Bitmap = std::make_unique<platform::TBitmap>();
    platform::TTextReader File(Path.string());
    xpm::ReadXpm(
        File, *Bitmap, [](const xpm::TColorRequest&) { return platform::clBlack; },
        [](int, int) { return false; });
    return Bitmap;
}

}
