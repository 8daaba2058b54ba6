#include "base/Exceptions.h"
#include "base/Messages.h"
#include "files/TextFiles.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::TColor;

struct TReadResult {
    int Width = 0;
    int Height = 0;
    // Row by row, top row first, as 0x00BBGGRR, or 0xAABBGGRR with alpha.
    std::vector<std::uint32_t> Pixels;
    bool HasAlpha = false;
    std::vector<std::string> Questions;
    std::vector<std::string> ColorTexts;
    std::vector<std::pair<int, int>> RowsDone;
    // What ReadXpm returned: false after a cancelled question.
    bool Read = false;
};

// Joins Lines, ending each with LineEnd.
std::string Text(std::initializer_list<std::string_view> Lines, std::string_view LineEnd = "\r\n")
{
    std::string Result;
    for (std::string_view Line : Lines)
        Result.append(Line).append(LineEnd);
    return Result;
}

class XpmReaderTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetSystemColorResolver(nullptr); }

    // Reads Source into a fresh bitmap under Rules; colour questions are answered from Answers
    // in turn (std::nullopt cancels), and RowDone reports a cancel after row CancelRow.
    TReadResult Read(platform::TLineSource& Source,
        std::vector<std::optional<xpm::TColorAnswer>> Answers = {}, int CancelRow = -1)
    {
        TReadResult Result;
        platform::TBitmap NewBitmap;
        auto AskColor = [&](const xpm::TColorRequest& Request) {
            Result.Questions.push_back(Request.Question);
            Result.ColorTexts.push_back(Request.ColorText);
            return Result.Questions.size() <= Answers.size()
                ? Answers[Result.Questions.size() - 1]
                : std::optional<xpm::TColorAnswer>(platform::clBlack);
        };
        auto RowDone = [&](int Row, int RowCount) {
            Result.RowsDone.emplace_back(Row, RowCount);
            return Row == CancelRow;
        };
        Result.Read = xpm::ReadXpm(Source, NewBitmap, AskColor, RowDone, Rules);
        Result.HasAlpha = NewBitmap.HasAlpha();
        Result.Width = NewBitmap.Width();
        Result.Height = NewBitmap.Height();
        for (int Y = 0; Y < Result.Height; ++Y)
            Result.Pixels.insert(
                Result.Pixels.end(), NewBitmap.ScanLine(Y), NewBitmap.ScanLine(Y) + Result.Width);
        return Result;
    }

    TReadResult Read(std::string_view Xpm,
        std::vector<std::optional<xpm::TColorAnswer>> Answers = {}, int CancelRow = -1)
    {
        auto Source = platform::TTextReader::FromMemory(Xpm);
        return Read(Source, std::move(Answers), CancelRow);
    }

    xpm::TXpmRules Rules = xpm::TXpmRules::Window;
};

// The key alphabet of the writer: the key of index n is n in base 64, most significant first.
std::string KeyOf(int Index, int CharsPerPixel)
{
    constexpr std::string_view kKeyAlphabet
        = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&";
    std::string Key(CharsPerPixel, ' ');
    for (int Position = CharsPerPixel - 1; Position >= 0; --Position, Index /= 64)
        Key[Position] = kKeyAlphabet[Index % 64];
    return Key;
}

// Every key width the writer produces, at the colour counts where it changes.
TEST_F(XpmReaderTest, ReadsBackEveryShapeOfTheWriter)
{
    struct TCase {
        int ColorCount;
        int Width;
        int Height;
    };
    for (TCase Case :
        { TCase { 1, 3, 2 }, TCase { 64, 180, 1 }, TCase { 65, 17, 9 }, TCase { 4096, 180, 30 },
            TCase { 4097, 180, 30 }, TCase { int(xpm::kMaxColors), 180, 100 } }) {
        SCOPED_TRACE(Case.ColorCount);
        // Every colour once in first-seen order, then at random.
        std::mt19937 Random(Case.ColorCount);
        std::vector<std::uint32_t> Expected;
        for (int Index = 0; Index < Case.Width * Case.Height; ++Index) {
            std::uint32_t Color = Index < Case.ColorCount ? Index : Random() % Case.ColorCount;
            // Multiplying by an odd number keeps the 24-bit colours distinct.
            Expected.push_back((Color * 2654435761u + 12345u) & 0xFFFFFF);
        }
        const auto Picture = support::MakeBitmap(Case.Width, Case.Height, Expected);
        xpm::TXpmExport Export;
        ASSERT_TRUE(Export.Scan(*Picture, [](int, int) { return false; }));
        support::TMemorySink Sink;
        Export.Write("picture.xpm", Sink);

        TReadResult Result = Read(Sink.Text);
        EXPECT_EQ(Result.Width, Case.Width);
        EXPECT_EQ(Result.Height, Case.Height);
        EXPECT_EQ(Result.Pixels, Expected);
        EXPECT_EQ(Result.RowsDone.size(), std::size_t(Case.Height));
    }
}

TEST_F(XpmReaderTest, PassesOverLinesThatDoNotBeginWithAQuote)
{
    std::string Xpm = Text({
        "",
        "/* XPM */",
        "static char * picture[] = {",
        "/* values */",
        "\"2 2 2 1\",",
        "   \"9 9 9 9\",", // an indented string is passed over like a comment
        "/* colors */",
        "\"a c #FF0000\",",
        "",
        "\tb c #00FF00", // no quote in the first column
        "\"b c #0000FF\",",
        "/* pixels */",
        "\"ab\",",
        "",
        "// row 1",
        "\"ba\"",
        "};",
    });
    TReadResult Result = Read(Xpm);
    EXPECT_EQ(
        Result.Pixels, (std::vector<std::uint32_t> { 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF }));
}

