/*
 * Converts small pictures with the command-line program and opens the results with QImage, so a
 * file passes when Qt reads it with the right size, colours and transparency. The fixture gives a
 * test a fresh folder, in which the test writes its source, runs the converter and loads the
 * output by its bare name. Convert has to come before Load, which looks for what the converter
 * left on disk.
 */
#include "tests/cli/RunProgram.h"
#include "tests/support/Pictures.h"

#include <QColor>
#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the command-line converter writes opens in Qt's image reader, as it does in every program
// built on it.

namespace fs = std::filesystem;
using namespace support;

namespace {

class PeerReaderTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = FreshFolder("bitloom-peer"); }
    void TearDown() override { fs::remove_all(Folder); }

    void Convert(std::vector<std::string> Args)
    {
        // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
        // checks of the image.
        TRunResult Result = RunProgram(BITLOOM_CLI, std::move(Args), Folder);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    }
    QImage Load(const std::string& Name)
    {
        return QImage(QString::fromStdString((Folder / Name).string()));
    }

    fs::path Folder;
};

TEST_F(PeerReaderTest, QtReadsTheConvertersXpmFilesOneColourAndTransparentOnesToo)
{
    // Red sits in the low byte of a pixel: 0xFF6633 is red 0x33, green 0x66 and blue 0xFF, which
    // is the colour expected below.
    WriteFile(Folder / "one.bmp", Bmp24(20, 10, TPixels(200, 0xFF6633)));
    Convert({ "one.bmp" });
    const QImage One = Load("one.xpm");
    ASSERT_FALSE(One.isNull());
    EXPECT_EQ(One.size(), QSize(20, 10));
    EXPECT_EQ(One.pixelColor(19, 9), QColor(0x33, 0x66, 0xFF));
    // As the window writes it, with no character a pixel, Qt refuses it.
    Convert({ "--as-window", "-o", "window.xpm", "one.bmp" });
    EXPECT_TRUE(Load("window.xpm").isNull());

    // The first row, "r .", is red, transparent, blue; the second, " r ", has red in the middle
    // and is transparent on both sides.
    WriteFile(Folder / "icon.xpm",
        "/* XPM */\nstatic char *icon[] = {\n\"3 2 3 1\",\n\"r c red\",\n\"  c None\",\n"
        "\". c #0000FF\",\n\"r .\",\n\" r \"};\n");
    Convert({ "--to", "xpm", "-o", "out.xpm", "icon.xpm" });
    const QImage Icon = Load("out.xpm");
    ASSERT_FALSE(Icon.isNull());
    ASSERT_TRUE(Icon.hasAlphaChannel());
    EXPECT_EQ(Icon.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(Icon.pixelColor(1, 0).alpha(), 0);
    EXPECT_EQ(Icon.pixelColor(2, 0), QColor(0, 0, 255));
    EXPECT_EQ(Icon.pixelColor(0, 1).alpha(), 0);
    EXPECT_EQ(Icon.pixelColor(1, 1), QColor(255, 0, 0));
}

TEST_F(PeerReaderTest, QtReadsTheTransparencyOfTheConvertersAlphaBmpFiles)
{
    WriteFile(Folder / "icon.xpm",
        "/* XPM */\nstatic char *icon[] = {\n\"3 1 2 1\",\n\"r c red\",\n\"  c None\",\n\"r "
        "r\"};\n");
    Convert({ "--alpha", "icon.xpm" });
    const QImage Icon = Load("icon.bmp");
    ASSERT_FALSE(Icon.isNull());
    ASSERT_TRUE(Icon.hasAlphaChannel());
    EXPECT_EQ(Icon.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(Icon.pixelColor(1, 0).alpha(), 0);
    EXPECT_EQ(Icon.pixelColor(2, 0), QColor(255, 0, 0));
}

}
