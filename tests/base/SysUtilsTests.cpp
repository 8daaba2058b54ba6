/*
 * Checks StrToInt and ExtractFileName against tables of inputs. Accepted and refused numbers have
 * separate suites, since one compares a value and the other the text of the exception.
 */
#include "base/Exceptions.h"
#include "base/SysUtils.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform;

struct TAcceptedInteger {
    const char* Text;
    std::int32_t Value;
};

class TStrToIntAccepts : public testing::TestWithParam<TAcceptedInteger> { };

TEST_P(TStrToIntAccepts, GivesTheValue) { EXPECT_EQ(StrToInt(GetParam().Text), GetParam().Value); }

// A dollar sign starts a hexadecimal number, in either case: $1F is 1 * 16 + 15 = 31. Spaces and
// one sign may come before it. The lowest value is written as a subtraction because 2147483648
// does not fit in an int.
INSTANTIATE_TEST_SUITE_P(Forms, TStrToIntAccepts,
    testing::Values(TAcceptedInteger { "12", 12 }, TAcceptedInteger { "0", 0 },
        TAcceptedInteger { "007", 7 }, TAcceptedInteger { "  -7", -7 },
        TAcceptedInteger { "+3", 3 }, TAcceptedInteger { "-0", 0 }, TAcceptedInteger { "$1F", 31 },
        TAcceptedInteger { "$1f", 31 }, TAcceptedInteger { " +$10", 16 },
        TAcceptedInteger { "2147483647", 2147483647 },
        TAcceptedInteger { "-2147483648", -2147483647 - 1 },
        TAcceptedInteger { "$7FFFFFFF", 2147483647 },
        TAcceptedInteger { "-$80000000", -2147483647 - 1 },
        TAcceptedInteger { "00000000000000000000012", 12 }));

class TStrToIntRefuses : public testing::TestWithParam<const char*> { };

// The message must quote the input unchanged, spaces and tabs included.
TEST_P(TStrToIntRefuses, WithTheConversionError)
{
    const std::string Text = GetParam();
    try {
        StrToInt(Text);
        FAIL() << "accepted";
    } catch (const EConvertError& Error) {
        EXPECT_EQ(Error.what(), "'" + Text + "' is not a valid integer value");
    }
}

// Hexadecimal numbers keep to the signed range: $80000000 is one too large, while -$80000000 is
// accepted above. Spaces may lead but not follow, and a leading tab is refused.
INSTANTIATE_TEST_SUITE_P(Forms, TStrToIntRefuses,
    testing::Values("", " ", "-", "+", "$", "-$", "12a", "1 2", "12 ", "2147483648", "-2147483649",
        "$80000000", "-$80000001", "99999999999999999999", "0x10", "\t5", "$-1", "--1", "+-1", "$G",
        "XPMEXT"));

struct TFileNameCase {
    const char* Path;
    const char* Name;
};

class TExtractFileName : public testing::TestWithParam<TFileNameCase> { };

TEST_P(TExtractFileName, TakesWhatFollowsTheLastSeparator)
{
    EXPECT_EQ(ExtractFileName(GetParam().Path), GetParam().Name);
}

// Slash, backslash and colon all separate, and the last of them counts, whichever it is: a/b\c:d
// gives d. A path that ends in a separator has an empty name.
INSTANTIATE_TEST_SUITE_P(Paths, TExtractFileName,
    testing::Values(TFileNameCase { "c:\\pics\\two.xpm", "two.xpm" },
        TFileNameCase { "/home/u/a.b.xpm", "a.b.xpm" }, TFileNameCase { "d:x", "x" },
        TFileNameCase { "noslash", "noslash" }, TFileNameCase { "dir/", "" },
        TFileNameCase { "a/b\\c:d", "d" }, TFileNameCase { "", "" }));

}
