#include "platform/core/Exceptions.h"
#include "platform/core/Graphics.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace platform;

// Every pixel of Bitmap, top row first.
std::vector<TColor> PixelsOf(const TBitmap& Bitmap)
{
    std::vector<TColor> Pixels;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X)
            Pixels.push_back(Bitmap.Canvas()->Pixels(X, Y));
    return Pixels;
}

TEST(TBitmap, NewBitmapIsEmpty)
{
    TBitmap Bitmap;
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    EXPECT_TRUE(Bitmap.Palette().empty());
    EXPECT_EQ(Bitmap.Canvas()->Pixels(0, 0), clBlack);
}

TEST(TBitmap, HeightThenWidthGivesAllWhitePixels)
{
    TBitmap Bitmap;
    Bitmap.SetHeight(2);
    EXPECT_EQ(Bitmap.Width(), 0);
    Bitmap.SetWidth(3);
    EXPECT_EQ(Bitmap.Width(), 3);
    EXPECT_EQ(Bitmap.Height(), 2);
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<TColor>(6, clWhite));
    for (int Y = 0; Y < 2; ++Y)
        EXPECT_EQ(std::vector<std::uint32_t>(Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + 3),
            std::vector<std::uint32_t>(3, 0xFFFFFF));
}

TEST(TBitmap, PixelsReadBackWhereWritten)
{
    TBitmap Bitmap;
    Bitmap.SetSize(3, 2);
    Bitmap.Canvas()->SetPixels(2, 1, RGB(1, 2, 3));
    Bitmap.Canvas()->SetPixels(0, 0, clBlack);
    // Outside the bitmap: ignored on write, black on read.
    Bitmap.Canvas()->SetPixels(3, 0, RGB(9, 9, 9));
    Bitmap.Canvas()->SetPixels(-1, 1, RGB(9, 9, 9));
    EXPECT_EQ(PixelsOf(Bitmap),
        (std::vector<TColor> { clBlack, clWhite, clWhite, clWhite, clWhite, 0x030201 }));
    EXPECT_EQ(Bitmap.ScanLine(1)[2], 0x030201u);
    EXPECT_EQ(Bitmap.Canvas()->Pixels(3, 0), clBlack);
    EXPECT_EQ(Bitmap.Canvas()->Pixels(0, -1), clBlack);
}

TEST(TBitmap, ResizeKeepsTheCommonAreaAndAddsWhite)
{
    TBitmap Bitmap;
    Bitmap.SetSize(2, 2);
    Bitmap.Canvas()->SetPixels(0, 0, 0x000001);
    Bitmap.Canvas()->SetPixels(1, 1, 0x000002);
    Bitmap.SetSize(3, 1);
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x000001, clWhite, clWhite }));
    Bitmap.SetSize(1, 2);
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x000001, clWhite }));
}

TEST(TBitmap, SetPixelDataReplacesEverything)
{
    TBitmap Bitmap;
    Bitmap.SetSize(5, 5);
    Bitmap.SetPixelData(2, 1, { 0x112233, 0x445566 }, { 0x112233, 0x445566, clBlack });
    EXPECT_EQ(Bitmap.Width(), 2);
    EXPECT_EQ(Bitmap.Height(), 1);
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x112233, 0x445566 }));
    EXPECT_EQ(Bitmap.Palette(), (std::vector<TColor> { 0x112233, 0x445566, clBlack }));
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
}

// Installs a resolver for the system colours and removes it again, as no resolver is the
// state of a program without a window system.
class TSystemColors : public testing::Test {
protected:
    void SetUp() override { Install(0xC0C0C0); }
    void TearDown() override { SetSystemColorResolver({}); }

    // The button face gets Face, the window white; every other index is unknown.
    static void Install(std::int32_t Face)
    {
        SetSystemColorResolver([Face](int Index) -> std::int32_t {
            if (Index == SystemColorIndex(clBtnFace))
                return Face;
            if (Index == SystemColorIndex(clWindow))
                return 0xFFFFFF;
            return -1;
        });
    }

