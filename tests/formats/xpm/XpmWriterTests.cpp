/*
 * Checks, mostly line by line, the XPM text that xpm::TXpmExport makes from a bitmap. A test
 * builds a bitmap from pixel values, calls Scan to fill the colour table and the index buffer,
 * then Write to send the text to a sink; Scan has to come first, because Write is given no picture
 * and works from what Scan left in the object. Small pictures are compared with literal text,
 * large ones with computed lines or by reading the text back through xpm::ReadXpm. Keys count in
 * base 64 with a space as digit zero, so the first colour met has a blank key.
 */
#include "base/Exceptions.h"
#include "files/TextFiles.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::TColor;

// A TColor holds red in its lowest byte and blue in bits 16-23: as numbers kRed is 0x0000FF and
// kBlue is 0xFF0000, the reverse of the digit order in the XPM text.
constexpr TColor kRed = platform::RGB(255, 0, 0);
constexpr TColor kBlue = platform::RGB(0, 0, 255);
constexpr TColor kWhite = platform::clWhite;

// A Width x Height picture of Pixels, row by row from the top; Pixels are taken as they are.
std::unique_ptr<platform::TBitmap> MakePicture(int Width, int Height, std::vector<TColor> Pixels)
{
    // Pixels must hold exactly Width * Height values. The check is an EXPECT because an ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_EQ(Pixels.size(), std::size_t(Width) * Height);
    auto Picture = std::make_unique<platform::TBitmap>();
    // Both sizes are narrowed to 16 bits, so a side can be at most 32767 pixels.
    Picture->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        platform::TPixels(Pixels.begin(), Pixels.end()), {});
    return Picture;
}

// A Width x Height picture with alpha: bits 24-31 of each pixel, 0xAABBGGRR, are its alpha.
std::unique_ptr<platform::TBitmap> MakeAlphaPicture(
    int Width, int Height, std::vector<std::uint32_t> Pixels)
{
    EXPECT_EQ(Pixels.size(), std::size_t(Width) * Height);
    auto Picture = std::make_unique<platform::TBitmap>();
    // The final true is the one difference from MakePicture: it makes the top byte count as alpha.
    Picture->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        platform::TPixels(Pixels.begin(), Pixels.end()), {}, true);
    return Picture;
}

// A zero size is allowed and gives an empty pixel vector, which the test of pictures without
// pixels relies on.
std::unique_ptr<platform::TBitmap> MakeFilledPicture(int Width, int Height, TColor Color)
{
    return MakePicture(Width, Height, std::vector<TColor>(std::size_t(Width) * Height, Color));
}

// Splits a text written through the line sink at its CR LF line ends.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::size_t Start = 0;
    // Start moves past each line end found, so an empty line is kept as an empty string.
    for (std::size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
        Result.push_back(Text.substr(Start, End - Start));
    // When the last line is closed too, Start ends at the size of the text. An unclosed last line
    // would be missing from Result, so it is reported here.
    EXPECT_EQ(Start, Text.size()) << "text after the last line end";
    return Result;
}

// Export must already hold a scan. The default name is the same as in the Export helper below, so
// texts from both can be compared whole.
std::string Written(const xpm::TXpmExport& Export, std::string_view FileName = "pic.xpm")
{
    support::TMemorySink Sink;
    Export.Write(FileName, Sink);
    return Sink.Text;
}

// Scans Picture without a cancel and writes it as FileName in Layout.
std::string Export(const platform::TBitmap& Picture, std::string_view FileName = "pic.xpm",
    const xpm::TXpmLayout& Layout = xpm::kWindowLayout)
{
    // From here on the object hides the function of the same name. The step passed to Scan returns
    // false to go on, and the empty braces choose the default area.
    xpm::TXpmExport Export;
    EXPECT_TRUE(Export.Scan(
        Picture, [](int, int) { return false; }, {}, Layout));
    return Written(Export, FileName);
}

// The colour line of a colour whose key is Key.
std::string ColorLine(std::string_view Key, TColor Color)
{
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "%02X%02X%02X", unsigned(platform::RedOf(Color)),
        unsigned(platform::GreenOf(Color)), unsigned(platform::BlueOf(Color)));
    std::string Line(1, '"');
    // The key is padded to six columns, so "c" stands in the same place for every key width: "0"
    // gets five spaces, "2&K" three and an empty key six. Key must not exceed six characters, as
    // the subtraction is unsigned.
    Line.append(Key).append(6 - Key.size(), ' ').append("c #").append(Hex).append("\",");
    return Line;
}

