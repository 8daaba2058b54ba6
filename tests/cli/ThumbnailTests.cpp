/*
 * Runs the bitloom command line with --thumbnail on BMP pictures that the tests write themselves,
 * then checks the exit code, both output streams and the PNG left on disk. Each test gets a fresh
 * folder, which is also the folder the program runs in, so the file names in the arguments are
 * relative to it. A result is decoded again and compared by size and pixel colour, not byte by
 * byte.
 */
#include "cli/Thumbnail.h"
#include "formats/png/Png.h"
#include "tests/cli/RunProgram.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using formats::TSize;

namespace {

class ThumbnailProgramTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = support::FreshFolder("bitloom-thumbnail"); }
    void TearDown() override { fs::remove_all(Folder); }

    support::TRunResult Run(std::vector<std::string> Args)
    {
        return support::RunProgram(BITLOOM_CLI, std::move(Args), Folder);
    }
    // The PNG file Name, read back.
    std::unique_ptr<platform::TBitmap> ReadPng(const std::string& Name)
    {
        const std::string Bytes = support::ReadFile(Folder / Name);
        auto Picture = std::make_unique<platform::TBitmap>();
        platform::DecodePng(
            { reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size() }, *Picture);
        return Picture;
    }

    fs::path Folder;
};

TEST_F(ThumbnailProgramTest, WritesAScaledPngOfWideTallAndTinyPictures)
{
    // Left half red, right half blue, so that a thumbnail that is cut or flipped shows.
    auto Halves = [](int Width) {
        // Width is captured by copy because the inner function is called after Halves has
        // returned. Colours hold red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
        return [Width](int X, int) { return X < Width / 2 ? 0x0000FFu : 0xFF0000u; };
    };
    // The longer side becomes 128 and the other keeps the ratio: 100 * 128 / 400 = 32, and 60 *
    // 128 / 300 = 25.6, which gives 26. A picture that already fits is not enlarged.
    const struct {
        const char* Name;
        int Width, Height;
        TSize Thumbnail;
    } Cases[] = {
        { "wide.bmp", 400, 100, { 128, 32 } },
        { "tall.bmp", 60, 300, { 26, 128 } },
        { "tiny.bmp", 16, 12, { 16, 12 } },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Pixels = support::MakePixels(Case.Width, Case.Height, Halves(Case.Width));
        support::WriteFile(Folder / Case.Name, support::Bmp24(Case.Width, Case.Height, Pixels));
        // A file manager may hand over an output that it has made already.
        support::WriteFile(Folder / "out.png", "placeholder");
        const auto Result = Run({ "--thumbnail", "128", Case.Name, "out.png" });
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        EXPECT_EQ(Result.Out, "");
        const auto Thumbnail = ReadPng("out.png");
        // A wrong size ends the test here, before the loop below reads pixels by the expected
        // size.
        ASSERT_EQ(Thumbnail->Width(), Case.Thumbnail.Width);
        ASSERT_EQ(Thumbnail->Height(), Case.Thumbnail.Height);
        EXPECT_FALSE(Thumbnail->HasAlpha());
        const int Last = Case.Thumbnail.Width - 1;
        for (int Y = 0; Y < Case.Thumbnail.Height; ++Y) {
            EXPECT_EQ(support::PixelOf(*Thumbnail, 0, Y), 0x0000FF);
            EXPECT_EQ(support::PixelOf(*Thumbnail, Last, Y), 0xFF0000);
        }
        // Holds for tiny.bmp only, where no scaling may touch a pixel.
        if (Case.Thumbnail.Width == Case.Width) {
            EXPECT_EQ(support::PixelsOf(*Thumbnail), Pixels) << "kept as it is";
        }
    }
}

TEST_F(ThumbnailProgramTest, AFailureNamesTheInputAndWritesNothing)
{
    support::WriteFile(Folder / "words.bmp", "just words\n");
    const auto Result = Run({ "--thumbnail", "128", "words.bmp", "out.png" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err, "bitloom: words.bmp: Not a BMP, PNG, XPM, ICO or CUR file\n");
    EXPECT_FALSE(fs::exists(Folder / "out.png"));

    // The input is good this time, so the failure comes from the output path, and it is that path
    // the message names.
    support::WriteFile(Folder / "good.bmp", support::Bmp24(1, 1, { 0x123456 }));
    const auto Unwritable = Run({ "--thumbnail", "128", "good.bmp", "no/folder/out.png" });
    EXPECT_EQ(Unwritable.ExitCode, 1);
    EXPECT_EQ(Unwritable.Err, "bitloom: no/folder/out.png: Cannot create file no/folder/out.png\n");
}

}
