/*
 * Checks the reading of XPM texts under the converter's rules: strings anywhere on a line, XPM 2,
 * hotspots, extensions, symbolic names and all visuals of a colour. One table of texts serves two
 * tests: the first compares each reading with its expected picture and details, the second writes
 * the picture out with those details and reads the copy again. ReadConverter wraps the reader for
 * them, and lets its exceptions through so that the refusal tests can check type and message. The
 * last tests set the wide export against the narrow one and pin down what the window's rules still
 * refuse.
 */
#include "base/Exceptions.h"
#include "files/TextFiles.h"
#include "formats/xpm/XpmDetails.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using xpm::TXpmColorVisuals;
using xpm::TXpmDetails;
using xpm::TXpmExtension;

// Pixels hold blue in the high byte and red in the low one, 0x00BBGGRR, so the text "#FF0000"
// reads as 0x0000FF and "#0000FF" as 0xFF0000.
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;
// The alpha byte of an opaque pixel. It is expected only in pictures with a transparent colour; in
// the others the top byte stays 0, so the same red is 0x0000FF in one text and 0xFF0000FF in
// another.
constexpr std::uint32_t kOpaque = 0xFF000000;

// What one reading under the converter's rules gave.
struct TReading {
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    // Row after row from the top without gaps, so the pixel at X, Y is element Y * Width + X.
    std::vector<std::uint32_t> Pixels;
    TXpmDetails Details;
    // The colour texts asked about, in turn.
    std::vector<std::string> Asked;
};

// The colour names the questions know: "red", "blue" and "none" (transparent).
std::optional<xpm::TColorAnswer> AnswerOf(const xpm::TColorRequest& Request)
{
    // A lowercased copy, so that "None" and "none" get the same answer while the request keeps its
    // own spelling for the error text.
    std::string Name = Request.ColorText;
    std::transform(Name.begin(), Name.end(), Name.begin(), xpm::LowerCase);
    if (Name == "red")
        return xpm::TColorAnswer(static_cast<platform::TColor>(kRed));
    if (Name == "blue")
        return xpm::TColorAnswer(static_cast<platform::TColor>(kBlue));
    // White lies beneath the transparent colour, which is why the cases expect 0x00FFFFFF for it
    // and not 0.
    if (Name == "none")
        return xpm::TColorAnswer(platform::clWhite, true);
    // Throwing keeps an unexpected question apart from a cancelled one, for which std::nullopt
    // would stand. It also proves that the reader decodes "#" colours by itself: if it asked about
    // "#00FF00", the case would fail here.
    throw platform::Exception("unknown colour " + Request.ColorText);
}

using TSymbols = std::vector<std::pair<std::string, xpm::TColorAnswer>>;

// Reads Text as the converter does and flattens the bitmap into a TReading. A refused text leaves
// by the reader's exception, before any result exists; the refusal tests depend on that.
TReading ReadConverter(std::string_view Text, const TSymbols& Symbols = {})
{
    TReading Result;
    platform::TBitmap Picture;
    xpm::TXpmReadOptions Options;
    Options.Rules = xpm::TXpmRules::Converter;
    Options.Symbols = Symbols;
    // The reader fills the details through this pointer while it runs, so Result has to be
    // declared before the call and outlive it.
    Options.Details = &Result.Details;
    auto Source = platform::TTextReader::FromMemory(Text);
    const bool Read = xpm::ReadXpm(
        Source, Picture,
        [&](const xpm::TColorRequest& Request) {
            Result.Asked.push_back(Request.ColorText);
            return AnswerOf(Request);
        },
        [](int, int) { return false; }, Options);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one.
    EXPECT_TRUE(Read);
    Result.Width = Picture.Width();
    Result.Height = Picture.Height();
    Result.HasAlpha = Picture.HasAlpha();
    for (int Y = 0; Y < Result.Height; ++Y)
        Result.Pixels.insert(
            Result.Pixels.end(), Picture.ScanLine(Y), Picture.ScanLine(Y) + Result.Width);
    return Result;
}