std::string ValuesLine(int Width, int Height, int ColorCount, int Chars)
{
    // The longest line built here, "180 92 16368 3" with quotes and comma, takes 17 characters and
    // the closing null.
    char Line[32];
    std::snprintf(Line, sizeof Line, "\"%d %d %d %d\",", Width, Height, ColorCount, Chars);
    return Line;
}

TEST(XpmWriterTest, WritesTheTwoColourExample)
{
    // Red is met first and gets index 0, a space; blue gets index 1, "0". The rows are the indices
    // 0 1 and 1 1, hence " 0" and "00".
    auto Picture = MakePicture(2, 2, { kRed, kBlue, kBlue, kBlue });
    const std::string Text = Export(*Picture, "c:\\pics\\two.xpm");
    EXPECT_EQ(Text,
        "/* XPM */\r\n"
        "static char *two_xpm[]={\r\n"
        "\"2 2 2 1\",\r\n"
        "\"      c #FF0000\",\r\n"
        "\"0     c #0000FF\",\r\n"
        "\" 0\",\r\n"
        "\"00\"};\r\n");
    // Each CR LF counts as two bytes: 11 + 26 + 12 + 20 + 20 + 7 + 8.
    EXPECT_EQ(Text.size(), 104u);
}

TEST(XpmWriterTest, OneColourHasEmptyKeys)
{
    // One colour needs no character to tell it from others, so the values line gives 0 characters
    // per key. The rows are empty strings, but there is still one for each row of the picture.
    auto Picture = MakeFilledPicture(3, 2, kWhite);
    EXPECT_EQ(Export(*Picture, "white.xpm"),
        "/* XPM */\r\n"
        "static char *white_xpm[]={\r\n"
        "\"3 2 1 0\",\r\n"
        "\"      c #FFFFFF\",\r\n"
        "\"\",\r\n"
        "\"\"};\r\n");
}

TEST(XpmWriterTest, ThePortableLayoutGivesOneColourAKeyAndChangesNothingElse)
{
    auto White = MakeFilledPicture(3, 2, kWhite);
    EXPECT_EQ(Export(*White, "white.xpm", xpm::kPortableLayout),
        "/* XPM */\r\n"
        "static char *white_xpm[]={\r\n"
        "\"3 2 1 1\",\r\n"
        "\"      c #FFFFFF\",\r\n"
        "\"   \",\r\n"
        "\"   \"};\r\n");
    // Two colours and more need a key anyway: the bytes are the window's.
    for (int ColorCount : { 2, 65 }) {
        // The pixels differ in red alone and none repeats, so there are exactly ColorCount
        // colours. 2 and 65 lie on either side of the step from one key character to two.
        std::vector<TColor> Pixels(ColorCount);
        for (int Index = 0; Index < ColorCount; ++Index)
            Pixels[Index] = platform::RGB(Index, 0, 0);
        auto Picture = MakePicture(ColorCount, 1, Pixels);
        EXPECT_EQ(Export(*Picture, "p.xpm", xpm::kPortableLayout), Export(*Picture, "p.xpm"));
    }
}

TEST(XpmWriterTest, TransparentPixelsAreOneColourNamedNone)
{
    // Alpha below 128 is transparent, whatever the colour beneath; every other pixel keeps its
    // colour, however opaque.
    auto Picture = MakeAlphaPicture(3, 2,
        { 0xFF0000FF, 0x00FFFFFF, 0x7F00FF00, // red, transparent white and green
            0x80FF0000, 0xC80000FF, 0x00000000 }); // blue at alpha 128, red at 200, transparent
    // The indices in scan order are 0 1 1 and 2 0 1. The transparent white and green share index 1
    // although their colours differ; alpha 0x7F is 127, just below the limit, while 0x80 is 128
    // and keeps its blue.
    EXPECT_EQ(Export(*Picture, "icon.xpm", xpm::kPortableLayout),
        "/* XPM */\r\n"
        "static char *icon_xpm[]={\r\n"
        "\"3 2 3 1\",\r\n"
        "\"      c #FF0000\",\r\n"
        "\"0     c None\",\r\n"
        "\"1     c #0000FF\",\r\n"
        "\" 00\",\r\n"
        "\"1 0\"};\r\n");
    // The window's layout knows no transparency: every pixel in its colour.
    EXPECT_EQ(Lines(Export(*Picture, "icon.xpm")),
        (std::vector<std::string> { "/* XPM */", "static char *icon_xpm[]={", "\"3 2 5 1\",",
            "\"      c #FF0000\",", "\"0     c #FFFFFF\",", "\"1     c #00FF00\",",
            "\"2     c #0000FF\",", "\"3     c #000000\",", "\" 01\",", "\"2 3\"};" }));
    // A picture wholly transparent is one colour, written with a key of one character.
    auto Clear = MakeAlphaPicture(2, 1, { 0x00102030, 0x10FFFFFF });
    // Alpha 0x00 and 0x10 are both below 128, so two different colours fall into the one entry.
    EXPECT_EQ(Lines(Export(*Clear, "clear", xpm::kPortableLayout)),
        (std::vector<std::string> { "/* XPM */", "static char *clear_xpm[]={", "\"2 1 1 1\",",
            "\"      c None\",", "\"  \"};" }));
}

