#include "base/Exceptions.h"
#include "formats/xpm/ColorTable.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::TColor;

std::string Key(int Index, int CharsPerPixel)
{
    // Filled with a mark so that a key writing too few or too many characters shows.
    std::string Buffer(4, '!');
    xpm::WriteKey(
        static_cast<std::int16_t>(Index), static_cast<std::int16_t>(CharsPerPixel), Buffer.data());
    return Buffer;
}

// Distinct colours whose low bits repeat every 64 entries, as in a gradient, so that a weak
// hash would pile them into few slots.
TColor DistinctColor(int Index) { return platform::RGB(Index % 64, 0, Index / 64); }

TEST(IntPowerTest, MultipliesInSixteenBits)
{
    struct TCase {
        std::int16_t Base;
        std::int16_t Exponent;
        std::int16_t Result;
    };
    const TCase Cases[] = {
        { 64, 0, 1 },
        { 64, 1, 64 },
        { 64, 2, 4096 },
        { 64, -1, 1 },
        // 64^3 = 2^18 keeps none of its bits in 16 bits; 2^15 wraps to the lowest value.
        { 64, 3, 0 },
        { 2, 15, -32768 },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(xpm::IntPower(Case.Base, Case.Exponent), Case.Result)
            << Case.Base << "^" << Case.Exponent;
}

TEST(CharsPerPixelTest, IsExactAtPowersOf64)
{
    struct TCase {
        std::size_t ColorCount;
        std::int16_t Chars;
    };
    const TCase Cases[] = {
        { 1, 0 },
        { 2, 1 },
        { 63, 1 },
        { 64, 1 },
        { 65, 2 },
        { 4095, 2 },
        { 4096, 2 },
        { 4097, 3 },
        { 16368, 3 },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(xpm::CharsPerPixel(Case.ColorCount), Case.Chars) << Case.ColorCount;
}

TEST(CharsPerPixelTest, EmptyTableIsAnInvalidFloatingPointOperation)
{
    try {
        xpm::CharsPerPixel(0);
        FAIL() << "no exception";
    } catch (const platform::EInvalidOp& Error) {
        EXPECT_STREQ(Error.what(), "Invalid floating point operation");
    }
}

TEST(WriteKeyTest, WritesBase64DigitsMostSignificantFirst)
{
    struct TCase {
        int Chars;
        int Index;
        std::string Key;
    };
    // Every key is followed by the untouched marks of the buffer.
    const TCase Cases[] = {
        { 0, 0, "!!!!" },
        { 1, 0, " !!!" },
        { 1, 1, "0!!!" },
        { 1, 10, "9!!!" },
        { 1, 11, "a!!!" },
        { 1, 36, "z!!!" },
        { 1, 37, "A!!!" },
        { 1, 62, "Z!!!" },
        { 1, 63, "&!!!" },
        { 2, 0, "  !!" },
        { 2, 1, " 0!!" },
        { 2, 63, " &!!" },
        { 2, 64, "0 !!" },
        { 2, 65, "00!!" },
        { 2, 4095, "&&!!" },
        { 3, 4096, "0  !" },
        // 16367 = 3 * 4096 + 63 * 64 + 47.
        { 3, 16367, "2&K!" },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Key(Case.Index, Case.Chars), Case.Key) << Case.Chars << ", " << Case.Index;
}

TEST(ColorTableTest, GivesFirstSeenIndices)
{
    xpm::TColorTable Table;
    // Colours that differ only in bits 24-31, or are negative, are distinct entries.
    const TColor Colors[] = { 0x00FF0000, 0x000000FF, 0x00FF0000, 0x010000FF, -6, 0x000000FF, -6 };
    const std::uint16_t Indices[] = { 0, 1, 0, 2, 3, 1, 3 };
    for (std::size_t Pixel = 0; Pixel < std::size(Colors); ++Pixel)
        EXPECT_EQ(Table.IndexOrAdd(Colors[Pixel]), Indices[Pixel]) << Pixel;
    EXPECT_EQ(std::vector<TColor>(Table.Colors().begin(), Table.Colors().end()),
        (std::vector<TColor> { 0x00FF0000, 0x000000FF, 0x010000FF, -6 }));
}

TEST(ColorTableTest, ClearForgetsEveryColour)
{
    xpm::TColorTable Table;
    Table.IndexOrAdd(0x123456);
    Table.IndexOrAdd(0x654321);
    Table.Clear(4);
    EXPECT_EQ(Table.Count(), 0u);
    EXPECT_EQ(Table.IndexOrAdd(0x654321), 0);
    EXPECT_EQ(Table.IndexOrAdd(0x123456), 1);
}

TEST(ColorTableTest, GrowsToTheListLimitAndRefusesOneMore)
{
    // Sized for nothing, so the search grows through every step on the way.
    xpm::TColorTable Table;
    for (int Index = 0; Index < int(xpm::kMaxColors); ++Index)
        ASSERT_EQ(Table.IndexOrAdd(DistinctColor(Index)), Index);
    for (int Index = 0; Index < int(xpm::kMaxColors); ++Index)
        ASSERT_EQ(Table.IndexOrAdd(DistinctColor(Index)), Index);
    try {
        Table.IndexOrAdd(DistinctColor(int(xpm::kMaxColors)));
        FAIL() << "no exception";
    } catch (const platform::EListError& Error) {
        EXPECT_STREQ(Error.what(), "List index out of bounds");
    }
    EXPECT_EQ(Table.Count(), xpm::kMaxColors);
    EXPECT_EQ(Table.IndexOrAdd(DistinctColor(100)), 100);
}

}