TEST_F(XpmReaderTest, ReadsIndentedStringsUnderTheConverterRulesOnly)
{
    // A row indented by a blank, as some icon sets have it: the window passes over it and so
    // runs out of lines.
    const std::string Arrows = Text({ "/* XPM */", "static char *arrows[] = {", "\"2 2 2 1\",",
        "\"a c #FF0000\",", "\"b c #0000FF\",", "\"ab\",", " \"ba\"};" });
    EXPECT_THROW(Read(Arrows), platform::EInOutError);
    Rules = xpm::TXpmRules::Converter;
    EXPECT_EQ(Read(Arrows).Pixels,
        (std::vector<std::uint32_t> { 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF }));

    // Every string indented by blanks and tabs, one by more blanks than its keys take, keys
    // that begin with blanks: keys are cut from behind the quote.
    const std::string Indented = Text({
        "  \"2 3 2 2\",",
        "\t\"  c #FF0000\",",
        " \t \"b c #0000FF\",",
        "\"  b \",",
        std::string(1000, ' ') + "\"b   \",",
        "\t\"    \"};",
    });
    TReadResult Result = Read(Indented);
    EXPECT_EQ(Result.Width, 2);
    EXPECT_EQ(Result.Pixels,
        (std::vector<std::uint32_t> {
            0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF }));
    EXPECT_FALSE(Result.HasAlpha);
    // A line of blanks, or one whose first other character is no quote, is passed over.
    EXPECT_EQ(Read(Text({ " \t ", "  /* \"9 9 9 9\", */", " \"1 1 1 1\",", "\"a c #102030\",",
                       "  // \"b\",", "\"a\"};" }))
                  .Pixels,
        std::vector<std::uint32_t> { 0x302010 });
}

TEST_F(XpmReaderTest, TransparentAnswersGiveAlphaUnderTheConverterRulesOnly)
{
    platform::SetSystemColorResolver([](int) { return 0x445566; });
    const std::string Xpm = Text({ "\"3 2 4 1\",", "\"r c #FF0000\",", "\"n c None\",",
        "\"s c system\",", "\"b c #0000FF\",", "\"rnb\",", "\"nsn\"};" });
    // The colour beneath "None" is its answer's; a system colour is resolved as ever.
    const std::vector<std::optional<xpm::TColorAnswer>> Answers
        = { xpm::TColorAnswer(0xC0C0C0, true), platform::clBtnFace };
    struct TCase {
        xpm::TXpmRules Rules;
        bool HasAlpha;
        std::vector<std::uint32_t> Pixels;
    };
    const TCase Cases[] = {
        { xpm::TXpmRules::Converter, true,
            { 0xFF0000FF, 0x00C0C0C0, 0xFFFF0000, 0x00C0C0C0, 0xFF445566, 0x00C0C0C0 } },
        { xpm::TXpmRules::Window, false,
            { 0x0000FF, 0xC0C0C0, 0xFF0000, 0xC0C0C0, 0x445566, 0xC0C0C0 } },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.HasAlpha);
        Rules = Case.Rules;
        TReadResult Result = Read(Xpm, Answers);
        EXPECT_EQ(Result.HasAlpha, Case.HasAlpha);
        EXPECT_EQ(Result.Pixels, Case.Pixels);
    }
    // Rows a cancel leaves unread are opaque white; an answer that is not transparent gives no
    // alpha.
    Rules = xpm::TXpmRules::Converter;
    TReadResult Cancelled = Read(Xpm, Answers, 0);
    EXPECT_EQ(Cancelled.Pixels,
        (std::vector<std::uint32_t> {
            0xFF0000FF, 0x00C0C0C0, 0xFFFF0000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF }));
    TReadResult Opaque = Read(Xpm, { 0xC0C0C0, 0x010203 });
    EXPECT_FALSE(Opaque.HasAlpha);
    EXPECT_EQ(Opaque.Pixels,
        (std::vector<std::uint32_t> {
            0x0000FF, 0xC0C0C0, 0xFF0000, 0xC0C0C0, 0x010203, 0xC0C0C0 }));
}

TEST_F(XpmReaderTest, TransparentPixelsWrittenAsNoneReadBack)
{
    Rules = xpm::TXpmRules::Converter;
    for (int ColorCount : { 1, 64, 4097 }) {
        SCOPED_TRACE(ColorCount);
        // Every colour once, transparent pixels (white beneath, as None reads) between them.
        std::vector<std::uint32_t> Pixels(180 * 60, 0x00FFFFFF);
        for (int Index = 0; Index < ColorCount; ++Index)
            Pixels[2 * Index] = 0xFF000000 | ((Index * 2654435761u) & 0xFFFFFF);
        platform::TBitmap Picture;
        Picture.SetPixelData(180, 60, platform::TPixels(Pixels.begin(), Pixels.end()), {}, true);
        xpm::TXpmExport Export;
        ASSERT_TRUE(Export.Scan(Picture, nullptr, {}, xpm::kPortableLayout));
        support::TMemorySink Sink;
        Export.Write("icon.xpm", Sink);
        TReadResult Result = Read(Sink.Text, { xpm::TColorAnswer(platform::clWhite, true) });
        EXPECT_EQ(
            Result.Questions, std::vector<std::string> { "What color does \"none\" represent?" });
        EXPECT_TRUE(Result.HasAlpha);
        EXPECT_EQ(Result.Pixels, Pixels);
    }
}