TEST(XpmWriterTest, OneRowIsAlsoTheLastRow)
{
    // Being first and last at once, the row closes the array and is not followed by a comma. Its
    // indices are 0 1 0, so the space at its end is a key and not padding.
    auto Picture = MakePicture(3, 1, { kBlue, kRed, kBlue });
    EXPECT_EQ(Export(*Picture, "row"),
        "/* XPM */\r\n"
        "static char *row_xpm[]={\r\n"
        "\"3 1 2 1\",\r\n"
        "\"      c #0000FF\",\r\n"
        "\"0     c #FF0000\",\r\n"
        "\" 0 \"};\r\n");
}

TEST(XpmWriterTest, NamesTheDeclarationAfterTheFileName)
{
    struct TCase {
        std::string_view FileName;
        std::string_view Declaration;
    };
    // The name is what follows the last separator, cut at its first dot: "a.b.xpm" gives "a", and
    // ".xpm" gives an empty name that becomes "_", hence "__xpm". The literal with \xFF\xFE is
    // split in two because the hex escape would otherwise take the "b" after it as another digit.
    const TCase Cases[] = {
        { "c:\\pics\\two.xpm", "static char *two_xpm[]={" },
        { "c:\\pics\\a.b.xpm", "static char *a_xpm[]={" },
        { "c:\\pics\\logo", "static char *logo_xpm[]={" },
        { "/home/u/a.b.xpm", "static char *a_xpm[]={" },
        { "logo", "static char *logo_xpm[]={" },
        { "Logo_2.xpm", "static char *Logo_2_xpm[]={" },
        // A dot in a folder name is not the name's.
        { "/home/u.v/pic", "static char *pic_xpm[]={" },
        // What cannot stand in a C identifier becomes "_"; a digit or nothing first gets one.
        { "my-pic.xpm", "static char *my_pic_xpm[]={" },
        { "my icon.xpm", "static char *my_icon_xpm[]={" },
        { "d:2Pic.XPM", "static char *_2Pic_xpm[]={" },
        { "9lives.xpm", "static char *_9lives_xpm[]={" },
        { ".xpm", "static char *__xpm[]={" },
        { "/home/u/.hidden", "static char *__xpm[]={" },
        { "x[]={0};char*y.bmp", "static char *x____0__char_y_xpm[]={" },
        { "pics/x[]={0};char*/y.bmp", "static char *y_xpm[]={" },
        // A UTF-8 character counts once; a byte that is no UTF-8 counts as one.
        { "na\xC3\xAFve.xpm", "static char *na_ve_xpm[]={" },
        { "a\xFF\xFE"
          "b.xpm",
            "static char *a__b_xpm[]={" },
        { "a\x1B[2J\nb.xpm", "static char *a__2J_b_xpm[]={" },
    };
    auto Picture = MakeFilledPicture(1, 1, kWhite);
    for (const TCase& Case : Cases) {
        auto Text = Lines(Export(*Picture, Case.FileName));
        // An ASSERT, so that Text[1] is not read when there is no second line.
        ASSERT_GE(Text.size(), 2u);
        EXPECT_EQ(Text[1], Case.Declaration) << Case.FileName;
    }
}