    TBitmap Bitmap;
};

TEST_F(TSystemColors, WrittenColorIsTheRgbValueOfTheMoment)
{
    struct TCase {
        TColor Written;
        TColor Read;
    };
    const TCase Cases[] = {
        { clBtnFace, 0xC0C0C0 },
        { clWindow, 0xFFFFFF },
        { clWindowText, clBlack }, // The resolver does not know it.
        { -1000, clBlack },
        { static_cast<TColor>(0x7F123456), 0x123456 }, // Bits 24-31 are dropped.
        { 0x01ABCDEF, 0xABCDEF },
    };
    Bitmap.SetSize(1, 1);
    for (const auto& Case : Cases) {
        Bitmap.Canvas()->SetPixels(0, 0, Case.Written);
        EXPECT_EQ(Bitmap.Canvas()->Pixels(0, 0), Case.Read) << Case.Written;
    }
}

TEST_F(TSystemColors, LaterResolverChangesOnlyLaterWrites)
{
    Bitmap.SetSize(2, 1);
    Bitmap.Canvas()->SetPixels(0, 0, clBtnFace);
    Install(0x808080);
    Bitmap.Canvas()->SetPixels(1, 0, clBtnFace);
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0xC0C0C0, 0x808080 }));
}

TEST_F(TSystemColors, WithoutResolverEverySystemColorIsBlack)
{
    SetSystemColorResolver({});
    Bitmap.SetSize(1, 1);
    Bitmap.Canvas()->SetPixels(0, 0, clBtnFace);
    EXPECT_EQ(Bitmap.Canvas()->Pixels(0, 0), clBlack);
    EXPECT_EQ(ColorToRGB(clWindow), 0u);
}

TEST(TBitmap, AssignMakesAnIndependentCopy)
{
    TBitmap Source;
    Source.SetPixelData(2, 2, { 1, 2, 3, 4 }, { 1, 2, 3, 4 });
    TBitmap Copy;
    Copy.SetSize(7, 7);
    Copy.Assign(Source);
    EXPECT_EQ(Copy.Width(), 2);
    EXPECT_EQ(Copy.Height(), 2);
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 4 }));
    EXPECT_EQ(Copy.Palette(), Source.Palette());

    Source.Canvas()->SetPixels(0, 0, 9);
    Copy.Canvas()->SetPixels(1, 1, 8);
    EXPECT_EQ(PixelsOf(Source), (std::vector<TColor> { 9, 2, 3, 4 }));
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 8 }));

    Copy.Assign(Copy);
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 8 }));
}

TEST(TBitmap, AssignFromATemporaryTakesItsPixelsWithoutACopy)
{
    TBitmap Source;
    Source.SetPixelData(2, 2, { 1, 2, 3, 4 }, { 5, 6 });
    const std::uint32_t* Storage = Source.ScanLine(0);
    int SourceChanges = 0;
    int TargetChanges = 0;
    Source.OnChange = [&] { ++SourceChanges; };
    TBitmap Target;
    Target.SetSize(7, 7);
    Target.OnChange = [&] { ++TargetChanges; };
    Target.Assign(std::move(Source));
    EXPECT_EQ(Target.ScanLine(0), Storage);
    EXPECT_EQ(Target.Width(), 2);
    EXPECT_EQ(Target.Height(), 2);
    EXPECT_EQ(PixelsOf(Target), (std::vector<TColor> { 1, 2, 3, 4 }));
    EXPECT_EQ(Target.Palette(), (std::vector<TColor> { 5, 6 }));
    EXPECT_EQ(TargetChanges, 1);
    // What is left behind is an empty bitmap that says so.
    EXPECT_EQ(Source.Width(), 0);
    EXPECT_EQ(Source.Height(), 0);
    EXPECT_TRUE(Source.Palette().empty());
    EXPECT_EQ(SourceChanges, 1);

    // A stored image goes along with the pixels.
    TBitmap Loaded;
    Loaded.LoadFromBytes({ 'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
        1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 3, 2, 1, 0 });
    const TBytes* Stored = Loaded.StoredImage();
    ASSERT_NE(Stored, nullptr);
    Target.Assign(std::move(Loaded));
    EXPECT_EQ(Target.StoredImage(), Stored);
    EXPECT_EQ(PixelsOf(Target), (std::vector<TColor> { 0x030201 }));
    EXPECT_EQ(Loaded.StoredImage(), nullptr);
}

