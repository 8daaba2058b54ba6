#include "formats/xpm/ColorNames.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::RGB;
using platform::TColor;
using xpm::TColorName;

TEST(ColorNamesTest, TableIsNormalisedSortedAndHoldsEachNameOnce)
{
    const auto Table = xpm::X11ColorNames();
    ASSERT_GT(Table.size(), 500u);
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
    EXPECT_EQ(Names.Find("None"), platform::clWhite);
    EXPECT_EQ(Names.Find("RED"), RGB(255, 0, 0));
    EXPECT_EQ(Names.Find("accent"), std::nullopt);
    Names.Set("Accent Colour", RGB(1, 2, 3));
    Names.Set("red", RGB(4, 5, 6));
    Names.Set("none", RGB(7, 8, 9));
    EXPECT_EQ(Names.Find("accentcolour"), RGB(1, 2, 3));
    EXPECT_EQ(Names.Find("Red"), RGB(4, 5, 6));
    EXPECT_EQ(Names.Find("None"), RGB(7, 8, 9));
    EXPECT_EQ(Names.Find("dark red"), RGB(139, 0, 0));
}

}