TEST(XpmWriterTest, TheDeclarationNameEndsAtTheSeparatorsGiven)
{
    struct TCase {
        std::string_view FileName;
        // The name under the window's separators and under Linux's.
        std::string_view Window;
        std::string_view Linux;
    };
    // The window also splits at the backslash and the colon, where the Linux set splits these
    // names at "/" alone. So "dir/a\b:c.xpm" is "c" for the window, while Linux keeps "a\b:c" and
    // turns both characters into "_". The "_xpm" ending is not part of what DeclarationName
    // returns.
    const TCase Cases[] = {
        { "back\\slash.bmp", "slash", "back_slash" },
        { "d:pic.xpm", "pic", "d_pic" },
        { "dir/a\\b:c.xpm", "c", "a_b_c" },
        { "dir.v/a\\b/c.d.xpm", "c", "c" },
        { "plain.xpm", "plain", "plain" },
    };
    for (const TCase& Case : Cases) {
        EXPECT_EQ(xpm::DeclarationName(Case.FileName, xpm::kWindowSeparators), Case.Window)
            << Case.FileName;
        EXPECT_EQ(xpm::DeclarationName(Case.FileName, xpm::kLinuxSeparators), Case.Linux)
            << Case.FileName;
    }
}

TEST(XpmWriterTest, WritesComponentsAsTwoUpperCaseDigitsRedFirst)
{
    struct TCase {
        TColor Color;
        std::string_view Line;
    };
    // 0x00ABCDEF has red 0xEF in its lowest byte, so it is written EFCDAB. The components 1, 2 and
    // 3 show that a value below 16 keeps its leading zero.
    const TCase Cases[] = {
        { platform::RGB(1, 2, 3), "\"      c #010203\"," },
        { 0x00ABCDEF, "\"      c #EFCDAB\"," },
        { 0, "\"      c #000000\"," },
    };
    for (const TCase& Case : Cases) {
        auto Picture = MakeFilledPicture(1, 1, Case.Color);
        auto Text = Lines(Export(*Picture));
        // Two header lines, the values line, one colour line and one row; the colour line is
        // therefore Text[3].
        ASSERT_EQ(Text.size(), 5u);
        EXPECT_EQ(Text[3], Case.Line);
    }
}

TEST(XpmWriterTest, ColoursDifferingOnlyInTheTopByteAreOneColour)
{
    // The pixel read gives RGB colours, so bits 24-31 never reach the table.
    auto Picture = MakePicture(2, 1, { 0x01030201, 0x02030201 });
    xpm::TXpmExport Export;
    // The step may be null; the scan then runs to its end without asking for a cancel.
    ASSERT_TRUE(Export.Scan(*Picture, nullptr));
    // Both pixels read as 0x030201, red 1, green 2 and blue 3. Two entries would also raise the
    // key width from 0 to 1.
    ASSERT_EQ(Export.ColorTable().Count(), 1u);
    auto Text = Lines(Written(Export));
    ASSERT_EQ(Text.size(), 5u);
    EXPECT_EQ(Text[2], "\"2 1 1 0\",");
    EXPECT_EQ(Text[3], "\"      c #010203\",");
}

TEST(XpmWriterTest, IndicesFollowFirstSeenOrder)
{
    const TColor A = 0x111111, B = 0x222222, C = 0x333333;
    // B is met at the end of row 0, C at the start of row 1.
    auto Picture = MakePicture(3, 2, { A, A, B, C, A, B });
    xpm::TXpmExport Export;
    ASSERT_TRUE(Export.Scan(*Picture, nullptr));
    EXPECT_EQ(std::vector<TColor>(
                  Export.ColorTable().Colors().begin(), Export.ColorTable().Colors().end()),
        (std::vector<TColor> { A, B, C }));
    // The rows follow one another without a gap, so the fourth index is C at the start of row 1.
    EXPECT_EQ(Export.IndexBuffer(), (std::vector<std::uint16_t> { 0, 0, 1, 2, 0, 1 }));
}

