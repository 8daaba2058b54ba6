/*
 * Checks how colour names are turned into colours and how a line source counts the lines it hands
 * on. Lookup goes through three layers: the fixed X11 table, a set of names that can be overridden
 * and falls back on that table, and the answer that adds a fallback colour, a transparency flag
 * and an error. Each test builds its own objects, so overrides set in one don't reach another.
 */
#include "formats/xpm/ColorNames.h"
#include "formats/xpm/CountingLineSource.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::RGB;
using platform::TColor;
using xpm::TColorName;

TEST(ColorNamesTest, TableIsNormalisedSortedAndHoldsEachNameOnce)
{
    const auto Table = xpm::X11ColorNames();
    // Without a lower bound on the size, an empty table would pass both checks below.
    ASSERT_GT(Table.size(), 500u);
    // Comparing with >= rejects equal neighbours as well as misplaced ones, so one pass proves
    // both order and uniqueness.
    EXPECT_TRUE(std::adjacent_find(Table.begin(), Table.end(),
                    [](const TColorName& A, const TColorName& B) { return A.Name >= B.Name; })
        == Table.end());
    for (const TColorName& Entry : Table)
        EXPECT_EQ(xpm::NormalizeColorName(Entry.Name), Entry.Name);
}

TEST(ColorNamesTest, NamesAreFoundWhateverTheirCaseBlanksAndGrey)
{
    struct TCase {
        const char* Name;
        std::optional<TColor> Color;
    };
    const TCase Cases[] = {
        { "red", RGB(255, 0, 0) },
        { "Red", RGB(255, 0, 0) },
        { "DarkSlateGrey", RGB(47, 79, 79) },
        { "dark slate gray", RGB(47, 79, 79) },
        { " Dark\tSlate  GREY ", RGB(47, 79, 79) },
        { "light goldenrod yellow", RGB(250, 250, 210) },
        { "grey", RGB(190, 190, 190) },
        { "gray0", RGB(0, 0, 0) },
        { "grey100", RGB(255, 255, 255) },
        { "Grey50", RGB(127, 127, 127) },
        { "navy", RGB(0, 0, 128) },
        { "none", std::nullopt },
        { "mauvish", std::nullopt },
        { "", std::nullopt },
        { "gray101", std::nullopt },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(xpm::FindX11Color(Case.Name), Case.Color);
    }
}

TEST(ColorNamesTest, NamesGivenOnTheCommandLineComeFirst)
{
    xpm::TColorNames Names;
    // The table alone has no colour for "none", as the test above expects, so this white comes
    // from TColorNames.
    EXPECT_EQ(Names.Find("None"), platform::clWhite);
    EXPECT_EQ(Names.Find("RED"), RGB(255, 0, 0));
    EXPECT_EQ(Names.Find("accent"), std::nullopt);
    Names.Set("Accent Colour", RGB(1, 2, 3));
    Names.Set("red", RGB(4, 5, 6));
    Names.Set("none", RGB(7, 8, 9));
    // Set and Find must agree on the normalised form: "Accent Colour" is found again without its
    // blank and capitals.
    EXPECT_EQ(Names.Find("accentcolour"), RGB(1, 2, 3));
    EXPECT_EQ(Names.Find("Red"), RGB(4, 5, 6));
    EXPECT_EQ(Names.Find("None"), RGB(7, 8, 9));
    // An override replaces a whole name only, so "dark red" keeps its table colour although "red"
    // has changed.
    EXPECT_EQ(Names.Find("dark red"), RGB(139, 0, 0));
}

TEST(ColorNamesTest, TheConvertersAnswerIsTheNamedColourOrTheFallback)
{
    xpm::TColorNames Names;
    // Giving None a colour shows that the answer carries the override and is still marked
    // transparent.
    Names.Set("None", RGB(7, 8, 9));
    struct TCase {
        const char* Text;
        // The --unknown colour, if any.
        std::optional<TColor> Unknown;
        TColor Color;
        bool Transparent;
    };
    const TCase Cases[] = {
        { "navy", std::nullopt, RGB(0, 0, 128), false },
        { "Light Sky Blue", std::nullopt, RGB(135, 206, 250), false },
        { "NONE", std::nullopt, RGB(7, 8, 9), true },
        { "mauvish", RGB(1, 2, 3), RGB(1, 2, 3), false },
        { "red", RGB(1, 2, 3), RGB(255, 0, 0), false },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const xpm::TColorAnswer Answer
            = xpm::AnswerColor({ "", Case.Text }, Names, Case.Unknown, 4);
        EXPECT_EQ(Answer.Color, Case.Color);
        EXPECT_EQ(Answer.Transparent, Case.Transparent);
    }
    try {
        // With no fallback colour the unknown name throws, and the last argument, 4, appears as
        // the line in the message.
        xpm::AnswerColor({ "", "mauvish" }, Names, std::nullopt, 4);
        FAIL() << "an unknown name was answered";
    } catch (const xpm::EUnknownColor& Error) {
        EXPECT_STREQ(Error.what(), "Unknown colour name \"mauvish\" in line 4");
    }
}

TEST(CountingLineSourceTest, CountsTheLinesAndShowsTheValuesLineOnce)
{
    auto Text
        = platform::TTextReader::FromMemory("/* XPM */\n  \"3 2 1 1\",\n\"a c red\",\n\"aaa\",\n");
    std::vector<xpm::TXpmValues> Seen;
    xpm::TCountingLineSource Source(
        Text, [&Seen](const xpm::TXpmValues& Values) { Seen.push_back(Values); });
    std::string_view Line;
    std::vector<std::size_t> Numbers;
    while (Source.ReadLine(Line, platform::kMaxLineLength))
        Numbers.push_back(Source.LineNumber());
    EXPECT_EQ(Numbers, (std::vector<std::size_t> { 1, 2, 3, 4 }));
    // The read that fails at the end of the text must not raise the count.
    EXPECT_EQ(Source.LineNumber(), 4u);
    // The later quoted lines must not trigger the callback again; the assertion also stops the
    // test before Seen[0] is read from an empty vector.
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Width, 3);
    EXPECT_EQ(Seen[0].Height, 2);
    EXPECT_EQ(Seen[0].CharsPerPixel, 1);
}

}