TEST(TPicture, AssignFillsItsBitmap)
{
    TBitmap Source;
    Source.SetPixelData(1, 2, { 5, 6 }, {});
    TPicture Picture;
    int Changes = 0;
    Picture.OnChange = [&] { ++Changes; };
    Picture.Assign(Source);
    EXPECT_EQ(PixelsOf(*Picture.Bitmap()), (std::vector<TColor> { 5, 6 }));
    EXPECT_EQ(Changes, 1);
}

struct TBadSize {
    std::int16_t Width;
    std::int16_t Height;
};

class TBitmapBadSize : public testing::TestWithParam<TBadSize> { };

void ExpectOutOfResources(const std::function<void()>& Attempt)
{
    try {
        Attempt();
        FAIL() << "accepted";
    } catch (const EOutOfResources& Error) {
        EXPECT_STREQ(Error.what(), "Out of system resources");
    }
}

TEST_P(TBitmapBadSize, IsRefusedAndChangesNothing)
{
    const TBadSize Size = GetParam();
    TBitmap Bitmap;
    Bitmap.SetSize(2, 1);
    Bitmap.Canvas()->SetPixels(1, 0, 0x123456);
    int Changes = 0;
    Bitmap.OnChange = [&] { ++Changes; };
    ExpectOutOfResources([&] { Bitmap.SetSize(Size.Width, Size.Height); });
    ExpectOutOfResources([&] { Bitmap.SetPixelData(Size.Width, Size.Height, {}, {}); });
    EXPECT_EQ(Bitmap.Width(), 2);
    EXPECT_EQ(Bitmap.Height(), 1);
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { clWhite, 0x123456 }));
    EXPECT_EQ(Changes, 0);
}

// 8193 x 8192 is the smallest step beyond kMaxBitmapPixels; the largest 16-bit size is far beyond.
INSTANTIATE_TEST_SUITE_P(Sizes, TBitmapBadSize,
    testing::Values(TBadSize { -1, 1 }, TBadSize { 1, -1 }, TBadSize { -32768, -32768 },
        TBadSize { 8193, 8192 }, TBadSize { 32767, 32767 }));

void AppendLe(std::vector<std::uint8_t>& Bytes, std::uint32_t Value, int Size)
{
    for (int Index = 0; Index < Size; ++Index)
        Bytes.push_back(static_cast<std::uint8_t>(Value >> (8 * Index)));
}

// A 2 x 1 BMP of 24 bits per pixel: red 1 green 2 blue 3, then red 4 green 5 blue 6.
std::vector<std::uint8_t> TwoPixelBmp()
{
    std::vector<std::uint8_t> Bytes = { 'B', 'M' };
    AppendLe(Bytes, 62, 4); // File size.
    AppendLe(Bytes, 0, 4); // Reserved.
    AppendLe(Bytes, 54, 4); // Offset of the pixels.
    AppendLe(Bytes, 40, 4); // Info header size.
    AppendLe(Bytes, 2, 4); // Width.
    AppendLe(Bytes, 1, 4); // Height, bottom-up.
    AppendLe(Bytes, 1, 2); // Planes.
    AppendLe(Bytes, 24, 2); // Bits per pixel.
    AppendLe(Bytes, 0, 4); // No compression.
    AppendLe(Bytes, 8, 4); // Size of the pixels.
    AppendLe(Bytes, 0, 4); // Horizontal resolution.
    AppendLe(Bytes, 0, 4); // Vertical resolution.
    AppendLe(Bytes, 0, 4); // Colours used.
    AppendLe(Bytes, 0, 4); // Important colours.
    for (std::uint8_t Byte : { 3, 2, 1, 6, 5, 4, 0, 0 }) // Blue, green, red twice; padding.
        Bytes.push_back(Byte);
    return Bytes;
}