TEST(XpmWriterTest, ExportsOnlyTheTopLeft180By180)
{
    struct TCase {
        int Width;
        int Height;
        std::string_view ValuesLine;
    };
    // Each side is limited on its own: 200 x 150 loses columns only, 100 x 300 rows only, and 181
    // x 180 a single column.
    const TCase Cases[] = {
        { 300, 200, "\"180 180 1 0\"," },
        { 200, 150, "\"180 150 1 0\"," },
        { 100, 300, "\"100 180 1 0\"," },
        { 181, 180, "\"180 180 1 0\"," },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Width) + " x " + std::to_string(Case.Height));
        std::vector<TColor> Pixels(std::size_t(Case.Width) * Case.Height, kWhite);
        // Colours found nowhere else, just outside the area and in the far corner.
        auto Set = [&](int X, int Y, TColor Color) {
            // A mark outside the picture is skipped. At width 100, column 180 of row 0 would
            // otherwise land on column 80 of row 1, inside the exported area.
            if (X < Case.Width && Y < Case.Height)
                Pixels[std::size_t(Y) * Case.Width + X] = Color;
        };
        Set(180, 0, kRed);
        Set(190, 0, kRed);
        Set(0, 180, kBlue);
        // The far corner is outside the area in all four cases. A mark that leaked in would be a
        // second colour and turn the "1 0" of the values line into "2 1".
        Set(Case.Width - 1, Case.Height - 1, 0x445566);
        auto Picture = MakePicture(Case.Width, Case.Height, std::move(Pixels));
        xpm::TXpmExport Export;
        ASSERT_TRUE(Export.Scan(*Picture, nullptr));
        EXPECT_EQ(Export.IndexBuffer().size(), std::size_t(Export.W()) * Export.H());
        auto Text = Lines(Written(Export));
        ASSERT_EQ(Text.size(), 4u + Export.H());
        EXPECT_EQ(Text[2], Case.ValuesLine);
    }
}

TEST(XpmWriterTest, AnAreaCutsThePictureAsTheWindowDoes)
{
    struct TCase {
        xpm::TExportArea Area;
        std::string_view ValuesLine;
        bool SeesOutsideColours;
    };
    // An empty area means the default cut to 180 x 180. The 1 x 1 area sees one white pixel, so
    // its key width drops to 0.
    const TCase Cases[] = {
        { {}, "\"180 180 2 1\",", false },
        { { 180, 180 }, "\"180 180 2 1\",", false },
        { xpm::kWholePicture, "\"300 200 4 1\",", true },
        { { 300, 200 }, "\"300 200 4 1\",", true },
        { { 250, 10 }, "\"250 10 2 1\",", false },
        { { 1, 1 }, "\"1 1 1 0\",", false },
    };
    std::vector<TColor> Pixels(300 * 200, kWhite);
    // Blue at (1, 0) lies in every area but 1 x 1. Red at (299, 0) and 0x445566 at (0, 199) are
    // reached only by the full 300 x 200, so four colours prove that nothing was cut.
    Pixels[1] = kBlue;
    Pixels[299] = kRed;
    Pixels[199 * 300] = 0x445566;
    auto Picture = MakePicture(300, 200, Pixels);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.ValuesLine));
        xpm::TXpmExport Export;
        ASSERT_TRUE(Export.Scan(*Picture, nullptr, Case.Area));
        auto Text = Lines(Written(Export));
        ASSERT_EQ(Text.size(), 3u + Export.ColorTable().Count() + Export.H());
        EXPECT_EQ(Text[2], Case.ValuesLine);
        EXPECT_EQ(Export.ColorTable().Count() == 4, Case.SeesOutsideColours);
    }
}

TEST(XpmWriterTest, AWholeWidePictureWritesLongRowsThatReadBack)
{
    // 6000 colours need three key characters: 300 pixels make rows of 904 characters.
    std::vector<TColor> Pixels(300 * 20);
    // Red runs from 0 to 249 and green counts those runs from 0 to 23, so no two of the 6000
    // pixels are alike.
    for (std::size_t Pixel = 0; Pixel < Pixels.size(); ++Pixel)
        Pixels[Pixel] = platform::RGB(Pixel % 250, (Pixel / 250) % 250, 7);
    auto Picture = MakePicture(300, 20, Pixels);
    xpm::TXpmExport Export;
    ASSERT_TRUE(Export.Scan(*Picture, nullptr, xpm::kWholePicture));
    const std::string Text = Written(Export);
    // The vector hides the Written function from here on, so the text has to be fetched before
    // this line.
    auto Written = Lines(Text);
    EXPECT_EQ(Written[2], ValuesLine(300, 20, 6000, 3));
    // One quote, 300 keys of three characters, and the three characters that close the row and the
    // array: 1 + 900 + 3.
    EXPECT_EQ(Written.back().size(), 904u);
    auto Source = platform::TTextReader::FromMemory(Text);
    platform::TBitmap ReadBack;
    // The first callback answers colour requests with black. The picture has no black, as its blue
    // is always 7, so a pixel coloured by that answer would fail the comparison below.
    xpm::ReadXpm(
        Source, ReadBack, [](const xpm::TColorRequest&) { return platform::clBlack; },
        [](int, int) { return false; });
    ASSERT_EQ(ReadBack.Width(), 300);
    ASSERT_EQ(ReadBack.Height(), 20);
    for (int Y = 0; Y < 20; ++Y)
        ASSERT_TRUE(
            std::equal(ReadBack.ScanLine(Y), ReadBack.ScanLine(Y) + 300, Pixels.begin() + Y * 300))
            << Y;
}

