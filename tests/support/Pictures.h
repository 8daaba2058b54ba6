#pragma once

#include "files/TextFiles.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/xpm/XpmReader.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"
#include "tests/support/FileContents.h"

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
inline std::vector<std::uint8_t> SavedBmp(const platform::TBitmap& Bitmap, bool WithAlpha = false)
{
    std::string Name = (std::filesystem::temp_directory_path() / "saved-XXXXXX").string();
    const int Handle = ::mkstemp(Name.data());
    if (Handle < 0)
        return {};
    ::close(Handle);
    Bitmap.SaveToFile(Name, platform::TSaveMode::Replace, WithAlpha);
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
    std::vector<std::uint8_t> Rows;
    const std::size_t RowSize = (Width + 3) / 4 * 4;
    for (int Y = Height - 1; Y >= 0; --Y) {
        Rows.insert(Rows.end(), Indices.begin() + std::ptrdiff_t(Y) * Width,
            Indices.begin() + std::ptrdiff_t(Y + 1) * Width);
        Rows.resize(Rows.size() + RowSize - Width, 0);
    }
    std::vector<platform::TColor> Table(Palette.begin(), Palette.end());
    Table.resize(256, 0);
    return AsText(TBmpFile { .Width = Width,
        .Height = Height,
        .BitCount = 8,
        .ColorsUsed = 256,
        .Palette = std::move(Table),
        .Pixels = std::move(Rows) }
                      .Build());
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