// A colour line's visuals with the pixel it gives and its c text, the others empty.
TXpmColorVisuals Plain(std::uint32_t Pixel, std::string Color)
{
    // The visuals left empty count in the comparison too: a reader that put the text under g as
    // well as c would fail, though the pixel were right.
    TXpmColorVisuals Visuals;
    Visuals.Pixel = Pixel;
    Visuals.Color = std::move(Color);
    return Visuals;
}

TXpmColorVisuals WithVisuals(std::uint32_t Pixel, std::string Symbol, std::string Mono,
    std::string Grey4, std::string Grey, std::string Color)
{
    // The values go in by position: pixel, then the texts of s, m, g4, g and c. Five of the six
    // are strings, so a changed order of the members would still compile and put texts under the
    // wrong visual.
    return { Pixel, std::move(Symbol), std::move(Mono), std::move(Grey4), std::move(Grey),
        std::move(Color) };
}

// One text with the symbols given for it and all that its reading must yield. Both table tests use
// the same fields, so a new case is checked for reading and for writing back at once.
struct TCase {
    const char* What;
    std::string Text;
    // Colours given by symbol name. A match overrides the line's own visuals: "a c #00FF00 s
    // background" with grey given for "background" yields grey, yet its c text is still kept in
    // the details.
    TSymbols Symbols;
    int Width;
    int Height;
    std::vector<std::uint32_t> Pixels;
    // Written as hotspot, colours in the order of the colour lines, extensions. An empty first
    // member means that the text has no hotspot, which differs from a hotspot at 0, 0.
    TXpmDetails Details;
};