// Distinct for indices from 0 to 65535: red is the low byte and green the high one, so 300 gives
// red 44 and green 1.
TColor ManyColour(int Index) { return platform::RGB(Index % 256, Index / 256, 0x5A); }

// A picture of ColorCount distinct colours in scan order, 180 pixels a row, the rest of the
// last row in the first colour.
std::unique_ptr<platform::TBitmap> MakeManyColourPicture(int ColorCount)
{
    // ColorCount must be at least 1, as Width is a divisor. The height is rounded up: 4097 colours
    // give 180 x 23, with 43 pixels left for the first colour. Even 16369 colours need only 91
    // rows, so the default area cuts nothing off.
    const int Width = std::min(ColorCount, 180);
    const int Height = (ColorCount + Width - 1) / Width;
    std::vector<TColor> Pixels(std::size_t(Width) * Height, ManyColour(0));
    for (int Index = 0; Index < ColorCount; ++Index)
        Pixels[Index] = ManyColour(Index);
    return MakePicture(Width, Height, std::move(Pixels));
}

TEST(XpmWriterTest, KeyWidthGrowsPastEachPowerOf64)
{
    struct TCase {
        int ColorCount;
        int Chars;
        // The key of the last colour met, which is also the highest key.
        std::string_view LastKey;
    };
    // A key is the colour's index in base 64, highest digit first. The last of 64 colours has
    // index 63, "&"; the last of 65 has index 64, "0 ". For 16368 colours it is 16367 = 3 * 4096 +
    // 63 * 64 + 47, with the digits "2", "&" and "K".
    const TCase Cases[] = {
        { 2, 1, "0" },
        { 64, 1, "&" },
        { 65, 2, "0 " },
        { 4096, 2, "&&" },
        { 4097, 3, "0  " },
        { 16368, 3, "2&K" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.ColorCount);
        auto Picture = MakeManyColourPicture(Case.ColorCount);
        auto Text = Lines(Export(*Picture));
        const int Width = Picture->Width();
        const int Height = Picture->Height();
        ASSERT_EQ(Text.size(), std::size_t(3 + Case.ColorCount + Height));
        EXPECT_EQ(Text[2], ValuesLine(Width, Height, Case.ColorCount, Case.Chars));
        const int Last = Case.ColorCount - 1;
        // Colour lines start at Text[3] in index order, and the picture shows its colours in that
        // same order.
        EXPECT_EQ(Text[3 + Last], ColorLine(Case.LastKey, ManyColour(Last)));
        // The last colour's pixel in its row, and every row as long as its keys.
        const std::string& LastRow = Text.back();
        ASSERT_EQ(LastRow.size(), 1 + std::size_t(Width) * Case.Chars + 3);
        // The 1 skips the opening quote. With 4097 colours the last one is in column 4096 % 180 =
        // 136, so its key starts at 1 + 136 * 3 = 409.
        EXPECT_EQ(
            LastRow.substr(1 + std::size_t(Last % Width) * Case.Chars, Case.Chars), Case.LastKey);
        EXPECT_EQ(LastRow.substr(LastRow.size() - 3), "\"};");
        // Rows before the last end in two characters instead of three, hence the length of one
        // less. A picture of one row skips the loop.
        for (std::size_t Row = 3 + Case.ColorCount; Row + 1 < Text.size(); ++Row) {
            ASSERT_EQ(Text[Row].size(), LastRow.size() - 1) << Row;
            ASSERT_EQ(Text[Row].front(), '"');
            ASSERT_EQ(Text[Row].substr(Text[Row].size() - 2), "\",");
        }
    }
}