// A file that is cut short while a quoted line is still expected.
TEST_F(XpmReaderTest, ReportsTheEndOfTheTextBeforeAnExpectedLine)
{
    for (std::string_view Xpm : {
             std::string_view(""),
             std::string_view("/* XPM */\r\nstatic char *a_xpm[]={\r\n"), // no values line
             std::string_view("\"1 1 2 1\",\r\n\"a c #FF0000\",\r\n"), // one colour line of two
             std::string_view("\"1 2 1 1\",\r\n\"a c #FF0000\",\r\n\"a\",\r\n"), // one row of two
             std::string_view("\"1 1 1 1\",\r\n\"a c #FF0000\",\r\n\x1a\"a\"};\r\n"), // Ctrl-Z
         }) {
        SCOPED_TRACE(Xpm);
        try {
            Read(Xpm);
            ADD_FAILURE() << "no error";
        } catch (const platform::EInOutError& Error) {
            EXPECT_EQ(Error.ErrorCode, platform::EInOutError::kReadBeyondEndOfFile);
            EXPECT_STREQ(Error.what(), "Read beyond end of file");
        }
    }
}

TEST_F(XpmReaderTest, TakesTheSizeFromTheValuesLine)
{
    struct TCase {
        std::string ValuesLine;
        int Width;
        int Height;
    };
    for (const TCase& Case : {
             TCase { "\"16 16 2 1 0 0\",", 16, 16 }, // a hotspot is dropped
             TCase { "\"  3   2 2 1  \",", 3, 2 }, // several blanks give no empty tokens
             TCase { "\"$3 +2 2 1\",", 3, 2 }, // hexadecimal and signed numbers
             TCase { "\"3 2 2 1\" 99 XPMEXT", 3, 2 }, // nothing behind the closing quote counts
             TCase {
                 "\"" + std::string(300, '0') + "3 2 2 1\",", 3, 2 }, // a token of 301 characters
         }) {
        SCOPED_TRACE(Case.ValuesLine);
        std::string Xpm = std::string(Case.ValuesLine) + "\r\n";
        Xpm += Text({ "\"a c #FF0000\",", "\"b c #0000FF\"," });
        for (int Y = 0; Y < Case.Height; ++Y)
            Xpm += '"' + std::string(Case.Width, Y % 2 ? 'a' : 'b') + "\",\r\n";
        TReadResult Result = Read(Xpm);
        EXPECT_EQ(Result.Width, Case.Width);
        EXPECT_EQ(Result.Height, Case.Height);
        EXPECT_EQ(Result.Pixels.front(), 0xFF0000u);
        EXPECT_EQ(Result.Pixels.back(), Case.Height % 2 ? 0xFF0000u : 0x0000FFu);
    }
}

TEST_F(XpmReaderTest, RefusesATokenThatIsNoInteger)
{
    struct TCase {
        std::string_view ValuesLine;
        std::string_view Message;
    };
    for (TCase Case : {
             TCase { "\"16 16 2 1 XPMEXT\",", "'XPMEXT' is not a valid integer value" },
             // Every later token counts, not only the hotspot's first.
             TCase { "\"16 16 2 1 0 0 x1\",", "'x1' is not a valid integer value" },
             TCase { "\"16 16 2 1 0 y\",", "'y' is not a valid integer value" },
             TCase { "\"16\t16 2 1\",", "'16\t16' is not a valid integer value" },
             TCase { "\"16 16 2 1 2147483648\",", "'2147483648' is not a valid integer value" },
             TCase { "\"16 16 2 1,\",", "'1,' is not a valid integer value" },
         }) {
        SCOPED_TRACE(Case.ValuesLine);
        try {
            Read(std::string(Case.ValuesLine) + "\r\n");
            ADD_FAILURE() << "no error";
        } catch (const platform::EConvertError& Error) {
            EXPECT_EQ(Error.what(), Case.Message);
        }
    }
}

TEST_F(XpmReaderTest, RefusesValuesThatMakeNoPicture)
{
    for (std::string_view Xpm : {
             "\"16 16 2 1,\r\n\"a c #FF0000\",\r\n", // no closing quote
             "\"16 16 2\",\r\n", // three values
             "\"\",\r\n", // none
             "\"-1 16 2 1\",\r\n", // negative width
             "\"16 -1 2 1\",\r\n", // negative height
             "\"16 16 2 -1\",\r\n", // negative characters per pixel
             "\"32768 1 2 1\",\r\n", // width beyond 16 bits
             "\"1 32768 2 1\",\r\n", // height beyond 16 bits
             "\"1 1 2 32768\",\r\n", // characters per pixel beyond 16 bits
             "\"1 1 -1 1\",\r\n", // a negative colour count reads no colour for the pixels
             "\"1 1 0 1\",\r\n\"a\"};\r\n", // pixels without any colour
         }) {
        SCOPED_TRACE(Xpm);
        try {
            Read(Xpm);
            ADD_FAILURE() << "no error";
        } catch (const platform::EInvalidGraphic& Error) {
            EXPECT_STREQ(Error.what(), "XPM image is not valid");
        }
    }
}

TEST_F(XpmReaderTest, ReadsPicturesWithoutPixels)
{
    struct TCase {
        std::string Xpm;
        std::size_t RowsDone;
    };
    for (const TCase& Case : {
             // Height 0: no row is read, so the text may end after the colour lines.
             TCase { Text({ "\"5 0 1 1\",", "\"a c #FF0000\"," }), 0 },
             // Width 0: the rows are read and written nowhere.
             TCase {
                 Text({ "\"0 3 1 1\",", "\"a c #FF0000\",", "\"\",", "\"aaa\",", "\"\"};" }), 3 },
             // No pixels need no colour.
             TCase { Text({ "\"0 2 0 1\",", "\"\",", "\"\"};" }), 2 },
             TCase { Text({ "\"0 0 0 0\"," }), 0 },
             // A negative colour count reads no colour line.
             TCase { Text({ "\"0 0 -1 1\"," }), 0 },
             TCase { Text({ "\"0 2 -5 1\",", "\"\",", "\"\"};" }), 2 },
         }) {
        SCOPED_TRACE(Case.Xpm);
        TReadResult Result = Read(Case.Xpm);
        EXPECT_EQ(Result.Width, 0);
        EXPECT_EQ(Result.Height, 0);
        EXPECT_EQ(Result.RowsDone.size(), Case.RowsDone);
    }
    EXPECT_THROW(
        Read(Text({ "\"0 3 1 1\",", "\"a c #FF0000\",", "\"\"," })), platform::EInOutError);
}