struct TStoredImageCase {
    const char* Name;
    std::function<void(TBitmap&)> Action;
    bool Kept;
};

void PrintTo(const TStoredImageCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TBitmapStoredImage : public testing::TestWithParam<TStoredImageCase> { };

TEST_P(TBitmapStoredImage, GoesWithTheFirstPixelChange)
{
    const auto Bytes = TwoPixelBmp();
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(Bytes);
    ASSERT_NE(Bitmap.StoredImage(), nullptr);
    ASSERT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x030201, 0x060504 }));
    TBitmap Copy;
    Copy.Assign(Bitmap);

    GetParam().Action(Bitmap);
    if (GetParam().Kept) {
        ASSERT_NE(Bitmap.StoredImage(), nullptr);
        EXPECT_EQ(*Bitmap.StoredImage(), Bytes);
    } else {
        EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    }
    // The copy carries the image it was given, whatever happens to the original.
    ASSERT_NE(Copy.StoredImage(), nullptr);
    EXPECT_EQ(*Copy.StoredImage(), Bytes);
}

INSTANTIATE_TEST_SUITE_P(Actions, TBitmapStoredImage,
    testing::Values(TStoredImageCase { "SetPixels",
                        [](TBitmap& B) { B.Canvas()->SetPixels(0, 0, clWhite); }, false },
        TStoredImageCase { "SetPixelsSameColor",
            [](TBitmap& B) { B.Canvas()->SetPixels(0, 0, 0x030201); }, false },
        TStoredImageCase { "SetSize", [](TBitmap& B) { B.SetSize(3, 1); }, false },
        TStoredImageCase {
            "SetPixelData", [](TBitmap& B) { B.SetPixelData(1, 1, { 0 }, {}); }, false },
        TStoredImageCase { "ReadPixels", [](TBitmap& B) { B.Canvas()->Pixels(1, 0); }, true },
        TStoredImageCase {
            "PixelOutside", [](TBitmap& B) { B.Canvas()->SetPixels(2, 0, clBlack); }, true },
        TStoredImageCase { "SameSize", [](TBitmap& B) { B.SetSize(2, 1); }, true }),
    [](const auto& Info) { return Info.param.Name; });

struct TChangeCase {
    const char* Name;
    std::function<void(TBitmap&)> Action;
    int Changes;
};

void PrintTo(const TChangeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TBitmapOnChange : public testing::TestWithParam<TChangeCase> { };

TEST_P(TBitmapOnChange, RunsOncePerChange)
{
    TBitmap Bitmap;
    Bitmap.SetSize(2, 2);
    int Changes = 0;
    Bitmap.OnChange = [&] { ++Changes; };
    GetParam().Action(Bitmap);
    EXPECT_EQ(Changes, GetParam().Changes);
}

INSTANTIATE_TEST_SUITE_P(Actions, TBitmapOnChange,
    testing::Values(TChangeCase { "SetSize", [](TBitmap& B) { B.SetSize(3, 3); }, 1 },
        TChangeCase { "SetWidth", [](TBitmap& B) { B.SetWidth(1); }, 1 },
        TChangeCase { "SetHeight", [](TBitmap& B) { B.SetHeight(1); }, 1 },
        TChangeCase { "SameSize", [](TBitmap& B) { B.SetSize(2, 2); }, 0 },
        TChangeCase { "SetPixels", [](TBitmap& B) { B.Canvas()->SetPixels(1, 1, clBlack); }, 1 },
        TChangeCase { "PixelOutside", [](TBitmap& B) { B.Canvas()->SetPixels(2, 0, clBlack); }, 0 },
        TChangeCase { "SetPixelData", [](TBitmap& B) { B.SetPixelData(1, 1, { 0 }, {}); }, 1 },
        TChangeCase { "Assign",
            [](TBitmap& B) {
                TBitmap Other;
                B.Assign(Other);
            },
            1 }),
    [](const auto& Info) { return Info.param.Name; });

}