TEST(XpmWriterTest, The16369thColourIsRefused)
{
    auto Picture = MakeManyColourPicture(int(xpm::kMaxColors) + 1);
    xpm::TXpmExport Export;
    try {
        Export.Scan(*Picture, nullptr);
        FAIL() << "no exception";
    } catch (const platform::EListError& Error) {
        EXPECT_STREQ(Error.what(), "List index out of bounds");
    }
    // The colours accepted before the refused one stay in the table.
    EXPECT_EQ(Export.ColorTable().Count(), xpm::kMaxColors);
}

TEST(XpmWriterTest, NoneCountsAmongTheColoursTheTableHolds)
{
    // kMaxColors - 1 opaque colours and a transparent pixel fill the table; one more colour is
    // one too many.
    for (const int Opaque : { int(xpm::kMaxColors) - 1, int(xpm::kMaxColors) }) {
        SCOPED_TRACE(Opaque);
        // The filler is ManyColour(0) with full alpha, so it adds no colour to those placed over
        // it.
        std::vector<std::uint32_t> Pixels(180 * 92, 0xFF000000 | 0x5A0000);
        for (int Index = 0; Index < Opaque; ++Index)
            Pixels[Index] = 0xFF000000 | static_cast<std::uint32_t>(ManyColour(Index));
        // Transparent, but with the colour bits of ManyColour(0): the portable layout sees "None"
        // here, the window's layout a colour it already has.
        Pixels.back() = 0x005A0000;
        auto Picture = MakeAlphaPicture(180, 92, Pixels);
        xpm::TXpmExport Export;
        if (Opaque == int(xpm::kMaxColors)) {
            // The opaque colours alone fill the table, so the transparent last pixel asks for one
            // place more. The same object is then scanned again, which has to work after the
            // exception.
            EXPECT_THROW(
                Export.Scan(*Picture, nullptr, {}, xpm::kPortableLayout), platform::EListError);
            // Without "None" the same pixels are as many colours as the table holds.
            EXPECT_TRUE(Export.Scan(*Picture, nullptr, {}, xpm::kWindowLayout));
            continue;
        }
        ASSERT_TRUE(Export.Scan(*Picture, nullptr, {}, xpm::kPortableLayout));
        ASSERT_EQ(Export.ColorTable().Count(), xpm::kMaxColors);
        // The transparent pixel comes last in scan order, so "None" gets the highest index, 16367,
        // and with it the key "2&K".
        EXPECT_EQ(Export.ColorTable().Items(xpm::kMaxColors - 1), xpm::kNoneEntry);
        auto Text = Lines(Written(Export));
        EXPECT_EQ(Text[2], ValuesLine(180, 92, int(xpm::kMaxColors), 3));
        EXPECT_EQ(Text[3 + xpm::kMaxColors - 1], "\"2&K   c None\",");
        EXPECT_EQ(Text.back().substr(Text.back().size() - 6), "2&K\"};");
    }
}

TEST(XpmWriterTest, RunsTheRowStepAfterEveryRowAndStopsAtACancel)
{
    struct TCase {
        std::string_view Name;
        int Width;
        int Height;
        // The row after which the step reports a cancel, or -1.
        int CancelRow;
        std::vector<std::pair<int, int>> Calls;
        bool Complete;
        std::size_t ColorCount;
    };
    // The step runs once a row's colours are in the table, so a cancel after row 1 leaves two of
    // them. A cancel after the last row makes Scan return false although all rows were read. Rows
    // without columns still get their step.
    const TCase Cases[] = {
        { "three rows", 2, 3, -1, { { 0, 3 }, { 1, 3 }, { 2, 3 } }, true, 3 },
        { "no columns", 0, 3, -1, { { 0, 3 }, { 1, 3 }, { 2, 3 } }, true, 0 },
        { "no rows", 5, 0, -1, {}, true, 0 },
        { "cancel after row 1", 2, 3, 1, { { 0, 3 }, { 1, 3 } }, false, 2 },
        { "cancel after the last row", 2, 3, 2, { { 0, 3 }, { 1, 3 }, { 2, 3 } }, false, 3 },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Every row has a colour of its own.
        std::vector<TColor> Pixels;
        for (int Y = 0; Y < Case.Height; ++Y)
            Pixels.insert(Pixels.end(), Case.Width, platform::RGB(0, 0, Y));
        auto Picture = MakePicture(Case.Width, Case.Height, std::move(Pixels));
        std::vector<std::pair<int, int>> Calls;
        xpm::TXpmExport Export;
        bool Complete = Export.Scan(*Picture, [&](int Row, int RowCount) {
            Calls.emplace_back(Row, RowCount);
            // Rows count from 0, so a CancelRow of -1 matches none of them.
            return Row == Case.CancelRow;
        });
        EXPECT_EQ(Complete, Case.Complete);
        EXPECT_EQ(Calls, Case.Calls);
        EXPECT_EQ(Export.ColorTable().Count(), Case.ColorCount);
    }
}