// Pictures beyond the one limit are refused before a row is read, the text holds none: the window
// says its bitmap cannot be made, as it always has, the converter names the limit.
TEST_F(XpmReaderTest, RefusesABitmapTooLargeToMakeBeforeReadingRows)
{
    for (std::string_view ValuesLine : { "\"32767 32767 1 0\",", "\"8192 8193 1 0\",",
             "\"8193 8192 1 0\",", "\"32767 2049 1 0\"," }) {
        SCOPED_TRACE(ValuesLine);
        const std::string Xpm = Text({ ValuesLine, "\"c #FF0000\"," });
        Rules = xpm::TXpmRules::Window;
        try {
            Read(Xpm);
            ADD_FAILURE() << "no error";
        } catch (const platform::EOutOfResources& Error) {
            EXPECT_STREQ(Error.what(), "Out of system resources");
        }
        Rules = xpm::TXpmRules::Converter;
        try {
            Read(Xpm);
            ADD_FAILURE() << "no error";
        } catch (const platform::EPictureTooLarge& Error) {
            EXPECT_EQ(Error.what(), platform::messages::kPictureTooLarge);
        }
    }
}

// Exactly the largest pictures are read under both rules: keys of no characters make every row
// an empty string of the one colour.
TEST_F(XpmReaderTest, ReadsTheLargestPicturesUnderBothRules)
{
    struct TCase {
        int Width;
        int Height;
    };
    for (const xpm::TXpmRules CaseRules : { xpm::TXpmRules::Window, xpm::TXpmRules::Converter }) {
        for (TCase Case : { TCase { 8192, 8192 }, TCase { 32767, 2048 } }) {
            SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
            std::string Xpm = "\"" + std::to_string(Case.Width) + " " + std::to_string(Case.Height)
                + " 1 0\",\n\"c #FF0000\",\n";
            for (int Y = 0; Y < Case.Height; ++Y)
                Xpm += "\"\",\n";
            auto Source = platform::TTextReader::FromMemory(Xpm);
            platform::TBitmap NewBitmap;
            ASSERT_TRUE(xpm::ReadXpm(
                Source, NewBitmap, [](const xpm::TColorRequest&) { return std::nullopt; },
                [](int, int) { return false; }, CaseRules));
            EXPECT_EQ(NewBitmap.Width(), Case.Width);
            EXPECT_EQ(NewBitmap.Height(), Case.Height);
            EXPECT_EQ(NewBitmap.ScanLine(Case.Height - 1)[Case.Width - 1], 0x0000FFu);
        }
    }
}

class XpmColorLineTest : public XpmReaderTest {
protected:
    // Reads a one-pixel picture whose only colour line is ColorLine (one key character, "a").
    std::uint32_t ColorOf(
        std::string_view ColorLine, std::vector<std::optional<xpm::TColorAnswer>> Answers = {})
    {
        TReadResult Result = Read(Text({ "\"1 1 1 1\",", ColorLine, "\"a\"};" }), Answers);
        return Result.Pixels.at(0);
    }
};

TEST_F(XpmColorLineTest, ReadsHexadecimalColours)
{
    struct TCase {
        std::string_view ColorLine;
        std::uint32_t Color;
    };
    for (TCase Case : {
             TCase { "\"a c #ff0000\",", 0x0000FF },
             TCase { "\"a c #FF0000\",", 0x0000FF },
             TCase { "\"a c #FFFF00000000\",", 0x0000FF }, // the high byte of 16-bit components
             TCase { "\"a c #12345678\",", 0x563412 }, // n = 2: digits 0-1, 2-3, 4-5
             TCase { "\"a c #123456789\",", 0x784512 }, // n = 3: digits 0-1, 3-4, 6-7
             TCase { "\"a c #f00\",", 0x0000FF }, // one digit per component, repeated
             TCase { "\"a c #0F0\",", 0x00FF00 },
             TCase { "\"a c #12345\",", 0x332211 }, // three to five digits: n = 1
             TCase { "\"a c #FF0000 m #000000\",", 0x0000FF }, // the field ends at a blank
             TCase { "\"a c #00FF00\tm=#000000\",", 0x00FF00 }, // or a tab
             TCase { "\"a c #0000FF", 0xFF0000 }, // or the end of the line
             TCase { "\"a\tc\t#00FF00\",", 0x00FF00 }, // a tab behind the key
             TCase { "\"a   C   c   #00FF00\",", 0x00FF00 }, // only a lowercase "c" counts
             TCase { "\"a m white s bg c #102030\",", 0x302010 }, // several visuals
             TCase { "\"a s background c #102030\",", 0x302010 }, // a "c" inside a name
             TCase { "\"a g #808080\",", 0x808080 }, // grey visual only: no "c" behind the key
             TCase { "\"a m #FFFFFF\",", 0xFFFFFF }, // mono visual only
             TCase { "\"c c #0000FF\",", 0xFF0000 }, // the key is never searched
             TCase { "\"a c s#d0c0b0\",", 0xB0C0D0 }, // "#" anywhere in the colour text
             // Characters that are no digits enter the sums as they are: 16 x 55 + 55 for "gg".
             TCase { "\"a c #gg0000\",", 935 },
             // A negative sum is a system colour, and an unknown one is black.
             TCase { "\"a c #!!0000\",", 0x000000 },
             // Bits 24-31 of a large sum are dropped: "zz" gives 16 x 74 + 74 = 1258 for blue.
             TCase { "\"a c #0000zz\",", (1258u << 16) & 0xFFFFFF },
         }) {
        SCOPED_TRACE(Case.ColorLine);
        EXPECT_EQ(ColorOf(Case.ColorLine), Case.Color);
    }
}