const std::vector<TCase>& Cases()
{
    // Keys are cut by count and not at blanks. With 2 characters per pixel the lines "a  c red"
    // and " a c blue" have the keys "a " and " a", so the row " aa " splits into " a" and "a ":
    // blue, then red. With 5 characters, " 0 01 0 0 " splits into " 0 01" and " 0 0 ", red and
    // None. Without a matching symbol the pixel comes from the first visual present in the order
    // c, g, g4, m, wherever it stands in the line.
    static const std::vector<TCase> kCases = {
        { "plain XPM 3, one string a line",
            "/* XPM */\nstatic char *a[] = {\n\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n"
            "\"ab\"};\n",
            {}, 2, 1, { kRed, kBlue },
            { {}, { Plain(kRed, "#FF0000"), Plain(kBlue, "#0000FF") }, {} } },
        { "every string on the declaration's line",
            "/* XPM */ static char *a[] = {\"2 1 2 1\", \"a c red\", \"b c blue\", \"ba\"};", {}, 2,
            1, { kBlue, kRed }, { {}, { Plain(kRed, "red"), Plain(kBlue, "blue") }, {} } },
        { "comments between strings and over lines, a comment's mark within a string",
            "/* XPM */\n/* one */ \"2 1 1 1\" /* two\n \"x\" */ ,\n"
            "\"a s /* c #00FF00\", \"aa\"};",
            {}, 2, 1, { kGreen, kGreen },
            { {}, { WithVisuals(kGreen, "/*", "", "", "", "#00FF00") }, {} } },
        { "hotspot", "/* XPM */\n\"2 2 1 1 1 0\",\n\"a c #808080\",\n\"aa\",\n\"aa\"};\n", {}, 2, 2,
            { kGrey, kGrey, kGrey, kGrey },
            { formats::THotspot { 1, 0 }, { Plain(kGrey, "#808080") }, {} } },
        { "extensions behind a hotspot, a name with blanks, an extension without lines",
            "/* XPM */\n\"1 1 1 1 0 0 XPMEXT\",\n\"a c red\",\n\"a\",\n\"XPMEXT one two\",\n"
            "\"first line\",\n\"second\",\n\"XPMEXT empty\",\n\"XPMENDEXT\"};\n",
            {}, 1, 1, { kRed },
            { formats::THotspot { 0, 0 }, { Plain(kRed, "red") },
                { TXpmExtension { "one two", { "first line", "second" } },
                    TXpmExtension { "empty", {} } } } },
        { "extensions without a hotspot, all on one line",
            "/* XPM */ {\"1 1 1 1 XPMEXT\", \"a c red\", \"a\", \"XPMEXT x\", \"XPMENDEXT\"};", {},
            1, 1, { kRed }, { {}, { Plain(kRed, "red") }, { TXpmExtension { "x", {} } } } },
        { "XPM 2 with a comment line", "! XPM2\n2 1 2 1\n! a comment\na c #FF0000\nb c blue\nab\n",
            {}, 2, 1, { kRed, kBlue },
            { {}, { Plain(kRed, "#FF0000"), Plain(kBlue, "blue") }, {} } },
        { "XPM 2 with hotspot and extensions",
            "! XPM2\n1 1 1 1 0 0 XPMEXT\na c red\na\nXPMEXT name\ntext\nXPMENDEXT\n", {}, 1, 1,
            { kRed },
            { formats::THotspot { 0, 0 }, { Plain(kRed, "red") },
                { TXpmExtension { "name", { "text" } } } } },
        { "m alone", "\"1 1 1 1\",\n\"a m #FF0000\",\n\"a\"};", {}, 1, 1, { kRed },
            { {}, { WithVisuals(kRed, "", "#FF0000", "", "", "") }, {} } },
        { "g4 alone", "\"1 1 1 1\",\n\"a g4 #808080\",\n\"a\"};", {}, 1, 1, { kGrey },
            { {}, { WithVisuals(kGrey, "", "", "#808080", "", "") }, {} } },
        { "g alone", "\"1 1 1 1\",\n\"a g #808080\",\n\"a\"};", {}, 1, 1, { kGrey },
            { {}, { WithVisuals(kGrey, "", "", "", "#808080", "") }, {} } },
        { "c beats g, g4 and m whatever their order",
            "\"1 1 1 1\",\n\"a g #000000 m #FFFFFF c #00FF00 g4 #111111\",\n\"a\"};", {}, 1, 1,
            { kGreen },
            { {}, { WithVisuals(kGreen, "", "#FFFFFF", "#111111", "#000000", "#00FF00") }, {} } },
        { "without c, g beats g4 and m",
            "\"1 1 1 1\",\n\"a m #FFFFFF g4 #111111 g #808080\",\n\"a\"};", {}, 1, 1, { kGrey },
            { {}, { WithVisuals(kGrey, "", "#FFFFFF", "#111111", "#808080", "") }, {} } },
        { "without c and g, g4 beats m", "\"1 1 1 1\",\n\"a m #FFFFFF g4 #808080\",\n\"a\"};", {},
            1, 1, { kGrey }, { {}, { WithVisuals(kGrey, "", "#FFFFFF", "#808080", "", "") }, {} } },
        { "a colour name of two words", "\"1 1 1 1\",\n\"a s light bg c #00FF00\",\n\"a\"};", {}, 1,
            1, { kGreen }, { {}, { WithVisuals(kGreen, "light bg", "", "", "", "#00FF00") }, {} } },
        { "s with c and no --symbol takes c",
            "\"1 1 1 1\",\n\"a s background c #00FF00\",\n\"a\"};", {}, 1, 1, { kGreen },
            { {}, { WithVisuals(kGreen, "background", "", "", "", "#00FF00") }, {} } },
        { "s with c and a symbol given takes the symbol's colour",
            "\"1 1 1 1\",\n\"a c #00FF00 s background\",\n\"a\"};",
            { { "background", xpm::TColorAnswer(static_cast<platform::TColor>(kGrey)) } }, 1, 1,
            { kGrey }, { {}, { WithVisuals(kGrey, "background", "", "", "", "#00FF00") }, {} } },
        { "s alone and a symbol given", "\"1 1 1 1\",\n\"a s background\",\n\"a\"};",
            { { "other", xpm::TColorAnswer(0) },
                { "background", xpm::TColorAnswer(static_cast<platform::TColor>(kRed)) } },
            1, 1, { kRed }, { {}, { WithVisuals(kRed, "background", "", "", "", "") }, {} } },
        { "a transparent symbol gives alpha",
            "\"2 1 2 1\",\n\"a s mask c #FF0000\",\n\"b c #0000FF\",\n\"ab\"};",
            { { "mask", xpm::TColorAnswer(platform::clWhite, true) } }, 2, 1,
            { 0x00FFFFFF, kOpaque | kBlue },
            { {},
                { WithVisuals(0x00FFFFFF, "mask", "", "", "", "#FF0000"),
                    Plain(kOpaque | kBlue, "#0000FF") },
                {} } },
        { "keys of 2 characters, a blank among them",
            "\"2 1 2 2\",\n\"a  c red\",\n\" a c blue\",\n\" aa \"};", {}, 2, 1, { kBlue, kRed },
            { {}, { Plain(kRed, "red"), Plain(kBlue, "blue") }, {} } },
        { "keys of 3 characters", "\"2 1 2 3\",\n\"abc c red\",\n\"abd c blue\",\n\"abdabc\"};", {},
            2, 1, { kBlue, kRed }, { {}, { Plain(kRed, "red"), Plain(kBlue, "blue") }, {} } },
        { "keys of 4 characters", "\"2 1 2 4\",\n\"a&0Z c red\",\n\"a&0Y c blue\",\n\"a&0Ya&0Z\"};",
            {}, 2, 1, { kBlue, kRed }, { {}, { Plain(kRed, "red"), Plain(kBlue, "blue") }, {} } },
        { "keys of 5 characters, None among them",
            "\"2 1 2 5\",\n\" 0 0  c None\",\n\" 0 01 c red\",\n\" 0 01 0 0 \"};", {}, 2, 1,
            { kOpaque | kRed, 0x00FFFFFF },
            { {}, { Plain(0x00FFFFFF, "None"), Plain(kOpaque | kRed, "red") }, {} } },
    };
    return kCases;
}

