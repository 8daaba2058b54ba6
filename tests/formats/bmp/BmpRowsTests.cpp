#include "formats/bmp/BmpRows.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::TBmpRules;

// Channel widths with their widened values at 0, the largest value and some between, worked out
// by writing the value's bits again and again until eight stand.
TEST(BmpChannels, AreWidenedByRepeatingTheirBits)
{
    const struct {
        int Bits;
        std::uint32_t Value;
        std::uint8_t Widened;
    } Cases[] = {
        { 1, 0, 0x00 },
        { 1, 1, 0xFF },
        { 2, 0, 0x00 },
        { 2, 1, 0x55 },
        { 2, 2, 0xAA },
        { 2, 3, 0xFF },
        { 3, 0, 0x00 },
        { 3, 1, 0x24 }, // 001 001 00
        { 3, 4, 0x92 },
        { 3, 7, 0xFF }, // 100 100 10
        { 4, 0, 0x00 },
        { 4, 1, 0x11 },
        { 4, 8, 0x88 },
        { 4, 15, 0xFF },
        { 5, 0, 0x00 },
        { 5, 1, 0x08 }, // 00001 000
        { 5, 15, 0x7B }, // 01111 011
        { 5, 16, 0x84 },
        { 5, 21, 0xAD }, // 10101 101
        { 5, 10, 0x52 }, // 01010 010
        { 5, 3, 0x18 }, // 00011 000, where rounding gives 0x19
        { 5, 31, 0xFF },
        { 6, 0, 0x00 },
        { 6, 1, 0x04 }, // 000001 00
        { 6, 32, 0x82 },
        { 6, 45, 0xB6 }, // 101101 10
        { 6, 11, 0x2C }, // 001011 00, where rounding gives 0x2D
        { 6, 63, 0xFF },
        { 7, 0, 0x00 },
        { 7, 1, 0x02 },
        { 7, 64, 0x81 },
        { 7, 100, 0xC9 }, // 1100100 1
        { 7, 127, 0xFF },
        { 8, 0, 0x00 },
        { 8, 0x5A, 0x5A },
        { 8, 0xFF, 0xFF },
        // Wider channels keep their top eight bits.
        { 10, 0, 0x00 },
        { 10, 3, 0x00 },
        { 10, 0x1FF, 0x7F },
        { 10, 0x200, 0x80 },
        { 10, 0x3FF, 0xFF },
        { 16, 0xABCD, 0xAB },
        { 32, 0xFFFFFFFF, 0xFF },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Value << " of " << Case.Bits << " bits");
        EXPECT_EQ(platform::bmp::WidenChannel(Case.Value, Case.Bits), Case.Widened);
    }
}

// An RGB565 picture of 40 x 30 colours that the channels hold exactly, as a paint program
// writes them: each comes back as it was, under both rules.
TEST(BmpChannels, Rgb565ColoursThatFitComeBackExactly)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    // Every value of 5 and 6 bits stands in the picture; rows are stored bottom-up.
    auto ChannelsAt = [](int X, int Y) {
        const int Index = Y * kWidth + X;
        return std::array<std::uint32_t, 3> { std::uint32_t(Index % 32),
            std::uint32_t(Index * 7 % 64), std::uint32_t(Index / 32 % 32) };
    };
    // The 8-bit colour a 5- or 6-bit value stands for: its bits, then its top bits again.
    auto Full5 = [](std::uint32_t V) { return (V << 3) | (V >> 2); };
    auto Full6 = [](std::uint32_t V) { return (V << 2) | (V >> 4); };
    std::vector<std::uint8_t> Stored;
    std::vector<std::uint32_t> Expected(kWidth * kHeight);
    for (int FileRow = 0; FileRow < kHeight; ++FileRow) {
        const int Y = kHeight - 1 - FileRow;
        for (int X = 0; X < kWidth; ++X) {
            const auto [Red, Green, Blue] = ChannelsAt(X, Y);
            support::PutU16(Stored, (Red << 11) | (Green << 5) | Blue);
            Expected[Y * kWidth + X]
                = static_cast<std::uint32_t>(platform::RGB(Full5(Red), Full6(Green), Full5(Blue)));
        }
    }
    const std::vector<std::uint8_t> File = support::TBmpFile { .Width = kWidth,
        .Height = kHeight,
        .BitCount = 16,
        .Compression = support::kBiBitFields,
        .Masks = { 0xF800, 0x07E0, 0x001F },
        .Pixels = Stored }
                                               .Build();
    for (const TBmpRules Rules : { TBmpRules::Window, TBmpRules::Converter }) {
        platform::TBitmap Bitmap;
        Bitmap.LoadFromBytes(File, Rules);
        EXPECT_EQ(support::PixelsOf(Bitmap), Expected);
    }
}

}