TEST_F(XpmColorLineTest, RefusesBrokenColourLines)
{
    for (std::string_view ColorLine : {
             "\"a c #ab\",", // two digits
             "\"a c #\",", // none
             "\"a c #\"ffffff", // the field ends at the quote
             "\"a", // shorter than the key and its separator
         }) {
        SCOPED_TRACE(ColorLine);
        EXPECT_THROW(ColorOf(ColorLine), platform::EInvalidGraphic);
    }
    // With three characters per pixel a colour line needs five characters.
    EXPECT_THROW(Read(Text({ "\"1 1 1 3\",", "\"abc", "\"abc\"};" })), platform::EInvalidGraphic);
    TReadResult Result = Read(Text({ "\"1 1 1 3\",", "\"abc\"", "\"abc\"};" }), { 0x123456 });
    EXPECT_EQ(Result.Questions, std::vector<std::string> { "What color does \"\" represent?" });
    EXPECT_EQ(Result.Pixels, std::vector<std::uint32_t> { 0x123456 });
}

TEST_F(XpmReaderTest, AsksForNamedColoursInTheOrderOfTheColourLines)
{
    std::string LongName(400, 'X');
    std::string Xpm = Text({
        "\"4 1 5 1\",", // width 4, height 1, 5 colours, 1 character per pixel
        "\"n c None\",", // asked
        "\"b c Red\",", // asked
        "\"h c #00FF00\",", // hexadecimal: not asked
        "\"g s gray50\",", // no "c": the whole text behind the key
        "\"l c " + LongName + "\",", // a question of more than 256 characters
        "\"nbhl\"};",
    });
    TReadResult Result = Read(Xpm, { 0x010203, 0x040506, 0x070809, 0x0A0B0C });
    EXPECT_EQ(Result.Questions,
        (std::vector<std::string> {
            "What color does \" none\", represent?",
            "What color does \" red\", represent?",
            "What color does \" s gray50\", represent?",
            "What color does \" " + std::string(400, 'x') + "\", represent?",
        }));
    // Without a "c" the text behind the key's separator is asked.
    EXPECT_EQ(Result.ColorTexts.at(2), " s gray50\",");
    EXPECT_EQ(
        Result.Pixels, (std::vector<std::uint32_t> { 0x010203, 0x040506, 0x00FF00, 0x0A0B0C }));
}

// A cancel at a later question, after one was answered, still reads no row; an exception of
// the question passes through.
TEST_F(XpmReaderTest, CancelledQuestionEndsTheReadingBeforeAnyRow)
{
    std::string Xpm = Text({
        "\"2 1 3 1\",",
        "\"n c None\",", // answered
        "\"r c Red \",", // cancelled
        "\"b c Blue\",", // never asked
        "\"nr\"};",
    });
    auto Source = platform::TTextReader::FromMemory(Xpm);
    platform::TBitmap NewBitmap;
    NewBitmap.SetPixelData(1, 1, { 0x123456 }, {});
    std::vector<xpm::TColorRequest> Requests;
    int Rows = 0;
    EXPECT_FALSE(xpm::ReadXpm(
        Source, NewBitmap,
        [&](const xpm::TColorRequest& Request) -> std::optional<TColor> {
            Requests.push_back(Request);
            if (Requests.size() == 2)
                return std::nullopt;
            return platform::clBlack;
        },
        [&](int, int) {
            ++Rows;
            return false;
        }));
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Rows, 0);
    ASSERT_EQ(NewBitmap.Width(), 1);
    EXPECT_EQ(*NewBitmap.ScanLine(0), 0x123456u) << "the bitmap is untouched";

    // What the question throws comes out of the reader as it is.
    auto Again = platform::TTextReader::FromMemory(Xpm);
    EXPECT_THROW(xpm::ReadXpm(
                     Again, NewBitmap,
                     [](const xpm::TColorRequest&) -> std::optional<TColor> {
                         throw std::logic_error("asked");
                     },
                     [](int, int) { return false; }),
        std::logic_error);
}

TEST_F(XpmReaderTest, ResolvesSystemColoursWhenThePixelsAreWritten)
{
    // The button face (index 15) is light grey; every other system colour is unknown.
    int Resolved = 0;
    platform::SetSystemColorResolver([&](int Index) {
        ++Resolved;
        return Index == 15 ? 0xC0C0C0 : -1;
    });
    std::string Xpm = Text({
        "\"3 2 3 1\",",
        "\"n c None\",", // answered with clBtnFace
        "\"w c window\",", // answered with clWindow, unknown here
        "\"r c #FF0000\",",
        "\"nwr\",",
        "\"rrn\"};",
    });
    TReadResult Result = Read(Xpm, { platform::clBtnFace, platform::clWindow });
    EXPECT_EQ(Result.Pixels,
        (std::vector<std::uint32_t> {
            0xC0C0C0, 0x000000, 0x0000FF, 0x0000FF, 0x0000FF, 0xC0C0C0 }));
    EXPECT_EQ(Resolved, 3);
}