// The details are compared part by part, so that a failure tells whether the hotspot, a colour
// line or an extension went wrong.
TEST(XpmConverterReadingTest, EachTextGivesItsPictureAndWhatItHoldsBeyond)
{
    for (const TCase& Case : Cases()) {
        SCOPED_TRACE(Case.What);
        const TReading Result = ReadConverter(Case.Text, Case.Symbols);
        EXPECT_EQ(Result.Width, Case.Width);
        EXPECT_EQ(Result.Height, Case.Height);
        EXPECT_EQ(Result.Pixels, Case.Pixels);
        EXPECT_EQ(Result.Details.Hotspot, Case.Details.Hotspot);
        EXPECT_EQ(Result.Details.Colors, Case.Details.Colors);
        EXPECT_EQ(Result.Details.Extensions, Case.Details.Extensions);
    }
}

// Written back with its details, each text reads as it did: pixels, hotspot, every visual and
// the extensions, in their order.
TEST(XpmConverterReadingTest, EachTextWrittenWithItsDetailsReadsBackTheSame)
{
    for (const TCase& Case : Cases()) {
        SCOPED_TRACE(Case.What);
        // The text is read here without ReadConverter because the export scans a bitmap, and a
        // TReading keeps only the flat pixels.
        platform::TBitmap Picture;
        TXpmDetails Details;
        xpm::TXpmReadOptions Options;
        Options.Rules = xpm::TXpmRules::Converter;
        Options.Symbols = Case.Symbols;
        Options.Details = &Details;
        auto Source = platform::TTextReader::FromMemory(Case.Text);
        ASSERT_TRUE(xpm::ReadXpm(
            Source, Picture, AnswerOf, [](int, int) { return false; }, Options));
        xpm::TWideXpmExport Export;
        // The scan has to come before the writing: it gathers the picture's colours, from which
        // the keys and colour lines are made.
        ASSERT_TRUE(Export.Scan(Picture, {}, xpm::kWholePicture, xpm::kPortableLayout));
        support::TMemorySink Sink(platform::TLineEnd::Lf);
        // The bitmap knows nothing of hotspot, symbols, other visuals or extensions; they reach
        // the copy only through Details.
        Export.WriteNamed("again", Sink, &Details);
        SCOPED_TRACE(Sink.Text);
        // The same symbols are needed again, because the copy keeps the names and not the colours
        // they stood for. A line such as "a s background" gets no c text in the copy and would be
        // refused without them.
        const TReading Again = ReadConverter(Sink.Text, Case.Symbols);
        EXPECT_EQ(Again.Pixels, Case.Pixels);
        EXPECT_EQ(Again.Details.Hotspot, Details.Hotspot);
        EXPECT_EQ(Again.Details.Extensions, Details.Extensions);
        // A line of c alone is written as the converter writes any colour ("#RRGGBB" or
        // "None"); a line with other visuals keeps every text.
        ASSERT_EQ(Again.Details.Colors.size(), Details.Colors.size());
        for (std::size_t Index = 0; Index < Details.Colors.size(); ++Index) {
            TXpmColorVisuals Expected = Details.Colors[Index];
            const bool Plain = Expected.Symbol.empty() && Expected.Mono.empty()
                && Expected.Grey4.empty() && Expected.Grey.empty();
            // For "a c red" the first reading holds "red" and the copy "#FF0000", so the text is
            // taken from the copy. Pixel is still compared, so a wrong colour in the copy fails
            // all the same.
            if (Plain)
                Expected.Color = Again.Details.Colors[Index].Color;
            EXPECT_EQ(Again.Details.Colors[Index], Expected) << Index;
        }
    }
}

