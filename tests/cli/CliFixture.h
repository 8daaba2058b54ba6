#pragma once

#include "formats/png/Png.h"
#include "formats/xpm/XpmWriter.h"
#include "tests/cli/RunProgram.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A folder of its own for each test of the real executable, and the texts it is compared with.
namespace support {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kBlue = 0xFF0000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// The XPM text that the export writes for the pixels, whole or cut to Area, named after Name,
// in the converter's layout.
inline std::string ExportText(int Width, int Height, TPixels Pixels, const std::string& Name,
    xpm::TExportArea Area = xpm::kWholePicture)
{
    auto Bitmap = MakeBitmap(Width, Height, std::move(Pixels));
    xpm::TXpmExport Export;
    EXPECT_TRUE(Export.Scan(*Bitmap, nullptr, Area, xpm::kPortableLayout));
    support::TMemorySink Sink(xpm::kPortableLayout.LineEnd);
    Export.Write(Name, Sink);
    return Sink.Text;
}

inline std::string Lines(std::initializer_list<std::string_view> Lines)
{
    std::string Text;
    for (std::string_view Line : Lines)
        Text.append(Line).append("\n");
    return Text;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = FreshFolder("bitloom-cli"); }
    void TearDown() override { fs::remove_all(Folder); }

    TRunResult Run(std::vector<std::string> Args, const TRunInput& Input = {})
    {
        return RunProgram(BITLOOM_CLI, std::move(Args), Folder, Input);
    }
    std::string Read(const fs::path& Name) { return ReadFile(Folder / Name); }
    // The pixels of the PNG file Name, with their alpha where the file has any.
    TPixels ReadPng(const fs::path& Name)
    {
        const std::string Bytes = Read(Name);
        platform::TBitmap Picture;
        platform::DecodePng(
            { reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size() }, Picture);
        return PixelsOf(Picture);
    }
    void Write(const fs::path& Name, const std::string& Bytes)
    {
        fs::create_directories((Folder / Name).parent_path());
        WriteFile(Folder / Name, Bytes);
    }
    // The files in the folder, in order of name.
    std::vector<std::string> Files()
    {
        std::vector<std::string> Names;
        for (const auto& Entry : fs::recursive_directory_iterator(Folder))
            if (Entry.is_regular_file())
                Names.push_back(fs::relative(Entry.path(), Folder).string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    fs::path Folder;
};

}