// The same keys at every width the lookup treats apart: direct tables, packed keys, long keys.
TEST_F(XpmReaderTest, LooksUpKeysAsAScanFromTheFirstEntryDoes)
{
    for (int CharsPerPixel : { 1, 2, 3, 4, 7, 8, 9, 20 }) {
        SCOPED_TRACE(CharsPerPixel);
        auto Key = [&](std::string_view Start, char Fill) {
            std::string Result(Start);
            Result.resize(CharsPerPixel, Fill);
            return Result;
        };
        std::string Xpm = "\"7 1 5 " + std::to_string(CharsPerPixel) + "\",\r\n";
        Xpm += "\"" + Key("a", 'x') + " c #FF0000\",\r\n"; // entry 0
        Xpm += "\"" + Key("b", 'x') + " c #00FF00\",\r\n"; // entry 1
        Xpm += "\"" + Key("a", 'x') + " c #0000FF\",\r\n"; // entry 2: same key as entry 0
        Xpm += "\"" + Key("\"", '"') + " c #111111\",\r\n"; // entry 3: a key of quotes
        Xpm += "\"" + Key("z", 'x') + " c #222222\",\r\n"; // entry 4, the last
        Xpm += "\"" + Key("b", 'x') + Key("a", 'x') + Key("A", 'x') // unmatched: letter case
            + Key("a", 'y') // unmatched in a later character, where there is one
            + Key("\"", '"') + Key("z", 'x') + "\"};\r\n"; // the seventh key begins at "};"
        TReadResult Result = Read(Xpm);
        const std::uint32_t Unmatched = 0x222222;
        const bool OneCharacter = CharsPerPixel == 1;
        EXPECT_EQ(Result.Pixels,
            (std::vector<std::uint32_t> { 0x00FF00, 0x0000FF, Unmatched,
                OneCharacter ? 0x0000FFu : Unmatched, 0x111111, 0x222222,
                OneCharacter ? 0x111111u : Unmatched }));
    }
}

TEST_F(XpmReaderTest, GivesEveryPixelTheFirstColourWithoutKeys)
{
    std::string Xpm = Text({
        "\"3 2 2 0\",", // 0 characters per pixel: every key is empty
        "\"c #FF0000\",",
        "\"c #00FF00\",",
        "\"\",",
        "\"whatever stands here\"};",
    });
    TReadResult Result = Read(Xpm);
    EXPECT_EQ(Result.Pixels, std::vector<std::uint32_t>(6, 0x0000FF));
}

TEST_F(XpmReaderTest, CutsKeysOfShortRowsAtTheirEnd)
{
    std::string Xpm = Text(
        {
            "\"4 3 4 2\",", // 4 x 3 pixels, 4 colours, 2 characters per pixel
            "\"aa c #FF0000\",", "\"bb c #00FF00\",",
            "\"\", c #0000FF\",", // the key made of a closing quote and a comma
            "\"zz c #333333\",", // the last entry
            "\"bbaabbaa\",", // a whole row
            "\"aa\",", // keys 1 and 2 are the quote and comma, then nothing
            "\"aab", // key 1 is cut short, key 2 and 3 lie beyond the end
        },
        "\n"); // what follows a short row in the text never counts
    TReadResult Result = Read(Xpm);
    EXPECT_EQ(Result.Pixels,
        (std::vector<std::uint32_t> {
            0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF, // row 0
            0x0000FF, 0xFF0000, 0x333333, 0x333333, // row 1: nothing left over from row 0
            0x0000FF, 0x333333, 0x333333, 0x333333, // row 2
        }));
}

TEST_F(XpmReaderTest, ReadsLongRowsWhole)
{
    struct TCase {
        int Width;
        int CharsPerPixel;
    };
    for (TCase Case : { TCase { 300, 3 }, TCase { 2000, 1 }, TCase { platform::kMaxBitmapSide, 1 },
             TCase { 1, 9000 } }) {
        SCOPED_TRACE(Case.Width);
        std::string A(Case.CharsPerPixel, 'a');
        std::string B(Case.CharsPerPixel, 'b');
        std::string Xpm = "\"" + std::to_string(Case.Width) + " 1 2 "
            + std::to_string(Case.CharsPerPixel) + "\",\r\n";
        // Colour lines are cut at 800 characters, so long keys are refused there.
        if (Case.CharsPerPixel > 790) {
            Xpm += "\"" + A + " c #FF0000\",\r\n";
            EXPECT_THROW(Read(Xpm), platform::EInvalidGraphic);
            continue;
        }
        Xpm += "\"" + A + " c #FF0000\",\r\n\"" + B + " c #00FF00\",\r\n\"";
        for (int X = 0; X < Case.Width; ++X)
            Xpm += X == Case.Width - 1 ? B : A;
        Xpm += "\"};\r\n";
        TReadResult Result = Read(Xpm);
        std::vector<std::uint32_t> Expected(Case.Width, 0x0000FF);
        Expected.back() = 0x00FF00;
        EXPECT_EQ(Result.Pixels, Expected);
    }
}

// What follows a row's keys is never a reason to refuse it, whatever the number of
// characters per pixel; only the keys are kept.
TEST_F(XpmReaderTest, ReadsRowsOfAnyLength)
{
    struct TCase {
        int CharsPerPixel;
        std::size_t RowLength;
    };
    for (TCase Case : {
             TCase { 1, platform::kMaxBitmapSide + 5 },
             TCase { 2, 2 * platform::kMaxBitmapSide + 5 },
             TCase { 0, 801 }, // longer than any other line may be
             TCase { 0, 100000 },
         }) {
        SCOPED_TRACE(Case.RowLength);
        std::string Key(Case.CharsPerPixel, 'a');
        std::string Row = "\"" + std::string(Case.RowLength - 1, 'a');
        std::string Xpm = "\"1 2 1 " + std::to_string(Case.CharsPerPixel) + "\",\r\n\"" + Key
            + " c #FF0000\",\r\n" + Row + "\r\n" + Row + "\"};\r\n";
        EXPECT_EQ(Read(Xpm).Pixels, (std::vector<std::uint32_t> { 0x0000FF, 0x0000FF }));
    }
}