TEST(XpmConverterReadingTest, ASymbolWithoutAColourIsRefusedByName)
{
    // The second text has its strings on one line without commas and gives s twice; the message
    // must still name the symbol just once.
    for (std::string_view Text : { "\"1 1 1 1\",\n\"a s background\",\n\"a\"};",
             "\"1 1 1 1\" \"a s background s background\" \"a\"" }) {
        try {
            // A symbol of another name is given, so the refusal must come from the missing match
            // and not from an empty list.
            ReadConverter(Text, { { "foreground", xpm::TColorAnswer(0) } });
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << Text;
        } catch (const platform::EInvalidGraphic& Error) {
            EXPECT_STREQ(Error.what(),
                "XPM colour symbol \"background\" has no colour of its own and none was given "
                "for it");
        }
    }
}

TEST(XpmConverterReadingTest, AColourLineThatIsNoListOfVisualsIsRefused)
{
    // In turn: a key without any visual, c without a text, a text without a visual before it, m
    // without a text, and a line without even its key.
    for (std::string_view Line : { "\"a\"", "\"a c\"", "\"a #FF0000\"", "\"a m\"", "\"\"" }) {
        SCOPED_TRACE(Line);
        const std::string Text = "\"1 1 1 1\",\n" + std::string(Line) + ",\n\"a\"};";
        // The type matters: AnswerOf throws a plain platform::Exception, so a broken line that got
        // as far as a colour question would not pass this check.
        EXPECT_THROW(ReadConverter(Text), platform::EInvalidGraphic);
    }
}

