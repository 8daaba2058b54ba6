/*
 * Builds icons, cursors and PNG pictures in memory, runs the command line on them in the fixture's
 * folder and checks what comes out. Helpers make the entries as raw bytes and turn them into
 * strings for the fixture's Write. Pictures are read back as pixels through ReadPng, icons and
 * cursors as a parsed directory through DirectoryOf. A run whose output is read later must first
 * give exit code 0, or the test stops there.
 */
#include "formats/ico/Ico.h"
#include "formats/png/Png.h"
#include "tests/cli/CliFixture.h"
#include "tests/formats/ico/IcoFile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using formats::THotspot;
using support::CliTest;
using support::TIcoBmp;
using support::TIcoFile;
using support::TPixels;
using Bytes = std::vector<std::uint8_t>;

// Copies by range, so zero bytes, frequent in icon data, do not end the string.
std::string Text(const Bytes& Data) { return { Data.begin(), Data.end() }; }

// A Width x Height 32-bit entry of one colour (blue, green, red bytes), opaque by its alpha.
Bytes SolidEntry(int Width, int Height, std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red)
{
    Bytes Pixels;
    for (int At = 0; At < Width * Height; ++At)
        Pixels.insert(Pixels.end(), { Blue, Green, Red, 0xFF });
    // Four mask bytes hold 32 pixels, so a Width above 32 would need longer mask rows. Zero bits
    // leave the pixels showing.
    return TIcoBmp { .Width = Width,
        .Height = Height,
        .Pixels = Pixels,
        .Mask = Bytes(std::size_t(4 * Height), 0) } // one padded row of bits a row
        .Build();
}

// A 2 x 2 1-bit entry: black, white on the top row, white, black below.
Bytes OneBitEntry()
{
    // Rows are stored bottom up and padded to four bytes. The leading bits of 0x80 are 1 0, so the
    // top row takes palette entries 1 and 0: white, black.
    return TIcoBmp { .Width = 2,
        .Height = 2,
        .BitCount = 1,
        .Palette = { platform::RGB(0, 0, 0), platform::RGB(255, 255, 255) },
        .Pixels = {
            0x40, 0, 0, 0, // bottom row: 0 1
            0x80, 0, 0, 0, // top row: 1 0
        },
        .Mask = Bytes(8, 0) }
        .Build();
}

formats::ico::TIconDirectory DirectoryOf(const std::string& File)
{
    // Passes File's bytes by pointer without a copy. Some callers give a temporary string and keep
    // the result, so a test that goes on to use entry data should hold the string itself.
    return formats::ico::ReadIconDirectory(
        { reinterpret_cast<const std::uint8_t*>(File.data()), File.size() });
}

std::string PngOf(int Width, int Height, TPixels Pixels)
{
    return Text(platform::EncodePng(*support::MakeBitmap(Width, Height, std::move(Pixels))));
}

TEST_F(CliTest, IconGivesItsLargestEntryOrTheOneNearestSize)
{
    // The largest entry stands in the middle, so a choice by position, first or last, would fail.
    Write("app.ico",
        Text(TIcoFile {
            .Entries = {
                { .Data = SolidEntry(1, 1, 0, 0, 255) }, // red
                { .Data = SolidEntry(3, 3, 255, 0, 0), .Width = 3, .Height = 3 }, // blue
                { .Data = OneBitEntry(), .Width = 2, .Height = 2, .BitCountOrY = 1 },
            } }.Build()));
    ASSERT_EQ(Run({ "-o", "large.png", "app.ico" }).ExitCode, 0);
    // Pixel values have blue in the high byte and red in the low one: 0xFF0000 is the blue entry,
    // nine pixels for 3 x 3.
    EXPECT_EQ(ReadPng("large.png"), TPixels(9, 0xFF0000));
    ASSERT_EQ(Run({ "--size", "1", "-o", "small.png", "app.ico" }).ExitCode, 0);
    EXPECT_EQ(ReadPng("small.png"), TPixels { 0x0000FF });
    ASSERT_EQ(Run({ "--size", "2", "-o", "two.png", "app.ico" }).ExitCode, 0);
    EXPECT_EQ(ReadPng("two.png"), (TPixels { 0xFFFFFF, 0, 0, 0xFFFFFF }));
}

