#include "formats/bmp/BmpEncoder.h"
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

class BmpEncode : public testing::TestWithParam<TEncodeCase> { };

TEST_P(BmpEncode, BitmapWithoutStoredImageIsWrittenAt24Bits)
{
    const TEncodeCase& Case = GetParam();
    platform::TPixels Pixels;
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < Case.Width; ++X)
            Pixels.push_back(U(platform::RGB(std::uint8_t(X + 1), std::uint8_t(Y + 1), 0x80)));
    TBitmap Bitmap;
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
        return "Width" + std::to_string(Info.param.Width);
    });

TEST(BmpEncodeHeader, FieldsOfOnePixel)
{
    const Bytes Encoded = platform::EncodeBmp24(1, 1, std::vector<std::uint32_t> { 0x123456 });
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
    Bitmap.SetPixelData(1, 1, { U(platform::RGB(1, 2, 3)) }, {});
    EXPECT_EQ(support::SavedBmp(Bitmap), (TBmpFile { .Pixels = { 3, 2, 1, 0 } }.Build()));
}

TEST(BmpEncodeAlpha, FieldsOfOnePixel)
{
    const Bytes Encoded
        = platform::EncodeBmp32Alpha(1, 1, std::vector<std::uint32_t> { 0x80123456 });
    Bytes Expected {
        'B', 'M', // magic
        142, 0, 0, 0, // file size
        0, 0, 0, 0, // reserved
        138, 0, 0, 0, // pixel offset
        124, 0, 0, 0, // header size
        1, 0, 0, 0, // width
        1, 0, 0, 0, // height, bottom-up
        1, 0, // planes
        32, 0, // bit count
        3, 0, 0, 0, // compression: bit fields
        4, 0, 0, 0, // image size
        0, 0, 0, 0, 0, 0, 0, 0, // resolution
        0, 0, 0, 0, 0, 0, 0, 0, // colours used and important
        0, 0, 0xFF, 0, // red mask
        0, 0xFF, 0, 0, // green mask
        0xFF, 0, 0, 0, // blue mask
        0, 0, 0, 0xFF, // alpha mask
        'B', 'G', 'R', 's', // colour space: sRGB
    };
    Expected.resize(14 + 108, 0); // end points and gammas
    const Bytes Tail {
        4, 0, 0, 0, // intent: pictures
        0, 0, 0, 0, 0, 0, 0, 0, // no profile
        0, 0, 0, 0, // reserved
        0x12, 0x34, 0x56, 0x80, // blue, green, red, alpha
    };
    Expected.insert(Expected.end(), Tail.begin(), Tail.end());
    EXPECT_EQ(Encoded, Expected);
}

TEST(BmpEncodeAlpha, ReadsBackWithEveryAlphaValue)
{
    // Three rows of odd width, alpha 0 to 255 and every colour byte distinct.
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    platform::TPixels Pixels;
    for (int Index = 0; Index < kWidth * kHeight; ++Index) {
        const std::uint32_t Alpha = std::uint32_t(Index * 255 / (kWidth * kHeight - 1));
        Pixels.push_back(Alpha << 24 | U(platform::RGB(Index, 100 + Index, 200 + Index)));
    }
    TBitmap Loaded;
    Loaded.LoadFromBytes(
        platform::EncodeBmp32Alpha(kWidth, kHeight, Pixels), platform::TBmpRules::Converter);
    EXPECT_TRUE(Loaded.HasAlpha());
    EXPECT_EQ(PixelsOf(Loaded), Pixels);
}

struct TAlphaSaveCase {
    const char* Name;
    bool WithAlpha;
    bool HasAlpha;
    // The alpha of the second pixel; the first is opaque.
    std::uint32_t Alpha;
    bool Writes32;
};

// Only a save with alpha of a bitmap with alpha that has a transparent pixel writes 32 bits.
const TAlphaSaveCase kAlphaSaveCases[] = {
    { "TransparentPixel", true, true, 0, true },
    { "JustBelowHalf", true, true, 127, true },
    { "HalfIsOpaque", true, true, 128, false },
    { "WithoutAlphaOption", false, true, 0, false },
    { "OpaqueBitmap", true, false, 0, false },
};

void PrintTo(const TAlphaSaveCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BmpSaveAlpha : public testing::TestWithParam<TAlphaSaveCase> { };

TEST_P(BmpSaveAlpha, WritesThirtyTwoBitsOnlyForTransparency)
{
    const TAlphaSaveCase& Case = GetParam();
    const platform::TPixels Pixels { 0xFF010203, Case.Alpha << 24 | 0x040506 };
    TBitmap Bitmap;
    Bitmap.SetPixelData(2, 1, Pixels, {}, Case.HasAlpha);
    const platform::TPixels Opaque { 0x010203, 0x040506 };
    const Bytes Expected = Case.Writes32 ? platform::EncodeBmp32Alpha(2, 1, Pixels)
                                         : platform::EncodeBmp24(2, 1, Opaque);
    EXPECT_EQ(support::SavedBmp(Bitmap, Case.WithAlpha), Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpSaveAlpha, testing::ValuesIn(kAlphaSaveCases),
    [](const testing::TestParamInfo<TAlphaSaveCase>& Info) { return Info.param.Name; });

TEST(BmpSaveAlpha, StoredImageIsWrittenAsItIs)
{
    // A 40-byte 32-bit file whose fourth bytes make the converter's picture transparent.
    const Bytes File
        = TBmpFile { .Width = 2, .BitCount = 32, .Pixels = { 1, 2, 3, 0, 4, 5, 6, 9 } }.Build();
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(File, platform::TBmpRules::Converter);
    ASSERT_TRUE(Bitmap.HasAlpha());
    EXPECT_EQ(support::SavedBmp(Bitmap, true), File);
}

}