// A text that ends before its last row is whole names the row it ends in; the window's rules
// read the same texts as before.
TEST(XpmConverterReadingTest, ATextCutInItsPixelRowsIsRefusedWithTheRow)
{
    struct TCut {
        std::string Text;
        const char* Message;
    };
    // Rows are counted from 1. In the first text row 1 is whole and row 2 has one key of two. In
    // the second, row 3 has both its keys but no closing quote, and still counts as cut. In the
    // last, a comment that is never closed swallows the second row, so the text ends in row 2.
    const std::vector<TCut> Cuts = {
        { "\"2 3 1 1\",\n\"a c red\",\n\"aa\",\n\"a",
            "XPM file ends before the end of pixel row 2" },
        { "\"2 3 1 1\",\n\"a c red\",\n\"aa\",\n\"aa\",\n\"aa",
            "XPM file ends before the end of pixel row 3" },
        { "\"2 3 1 1\",\n\"a c red\",\n", "XPM file ends before the end of pixel row 1" },
        { "! XPM2\n2 2 1 1\na c red\naa\n", "XPM file ends before the end of pixel row 2" },
        { "\"2 2 1 1\",\n\"a c red\",\n\"aa\" /* \"aa\"};",
            "XPM file ends before the end of pixel row 2" },
    };
    for (const TCut& Cut : Cuts) {
        SCOPED_TRACE(Cut.Text);
        try {
            ReadConverter(Cut.Text);
            ADD_FAILURE();
        } catch (const platform::EInvalidGraphic& Error) {
            EXPECT_STREQ(Error.what(), Cut.Message);
        }
    }
    // The window fills a cut last row from the last colour, as it always has.
    platform::TBitmap Picture;
    auto Source = platform::TTextReader::FromMemory("\"2 1 1 1\",\n\"a c #FF0000\",\n\"a");
    // Without options the reader follows the window's rules.
    EXPECT_TRUE(xpm::ReadXpm(Source, Picture, AnswerOf, [](int, int) { return false; }));
    EXPECT_EQ(Picture.Width(), 2);
}

TEST(XpmConverterReadingTest, TheWindowsRulesKeepRefusingWhatTheyRefused)
{
    for (std::string_view Text :
        { "\"1 1 1 1 XPMEXT\",\n\"a c #FF0000\",\n\"a\"};", "! XPM2\n1 1 1 1\na c #FF0000\na\n" }) {
        SCOPED_TRACE(Text);
        platform::TBitmap Picture;
        auto Source = platform::TTextReader::FromMemory(Text);
        // The common base type is expected because the two texts fail in different ways: XPMEXT is
        // no integer for the values line, while the XPM 2 text has no quoted line, so the reader
        // runs into its end.
        EXPECT_THROW(xpm::ReadXpm(Source, Picture, AnswerOf, [](int, int) { return false; }),
            platform::Exception);
    }
    const std::string_view Xpm2 = "! XPM2\n";
    // HasXpmHeader takes bytes, so the characters are viewed as such without a copy. The same
    // seven bytes are then judged under both rules, which leaves the rules as the only cause of
    // the different answers.
    const std::span<const std::uint8_t> Head(
        reinterpret_cast<const std::uint8_t*>(Xpm2.data()), Xpm2.size());
    EXPECT_FALSE(xpm::HasXpmHeader(Head));
    EXPECT_TRUE(xpm::HasXpmHeader(Head, xpm::TXpmRules::Converter));
}

// Makes Picture one of Count colours, every one of them in at least one pixel, in rows of Width.
void ManyColours(platform::TBitmap& Picture, int Width, int Height, std::uint32_t Count)
{
    // Every colour appears only if Width * Height is at least Count and Count is at most 2^24.
    // Beyond Count pixels the colours repeat from the first: 180 x 100 pixels with 16368 colours
    // use the first 1632 of them twice.
    platform::TPixels Pixels(std::size_t(Width) * Height);
    for (std::size_t Index = 0; Index < Pixels.size(); ++Index)
        // An odd multiplier visits every value below 2^24 once in 2^24 steps.
        Pixels[Index] = static_cast<std::uint32_t>((Index % Count) * 2654435761u) & 0xFFFFFF;
    // Both sides are narrowed to 16 bits, so neither may exceed 32767. The last argument says that
    // there is no alpha, which fits the top byte masked to 0 above.
    Picture.SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        std::move(Pixels), {}, false);
}