TEST_F(CliTest, EachWritesEveryEntryNamedBySizeAndDepthWhereSizesRepeat)
{
    // Two entries share 2 x 2 and differ in depth, so their names need the depth; 1 x 1 occurs
    // once and goes without.
    Write("in/app.ico",
        Text(TIcoFile {
            .Entries = {
                { .Data = SolidEntry(1, 1, 0, 0, 255) },
                { .Data = SolidEntry(2, 2, 255, 0, 0), .Width = 2, .Height = 2 },
                { .Data = OneBitEntry(), .Width = 2, .Height = 2 },
            } }.Build()));
    const auto Result = Run({ "--each", "--to", "png", "-d", "out", "in/app.ico" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Files(),
        (std::vector<std::string> {
            "in/app.ico", "out/app-1x1.png", "out/app-2x2-1bit.png", "out/app-2x2-32bit.png" }));
    EXPECT_EQ(ReadPng("out/app-2x2-1bit.png"), (TPixels { 0xFFFFFF, 0, 0, 0xFFFFFF }));
    EXPECT_EQ(ReadPng("out/app-2x2-32bit.png"), TPixels(4, 0xFF0000));
    // Again, every output exists: the input fails as one whose output exists.
    EXPECT_EQ(Run({ "--each", "--to", "png", "-d", "out", "in/app.ico" }).ExitCode, 1);
}

TEST_F(CliTest, CursorHotspotIsKeptOrGiven)
{
    // A cursor's directory holds the hotspot where an icon's holds planes and bit count, so these
    // fields put it at x 1, y 0.
    Write("arrow.cur",
        Text(TIcoFile { .Type = 2,
            .Entries = { { .Data = OneBitEntry(),
                .Width = 2,
                .Height = 2,
                .PlanesOrX = 1,
                .BitCountOrY = 0 } } }
                 .Build()));
    ASSERT_EQ(Run({ "-o", "copy.cur", "arrow.cur" }).ExitCode, 0);
    EXPECT_EQ(DirectoryOf(Read("copy.cur")).Entries[0].Hotspot, (THotspot { 1, 0 }));
    ASSERT_EQ(Run({ "--hotspot", "0,1", "-o", "moved.cur", "arrow.cur" }).ExitCode, 0);
    EXPECT_EQ(DirectoryOf(Read("moved.cur")).Entries[0].Hotspot, (THotspot { 0, 1 }));
    // A picture without one clicks with its top-left pixel.
    Write("dot.png", PngOf(2, 2, TPixels(4, 0x123456)));
    // The name dot.out tells no format, so --to decides it.
    ASSERT_EQ(Run({ "--to", "cur", "-o", "dot.out", "dot.png" }).ExitCode, 0);
    const auto Directory = DirectoryOf(Read("dot.out"));
    EXPECT_EQ(Directory.Kind, formats::ico::TIconKind::Cursor);
    EXPECT_EQ(Directory.Entries[0].Hotspot, (THotspot { 0, 0 }));
    // Columns of a picture two pixels wide are 0 and 1, so x 2 is just outside.
    EXPECT_NE(Run({ "--hotspot", "2,0", "-o", "far.cur", "dot.png" }).ExitCode, 0);
}

TEST_F(CliTest, IconSizesLargerThanThePictureAreLeftOutWithAWarningUnlessEnlarged)
{
    Write("pic.png", PngOf(4, 4, TPixels(16, 0x00FF00)));
    const auto Result = Run({ "--sizes", "2,4,8", "-o", "pic.ico", "pic.png" });
    ASSERT_EQ(Result.ExitCode, 0);
    EXPECT_NE(Result.Err.find("bitloom: pic.png: size 8 is larger than the picture's 4x4 pixels "
                              "and is left out (--enlarge makes it)\n"),
        std::string::npos)
        << Result.Err;
    auto Directory = DirectoryOf(Read("pic.ico"));
    // Stops the test on a wrong count, since the next lines index the entries.
    ASSERT_EQ(Directory.Entries.size(), 2u);
    EXPECT_EQ(Directory.Entries[0].Width, 2);
    EXPECT_EQ(Directory.Entries[1].Width, 4);
    ASSERT_EQ(Run({ "--sizes", "2,4,8", "--enlarge", "-o", "big.ico", "pic.png" }).ExitCode, 0);
    Directory = DirectoryOf(Read("big.ico"));
    ASSERT_EQ(Directory.Entries.size(), 3u);
    EXPECT_EQ(Directory.Entries[2].Width, 8);
    // A size that is no number is a usage error, exit code 2, not a failed conversion, which gives
    // 1.
    EXPECT_EQ(Run({ "--sizes", "16,x", "-o", "bad.ico", "pic.png" }).ExitCode, 2);
}

TEST_F(CliTest, BrokenIconFailsWithItsReason)
{
    Write("empty.ico", Text(TIcoFile {}.Build()));
    const auto Result = Run({ "empty.ico" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_NE(Result.Err.find("bitloom: empty.ico: Icon file has no entries\n"), std::string::npos)
        << Result.Err;
}

}