// A NUL ends the text of a line, as it ends a zero-terminated string: in the values line, a
// key, the "#" digits, a question and a row.
TEST_F(XpmReaderTest, EndsTheTextOfALineAtANul)
{
    using namespace std::string_literals;
    const std::string Colours = Text({ "\"a c #FF0000\",", "\"b c #0000FF\"," });
    struct TCase {
        const char* Name;
        std::string Xpm;
        std::vector<std::uint32_t> Pixels;
        std::vector<std::string> Questions;
    };
    for (const TCase& Case : {
             TCase { "after the values", "\"2 1 2 1\"\0 junk\r\n"s + Colours + "\"ab\"};\r\n",
                 { 0x0000FF, 0xFF0000 }, {} },
             TCase { "in the digits", Text({ "\"1 1 1 1\",", "\"a c #00FF00\0FF\","s, "\"a\"};" }),
                 { 0x00FF00 }, {} },
             TCase { "in the question", Text({ "\"1 1 1 1\",", "\"a c Red\0Blue\","s, "\"a\"};" }),
                 { 0x123456 }, { "What color does \" red represent?" } },
             TCase { "in a row",
                 Text({ "\"4 1 2 1\",", "\"a c #FF0000\",", "\"b c #0000FF\",", "\"ab\0aa\"};"s }),
                 // The keys behind the NUL lie beyond the row's text: the last colour, not a's.
                 { 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000 }, {} },
             TCase { "before the quote",
                 "\0\"9 9 9 9\",\r\n\"1 1 1 1\",\r\n\"a c #00FF00\",\r\n\"a\"\r\n"s, { 0x00FF00 },
                 {} },
         }) {
        SCOPED_TRACE(Case.Name);
        TReadResult Result = Read(Case.Xpm, { 0x123456 });
        EXPECT_EQ(Result.Pixels, Case.Pixels);
        EXPECT_EQ(Result.Questions, Case.Questions);
    }
    // Without its closing quote the values line gives no values at all.
    EXPECT_THROW(Read("\"1 1 1 1\0\",\r\n"s), platform::EInvalidGraphic);
    // A key cut short makes a colour line shorter than its key and separator.
    EXPECT_THROW(
        Read(Text({ "\"1 1 1 2\",", "\"a\0 c #FF0000\",", "\"a\"};" })), platform::EInvalidGraphic);
}

TEST_F(XpmReaderTest, RefusesAColourBeyondTheListCapacity)
{
    constexpr int kMaxColors = xpm::kMaxColors;
    for (int ColorCount : { kMaxColors, kMaxColors + 1 }) {
        SCOPED_TRACE(ColorCount);
        std::string Xpm = "\"1 1 " + std::to_string(ColorCount) + " 3\",\r\n";
        for (int Index = 0; Index < ColorCount; ++Index)
            Xpm += '"' + KeyOf(Index, 3) + "   c #102030\",\r\n";
        Xpm += "\"   \"};\r\n";
        if (ColorCount == kMaxColors) {
            EXPECT_EQ(Read(Xpm).Pixels, std::vector<std::uint32_t> { 0x302010 });
            continue;
        }
        try {
            Read(Xpm);
            ADD_FAILURE() << "no error";
        } catch (const platform::EListError& Error) {
            EXPECT_STREQ(Error.what(), "List index out of bounds");
        }
    }
    // A larger count fails at the same entry, and before that every line must be there.
    EXPECT_THROW(Read("\"1 1 2147483647 0\",\r\n"), platform::EInOutError);
}

TEST_F(XpmReaderTest, StopsAfterTheRowOfACancel)
{
    std::string Xpm = Text({
        "\"2 5 2 1\",", "\"a c #FF0000\",", "\"b c #0000FF\",", "\"ab\",", "\"ba\",",
        "\"ab\",", // the text ends here, two rows early; they are never read
    });
    TReadResult Result = Read(Xpm, {}, 1);
    EXPECT_TRUE(Result.Read) << "a cancel during the rows still gives a picture";
    EXPECT_EQ(Result.Width, 2);
    EXPECT_EQ(Result.Height, 5);
    EXPECT_EQ(Result.Pixels,
        (std::vector<std::uint32_t> {
            0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, // rows 0 and 1 as read
            0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, // the rest white
        }));
    EXPECT_EQ(Result.RowsDone, (std::vector<std::pair<int, int>> { { 0, 5 }, { 1, 5 } }));
}

TEST_F(XpmReaderTest, ReadsEveryKindOfLineEnd)
{
    std::vector<std::string_view> Lines = { "/* XPM */", "static char *a_xpm[]={", "\"2 2 2 1\",",
        "\"a c #FF0000\",", "\"b c #0000FF\",", "\"ab\",", "\"ba\"};" };
    std::vector<std::uint32_t> Expected = { 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF };
    for (std::string_view LineEnd : { "\r\n", "\r", "\n" }) {
        SCOPED_TRACE(LineEnd.size());
        std::string Xpm;
        for (std::string_view Line : Lines)
            Xpm.append(Xpm.empty() ? "" : LineEnd).append(Line);
        EXPECT_EQ(Read(Xpm + std::string(LineEnd)).Pixels, Expected);
        // The last line needs no line end, and the text ends at a Ctrl-Z.
        EXPECT_EQ(Read(Xpm).Pixels, Expected);
        EXPECT_EQ(Read(Xpm + "\x1a" + std::string(LineEnd) + "\"9 9 9 9\",").Pixels, Expected);
    }
}