TEST(XpmConverterReadingTest, PicturesOfManyColoursAreWrittenAndReadBackEqual)
{
    // ExpectedChars follows from the 64 characters a key is made of: two give 4096 keys, three
    // 262144, four 16777216. So 20000 colours need 3 characters and 900000 need 4.
    struct TMany {
        int Width;
        int Height;
        std::uint32_t Colors;
        int ExpectedChars;
    };
    for (const TMany& Many : { TMany { 200, 100, 20000, 3 }, TMany { 1000, 900, 900000, 4 } }) {
        SCOPED_TRACE(Many.Colors);
        platform::TBitmap Picture;
        ManyColours(Picture, Many.Width, Many.Height, Many.Colors);
        xpm::TWideXpmExport Export;
        ASSERT_TRUE(Export.Scan(Picture, {}, xpm::kWholePicture, xpm::kPortableLayout));
        // Each picture has exactly as many pixels as colours, so this count also shows that
        // ManyColours made no colour twice.
        EXPECT_EQ(Export.ColorTable().Count(), Many.Colors);
        // Plain LF ends let the values line be cut out at '\n'; with CR LF the cut text would end
        // in a '\r' and not match.
        support::TMemorySink Sink(platform::TLineEnd::Lf);
        Export.WriteNamed("many", Sink);
        // The values line begins behind the first line end after the declaration's brace. For the
        // first picture it must read "200 100 20000 3", with its quotes and comma.
        const std::size_t ValuesLine = Sink.Text.find('\n', Sink.Text.find('{')) + 1;
        EXPECT_EQ(Sink.Text.substr(ValuesLine, Sink.Text.find('\n', ValuesLine) - ValuesLine),
            "\"" + std::to_string(Many.Width) + " " + std::to_string(Many.Height) + " "
                + std::to_string(Many.Colors) + " " + std::to_string(Many.ExpectedChars) + "\",");
        const TReading Again = ReadConverter(Sink.Text);
        // Both sizes must hold before the loop, which steps through Again.Pixels by Many.Width and
        // would otherwise read past its end.
        ASSERT_EQ(Again.Width, Many.Width);
        ASSERT_EQ(Again.Height, Many.Height);
        // Compared row by row and stopped at the first difference, so a failure names one row and
        // does not print up to 900000 pixels.
        for (int Y = 0; Y < Many.Height; ++Y)
            ASSERT_TRUE(std::equal(Picture.ScanLine(Y), Picture.ScanLine(Y) + Many.Width,
                Again.Pixels.begin() + std::size_t(Y) * Many.Width))
                << "row " << Y;
        // The window's table stops where its list does.
        xpm::TXpmExport Narrow;
        // Already the smaller picture's 20000 colours are more than the narrow export takes, so
        // both rounds must throw.
        EXPECT_THROW(Narrow.Scan(Picture, {}, xpm::kWholePicture, xpm::kPortableLayout),
            platform::EListError);
    }
}

// Up to the window's limit both tables write the same bytes.
TEST(XpmConverterReadingTest, TheWideExportWritesTheWindowsBytesUpToItsLimit)
{
    // The counts lie on both sides of each change of key width: 64 colours still fit one character
    // and 65 need two, 4096 fit two and 4097 need three. The last count is the highest at which
    // the narrow export is tried.
    for (std::uint32_t Colors : { 1u, 64u, 65u, 4096u, 4097u, 16368u }) {
        SCOPED_TRACE(Colors);
        platform::TBitmap Picture;
        // 18000 pixels, enough for each of the 16368 colours of the last round to appear.
        ManyColours(Picture, 180, 100, Colors);
        for (const xpm::TXpmLayout& Layout : { xpm::kWindowLayout, xpm::kPortableLayout }) {
            // New exports for each layout, so that nothing scanned under one layout can reach the
            // other's text.
            xpm::TXpmExport Narrow;
            xpm::TWideXpmExport Wide;
            ASSERT_TRUE(Narrow.Scan(Picture, {}, xpm::kWholePicture, Layout));
            ASSERT_TRUE(Wide.Scan(Picture, {}, xpm::kWholePicture, Layout));
            support::TMemorySink NarrowText, WideText;
            Narrow.Write("p.xpm", NarrowText);
            Wide.Write("p.xpm", WideText);
            EXPECT_EQ(NarrowText.Text, WideText.Text);
        }
    }
}

}