// A sink that records what reaches it.
class TRecordingSink final : public platform::TLineSink {
public:
    // The characters are copied into a string, so a recorded line does not depend on the caller's
    // buffer.
    void WriteLine(std::string_view Line) override { Written.emplace_back(Line); }
    std::vector<std::string> Written;
};

TEST(XpmWriterTest, PictureWithoutPixelsFailsBeforeTheFirstLine)
{
    const std::pair<int, int> Sizes[] = { { 0, 0 }, { 0, 4 }, { 4, 0 } };
    for (auto [Width, Height] : Sizes) {
        SCOPED_TRACE(std::to_string(Width) + " x " + std::to_string(Height));
        auto Picture = MakeFilledPicture(Width, Height, kWhite);
        xpm::TXpmExport Export;
        // Scan accepts an empty picture and leaves an empty table; it is Write that throws, before
        // the header lines reach the sink.
        ASSERT_TRUE(Export.Scan(*Picture, nullptr));
        EXPECT_EQ(Export.ColorTable().Count(), 0u);
        EXPECT_TRUE(Export.IndexBuffer().empty());
        TRecordingSink Sink;
        try {
            Export.Write("empty.xpm", Sink);
            FAIL() << "no exception";
        } catch (const platform::EInvalidOp& Error) {
            EXPECT_STREQ(Error.what(), "Invalid floating point operation");
        }
        EXPECT_TRUE(Sink.Written.empty());
    }
}

TEST(XpmWriterTest, EachScanStartsFromAnEmptyTable)
{
    // Blue is in both pictures. A table kept from the first scan would hold red as a third colour
    // and give white index 2; a fresh one has white at 0 and blue at 1.
    auto First = MakePicture(2, 1, { kRed, kBlue });
    auto Second = MakePicture(2, 2, { kWhite, kBlue, kBlue, kWhite });
    xpm::TXpmExport Export;
    ASSERT_TRUE(Export.Scan(*First, nullptr));
    ASSERT_TRUE(Export.Scan(*Second, nullptr));
    // The local object hides the helper, so the call needs the leading "::".
    EXPECT_EQ(Written(Export), ::Export(*Second));
}

TEST(XpmWriterTest, ReadsBackToTheSamePicture)
{
    // The counts give key widths of 0, 1, 2 and 3 characters, so reading back empty keys is
    // covered too.
    for (int ColorCount : { 1, 64, 65, 4097 }) {
        SCOPED_TRACE(ColorCount);
        // Every colour placed at least once, the rest at random with a fixed seed.
        std::mt19937 Random(7);
        // 21600 pixels leave room for all 4097 colours, and 180 x 120 lies within the default
        // area, so the whole picture is written.
        std::vector<TColor> Pixels(180 * 120);
        for (std::size_t Pixel = 0; Pixel < Pixels.size(); ++Pixel)
            Pixels[Pixel] = ManyColour(
                Pixel < std::size_t(ColorCount) ? int(Pixel) : int(Random() % ColorCount));
        auto Picture = MakePicture(180, 120, Pixels);
        const std::string Text = Export(*Picture);
        auto Source = platform::TTextReader::FromMemory(Text);
        platform::TBitmap ReadBack;
        xpm::ReadXpm(
            Source, ReadBack, [](const xpm::TColorRequest&) { return platform::clBlack; },
            [](int, int) { return false; });
        ASSERT_EQ(ReadBack.Width(), 180);
        ASSERT_EQ(ReadBack.Height(), 120);
        std::vector<TColor> Read;
        // The rows are joined into one vector so that a single comparison covers the whole
        // picture.
        for (int Y = 0; Y < 120; ++Y)
            Read.insert(Read.end(), ReadBack.ScanLine(Y), ReadBack.ScanLine(Y) + 180);
        EXPECT_EQ(Read, Pixels);
    }
}

}