// Files in the shapes that image editors and the writer produce.
TEST_F(XpmReaderTest, ReadsFilesOfOtherWriters)
{
    constexpr TColor kAnswer1 = 0x123456;
    constexpr TColor kAnswer2 = 0x654321;
    struct TCase {
        std::string_view FileName;
        int Width;
        int Height;
        std::vector<std::uint32_t> Pixels;
        std::vector<std::string> Questions;
    };
    const std::uint32_t N = kAnswer1, Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000;
    for (const TCase& Case : {
             TCase { "writer_worked_example.xpm", 2, 2, { Red, Blue, Blue, Blue }, {} },
             TCase { "editor_tab_separated_none.xpm", 4, 3,
                 { N, N, Red, Red, Red, Blue, Blue, Red, Blue, N, N, Blue },
                 { "What color does \" none\", represent?" } },
             TCase { "two_char_keys_named.xpm", 3, 2,
                 { N, 0x00FFFF, std::uint32_t(kAnswer2), std::uint32_t(kAnswer2), 0x00FFFF, N },
                 { "What color does \" none\", represent?",
                     "What color does \" blue\", represent?" } },
             TCase { "several_visuals.xpm", 3, 2, { N, 0xFFFFFF, 0, 0, 0xFFFFFF, N },
                 { "What color does \" none\", represent?" } },
             TCase { "grey_mono_only.xpm", 2, 2, { 0x808080, 0, 0, 0x808080 }, {} },
             TCase { "hotspot_long_short_hex.xpm", 3, 1, { Red, Green, Blue }, {} },
             TCase { "line_ends_cr_only.xpm", 2, 2, { Red, Blue, Blue, Red }, {} },
             TCase { "text_ends_at_ctrl_z.xpm", 2, 2, { Red, Blue, Blue, Red }, {} },
         }) {
        SCOPED_TRACE(Case.FileName);
        platform::TTextReader Source(
            std::string(BITLOOM_TEST_DATA) + "/xpm/" + std::string(Case.FileName));
        TReadResult Result = Read(Source, { kAnswer1, kAnswer2 });
        EXPECT_EQ(Result.Width, Case.Width);
        EXPECT_EQ(Result.Height, Case.Height);
        EXPECT_EQ(Result.Pixels, Case.Pixels);
        EXPECT_EQ(Result.Questions, Case.Questions);
        EXPECT_EQ(Result.RowsDone.back(), std::make_pair(Case.Height - 1, Case.Height));
    }
}

TEST(HasXpmHeaderTest, KnowsAnXpmTextByItsFirstBytes)
{
    using namespace std::string_literals;
    const std::string Header = "/* XPM */";
    // The header ends at the last byte that counts, or one byte later.
    const std::string Padding(xpm::kXpmHeadSize - Header.size(), ' ');
    struct TCase {
        std::string Head;
        bool Xpm;
    };
    const TCase Cases[] = {
        { "/* XPM */\r\nstatic char *x[] = {", true },
        { "/* XPM */", true },
        { "\xEF\xBB\xBF/* XPM */\n", true },
        { "\r\n\t  \n\r/* XPM */ trailing words", true },
        { "\xEF\xBB\xBF\r\n  /* XPM */", true },
        { Padding + Header, true },
        { Padding + " " + Header, false },
        { "", false },
        { "   \r\n", false },
        { "/* XPM", false },
        { "/*XPM*/", false },
        { "static char *x[] = {\n/* XPM */", false },
        { "\x1A/* XPM */", false },
        { "\0/* XPM */"s, false },
        { "\v/* XPM */", false },
        { "\xEF\xBB\xBF\xEF\xBB\xBF/* XPM */", false },
        { "BM/* XPM */", false },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Head.substr(0, 40));
        const std::vector<std::uint8_t> Head(Case.Head.begin(), Case.Head.end());
        EXPECT_EQ(xpm::HasXpmHeader(Head), Case.Xpm);
    }
}

TEST(HexDigitValueTest, GivesDigitsTheirValueAndOtherCharactersTheirOffset)
{
    struct TCase {
        char C;
        int Value;
    };
    for (TCase Case : { TCase { '0', 0 }, TCase { '9', 9 }, TCase { 'a', 10 }, TCase { 'f', 15 },
             TCase { 'A', 17 }, TCase { 'g', 55 }, TCase { ' ', -16 }, TCase { '\0', -48 },
             TCase { '\xff', 207 } }) {
        SCOPED_TRACE(int(Case.C));
        EXPECT_EQ(xpm::HexDigitValue(Case.C), Case.Value);
    }
}

TEST(XpmReaderQuestionTest, ACancelledQuestionReadsNoRowAndLeavesTheBitmap)
{
    const std::string Xpm = Text({ "\"2 1 3 1\",", "\"a c #FF0000\",",
        "\"b\tc Light Blue m white\",", "\"c c None\",", "\"ab\"};" });
    auto Source = platform::TTextReader::FromMemory(Xpm);
    platform::TBitmap NewBitmap;
    NewBitmap.SetPixelData(3, 3, platform::TPixels(9, 0xFFFFFF), {});
    std::vector<xpm::TColorRequest> Requests;
    bool RowRead = false;
    EXPECT_FALSE(xpm::ReadXpm(
        Source, NewBitmap,
        [&](const xpm::TColorRequest& Request) -> std::optional<TColor> {
            Requests.push_back(Request);
            return std::nullopt;
        },
        [&](int, int) { return RowRead = true; }));
    ASSERT_EQ(Requests.size(), 1u) << "no question after the cancel";
    EXPECT_EQ(Requests[0].ColorText, " light blue m white\",");
    EXPECT_EQ(Requests[0].Question, "What color does \" light blue m white\", represent?");
    EXPECT_FALSE(RowRead);
    EXPECT_EQ(NewBitmap.Width(), 3);
    EXPECT_EQ(NewBitmap.Height(), 3);
}

}
