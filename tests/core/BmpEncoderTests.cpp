/*
 * Checks the bytes that a bitmap is saved as when it has pixels but no stored image, and those
 * that EncodeBmp24 gives directly. The parameterised test writes two-row pictures of several
 * widths, compares them with files laid out by hand and loads those files again. The remaining
 * tests cover the header fields, pictures without pixels, and the switch from a stored image to a
 * new encoding.
 */
#include "platform/core/BmpEncoder.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::TBitmap;
using platform::TColor;
using support::PixelsOf;
using support::TBmpFile;
using Bytes = std::vector<std::uint8_t>;

constexpr TColor kP0 = platform::RGB(10, 20, 30);
constexpr TColor kP1 = platform::RGB(200, 100, 50);

// Pixel lists hold unsigned values with red in the low byte, so colours are converted before they
// are stored or compared.
std::uint32_t U(TColor Color) { return static_cast<std::uint32_t>(Color); }

struct TEncodeCase {
    std::int16_t Width;
    // Two rows as stored: bottom row first, each padded to 4 bytes.
    Bytes Rows;
};

// Pixel (X, Y) of the encoded pictures is red X + 1, green Y + 1, blue 0x80.
const TEncodeCase kEncodeCases[] = {
    { 1, { 0x80, 2, 1, 0, /**/ 0x80, 1, 1, 0 } },
    { 2, { 0x80, 2, 1, 0x80, 2, 2, 0, 0, /**/ 0x80, 1, 1, 0x80, 1, 2, 0, 0 } },
    { 3,
        { 0x80, 2, 1, 0x80, 2, 2, 0x80, 2, 3, 0, 0, 0, /**/ 0x80, 1, 1, 0x80, 1, 2, 0x80, 1, 3, 0,
            0, 0 } },
    { 4,
        { 0x80, 2, 1, 0x80, 2, 2, 0x80, 2, 3, 0x80, 2, 4, /**/ 0x80, 1, 1, 0x80, 1, 2, 0x80, 1, 3,
            0x80, 1, 4 } },
};

void PrintTo(const TEncodeCase& Case, std::ostream* Out) { *Out << "width " << Case.Width; }

// The rows are 3, 6, 9 and 12 bytes long and must be padded to 4, 8, 12 and 12.
class BmpEncode : public testing::TestWithParam<TEncodeCase> { };

TEST_P(BmpEncode, BitmapWithoutStoredImageIsWrittenAt24Bits)
{
    const TEncodeCase& Case = GetParam();
    platform::TPixels Pixels;
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < Case.Width; ++X)
            Pixels.push_back(U(platform::RGB(std::uint8_t(X + 1), std::uint8_t(Y + 1), 0x80)));
    TBitmap Bitmap;
    // Pixels run from the top row down and the file from the bottom row up, so green is 1 first
    // here and 2 first in Case.Rows. The palette entry must leave no trace in the 24-bit file.
    Bitmap.SetPixelData(Case.Width, 2, Pixels, { kP0 });
    const Bytes Expected
        = TBmpFile { .Width = Case.Width, .Height = 2, .Pixels = Case.Rows }.Build();
    EXPECT_EQ(support::SavedBmp(Bitmap), Expected);
    TBitmap Loaded;
    Loaded.LoadFromBytes(Expected);
    EXPECT_EQ(PixelsOf(Loaded), Pixels);
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpEncode, testing::ValuesIn(kEncodeCases),
    [](const testing::TestParamInfo<TEncodeCase>& Info) {
        // The cases carry no name, so the width has to keep the test names unique.
        return "Width" + std::to_string(Info.param.Width);
    });

TEST(BmpEncodeHeader, FieldsOfOnePixel)
{
    const Bytes Encoded = platform::EncodeBmp24(1, 1, std::vector<std::uint32_t> { 0x123456 });
    // The pixel offset 54 is the 14-byte file header plus the 40-byte info header; the padded row
    // of 4 bytes brings the file to 58.
    const Bytes Expected {
        'B', 'M', // magic
        58, 0, 0, 0, // file size
        0, 0, 0, 0, // reserved
        54, 0, 0, 0, // pixel offset
        40, 0, 0, 0, // header size
        1, 0, 0, 0, // width
        1, 0, 0, 0, // height, bottom-up
        1, 0, // planes
        24, 0, // bit count
        0, 0, 0, 0, // compression
        4, 0, 0, 0, // image size
        0, 0, 0, 0, 0, 0, 0, 0, // resolution
        0, 0, 0, 0, 0, 0, 0, 0, // colours used and important
        0x12, 0x34, 0x56, 0, // blue, green, red, padding
    };
    EXPECT_EQ(Encoded, Expected);
}

TEST(BmpEncodeHeader, PictureWithoutPixelsGivesNoBytes)
{
    EXPECT_TRUE(platform::EncodeBmp24(0, 0, {}).empty());
    EXPECT_TRUE(platform::EncodeBmp24(3, 0, {}).empty());
}

TEST(BmpEncodeHeader, NewPixelsDropTheStoredImage)
{
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(
        TBmpFile { .BitCount = 8, .Palette = { kP0, kP1 }, .Pixels = { 1, 0, 0, 0 } }.Build());
    // Setting pixels has to discard the 8-bit file loaded before, or saving would return that file
    // instead of the new colour.
    Bitmap.SetPixelData(1, 1, { U(platform::RGB(1, 2, 3)) }, {});
    EXPECT_EQ(support::SavedBmp(Bitmap), (TBmpFile { .Pixels = { 3, 2, 1, 0 } }.Build()));
}

}
