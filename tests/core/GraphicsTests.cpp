/*
 * Checks the bitmap and picture classes and the conversion of colours to RGB through their visible
 * results: sizes, pixels, palette, stored image bytes and calls of OnChange. PixelsOf flattens a
 * bitmap into a list, which most pixel checks compare with literal colours. The parameterised
 * suites share one pattern: a table of named cases, each holding a size or an action, and one test
 * body that prepares a bitmap, applies the case and checks what must hold afterwards. Bitmaps
 * built by LoadFromBytes carry a stored image and decode rows on demand, while those built by
 * SetPixelData have no stored image. The system colour resolver is global state, so its fixture
 * sets it before each test and clears it after.
 */
#include "base/Exceptions.h"
#include "platform/core/Graphics.h"
#include "tests/support/BmpFile.h"
#include "tests/support/Pictures.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace platform;

// Every pixel of Bitmap, top row first.
std::vector<TColor> PixelsOf(const TBitmap& Bitmap)
{
    // Goes through ScanLine row by row, so on a loaded bitmap this also forces every row to be
    // decoded. A bitmap without pixels gives an empty list.
    std::vector<TColor> Pixels;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X)
            Pixels.push_back(static_cast<TColor>(Bitmap.ScanLine(Y)[X]));
    return Pixels;
}

TEST(TBitmap, NewBitmapIsEmpty)
{
    TBitmap Bitmap;
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    EXPECT_TRUE(Bitmap.Palette().empty());
}

TEST(TBitmap, SetPixelDataReplacesEverything)
{
    TBitmap Bitmap;
    // The first content is larger than the second, 25 white pixels against 2, so anything left
    // over from it would show in the size or the pixel list.
    Bitmap.SetPixelData(5, 5, TPixels(25, 0xFFFFFF), {});
    Bitmap.SetPixelData(2, 1, { 0x112233, 0xFF445566 }, { 0x112233, 0x445566, clBlack });
    EXPECT_EQ(Bitmap.Width(), 2);
    EXPECT_EQ(Bitmap.Height(), 1);
    // Bits 24-31 are dropped: pixels read back as RGB colours.
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x112233, 0x445566 }));
    // The palette comes back as it was given: clBlack stays although no pixel uses it.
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
        // Face is captured by value because the resolver is called long after Install has
        // returned.
        SetSystemColorResolver([Face](int Index) -> std::int32_t {
            if (Index == SystemColorIndex(clBtnFace))
                return Face;
            if (Index == SystemColorIndex(clWindow))
                return 0xFFFFFF;
            // A negative result means that the colour is unknown, which ColorToRGB turns into
            // black.
            return -1;
        });
    }

    TBitmap Bitmap;
};

TEST_F(TSystemColors, ColorIsTheRgbValueOfTheMoment)
{
    struct TCase {
        TColor Color;
        std::uint32_t Rgb;
    };
    // System colours go through the resolver, others only lose their top byte. As 32 bits, -1000
    // is 0xFFFFFC18, so mere masking would give 0xFFFC18; the expected 0 shows that it is not
    // treated as a plain RGB value.
    const TCase Cases[] = {
        { clBtnFace, 0xC0C0C0 },
        { clWindow, 0xFFFFFF },
        { clWindowText, 0 }, // The resolver does not know it.
        { -1000, 0 },
        { static_cast<TColor>(0x7F123456), 0x123456 }, // Bits 24-31 are dropped.
        { 0x01ABCDEF, 0xABCDEF },
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ColorToRGB(Case.Color), Case.Rgb) << Case.Color;
    // The same constant must now give the new face colour, so a result may not be cached across a
    // change of resolver.
    Install(0x808080);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0x808080u);
}

TEST_F(TSystemColors, WithoutResolverEverySystemColorIsBlack)
{
    SetSystemColorResolver({});
    EXPECT_EQ(ColorToRGB(clBtnFace), 0u);
    EXPECT_EQ(ColorToRGB(clWindow), 0u);
}

TEST(TBitmap, AssignMakesAnIndependentCopy)
{
    TBitmap Source;
    Source.SetPixelData(2, 2, { 1, 2, 3, 4 }, { 1, 2, 3, 4 });
    TBitmap Copy;
    Copy.SetPixelData(7, 7, TPixels(49, 0), {});
    Copy.Assign(Source);
    EXPECT_EQ(Copy.Width(), 2);
    EXPECT_EQ(Copy.Height(), 2);
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 4 }));
    EXPECT_EQ(Copy.Palette(), Source.Palette());
    // Equal pixels at different addresses: the copy owns its own rows.
    EXPECT_NE(Copy.ScanLine(0), Source.ScanLine(0));

    // Changes the first pixel from 1 to 9 and empties the palette. If the two bitmaps shared
    // either, the copy would show it.
    Source.SetPixelData(2, 2, { 9, 2, 3, 4 }, {});
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 4 }));
    EXPECT_EQ(Copy.Palette(), (std::vector<TColor> { 1, 2, 3, 4 }));

    // Self-assignment must keep the content; releasing the old pixels before reading the source
    // would lose them here.
    Copy.Assign(Copy);
    EXPECT_EQ(PixelsOf(Copy), (std::vector<TColor> { 1, 2, 3, 4 }));
}

TEST(TBitmap, AssignFromATemporaryTakesItsPixelsWithoutACopy)
{
    TBitmap Source;
    Source.SetPixelData(2, 2, { 1, 2, 3, 4 }, { 5, 6 });
    // Remembers where the pixels lie before the move. Finding the same address in Target
    // afterwards proves that the buffer changed hands and was not copied.
    const std::uint32_t* Storage = Source.ScanLine(0);
    int SourceChanges = 0;
    int TargetChanges = 0;
    Source.OnChange = [&] { ++SourceChanges; };
    TBitmap Target;
    Target.SetPixelData(7, 7, TPixels(49, 0), {});
    // Installed after the target's first SetPixelData, so only the Assign below is counted.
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
    // The emptied source reports its own change once, through its own handler, which stays with
    // it.
    EXPECT_EQ(SourceChanges, 1);

    // A stored image goes along with the pixels.
    TBitmap Loaded;
    Loaded.LoadFromBytes(support::TBmpFile { .Pixels = { 3, 2, 1, 0 } }.Build());
    const TBytes* Stored = Loaded.StoredImage();
    ASSERT_NE(Stored, nullptr);
    Target.Assign(std::move(Loaded));
    // Compares addresses, not content: the stored bytes must be handed over as they are, without a
    // second copy.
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
    // The picture passes the change of its bitmap on to its own handler, once per Assign.
    EXPECT_EQ(Changes, 1);
}

struct TBadSize {
    std::int16_t Width;
    std::int16_t Height;
};

class TBitmapBadSize : public testing::TestWithParam<TBadSize> { };

// Passes only if Attempt throws EOutOfResources with exactly this message. An exception of another
// type is not caught here and fails the test in googletest.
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
    Bitmap.SetPixelData(2, 1, { 0xFFFFFF, 0x123456 }, {});
    int Changes = 0;
    Bitmap.OnChange = [&] { ++Changes; };
    // The pixel list stays empty: a full one for 32767 x 32767 would need about 4 GiB at 4 bytes a
    // pixel.
    ExpectOutOfResources([&] { Bitmap.SetPixelData(Size.Width, Size.Height, {}, {}); });
    EXPECT_EQ(Bitmap.Width(), 2);
    EXPECT_EQ(Bitmap.Height(), 1);
    // A refused size must leave the old pixels in place and must not call OnChange, so the check
    // has to come before any member is changed.
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { clWhite, 0x123456 }));
    EXPECT_EQ(Changes, 0);
}

// 8193 x 8192, 8192 x 8193 and 32767 x 2049 are the smallest steps beyond formats::kMaxPixels;
// the largest 16-bit size is far beyond.
INSTANTIATE_TEST_SUITE_P(Sizes, TBitmapBadSize,
    testing::Values(TBadSize { -1, 1 }, TBadSize { 1, -1 }, TBadSize { -32768, -32768 },
        TBadSize { 8193, 8192 }, TBadSize { 8192, 8193 }, TBadSize { kMaxBitmapSide, 2049 },
        TBadSize { kMaxBitmapSide, kMaxBitmapSide }));

// Exactly the largest pictures are made.
TEST(TBitmap, TakesTheLargestPictures)
{
    // 8192 x 8192 is 67108864 pixels and 32767 x 2048 is 67106816; both are accepted. One more
    // column on the first gives 67117056, which the suite above expects to be refused.
    for (const TBadSize Size : { TBadSize { 8192, 8192 }, TBadSize { kMaxBitmapSide, 2048 } }) {
        SCOPED_TRACE(testing::Message() << Size.Width << " x " << Size.Height);
        TBitmap Bitmap;
        Bitmap.SetPixelData(
            Size.Width, Size.Height, TPixels(std::size_t(Size.Width) * Size.Height, 0x123456), {});
        EXPECT_EQ(Bitmap.Width(), Size.Width);
        EXPECT_EQ(Bitmap.Height(), Size.Height);
        // The last pixel of the last row shows that the whole buffer is reachable at this size.
        EXPECT_EQ(Bitmap.ScanLine(Size.Height - 1)[Size.Width - 1], 0x123456u);
    }
}

// A 2 x 1 BMP of 24 bits per pixel: red 1 green 2 blue 3, then red 4 green 5 blue 6.
std::vector<std::uint8_t> TwoPixelBmp()
{
    // Blue, green, red twice; padding.
    return support::TBmpFile { .Width = 2, .Pixels = { 3, 2, 1, 6, 5, 4, 0, 0 } }.Build();
}

// A loaded picture decodes its rows when they are first read; whatever happens to it after a
// first read, every pixel comes out as stored.
struct TPartlyReadCase {
    // Also becomes part of the googletest name, so it must be unique in its suite and hold only
    // letters and digits.
    const char* Name;
    // Gets the picture loaded with row 0 of its 3 rows read, and gives the bitmap to check.
    std::function<const TBitmap&(TBitmap& Loaded, TBitmap& Other)> Action;
};

// Found by googletest through argument-dependent lookup; failures then show the case's name.
void PrintTo(const TPartlyReadCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TBitmapPartlyRead : public testing::TestWithParam<TPartlyReadCase> { };

TEST_P(TBitmapPartlyRead, GivesEveryPixel)
{
    // 1 x 3, 24 bits per pixel, bottom row first: blue, green, red and padding.
    const auto Bytes = support::TBmpFile {
        .Height = 3, .Pixels = { 3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0 }
    }.Build();
    TBitmap Loaded;
    Loaded.LoadFromBytes(Bytes);
    // The top row is the last one in the file, so 9, 8, 7 in blue, green, red order reads as
    // 0x090807. After this, rows 1 and 2 have not been asked for yet.
    ASSERT_EQ(Loaded.ScanLine(0)[0], 0x090807u);
    TBitmap Other;
    const TBitmap& Result = GetParam().Action(Loaded, Other);
    EXPECT_EQ(PixelsOf(Result), (std::vector<TColor> { 0x090807, 0x060504, 0x030201 }));
    // The rows follow each other in memory, as drawing takes them.
    EXPECT_EQ(Result.ScanLines(3)[2], 0x030201u);
    ASSERT_NE(Result.StoredImage(), nullptr);
    EXPECT_EQ(*Result.StoredImage(), Bytes);
}

INSTANTIATE_TEST_SUITE_P(Actions, TBitmapPartlyRead,
    testing::Values(TPartlyReadCase { "LastRowReadNext",
                        [](TBitmap& Loaded, TBitmap&) -> const TBitmap& {
                            // Jumps over row 1, which must still come out right when PixelsOf
                            // reads it later.
                            EXPECT_EQ(Loaded.ScanLine(2)[0], 0x030201u);
                            return Loaded;
                        } },
        TPartlyReadCase { "Copied",
            [](TBitmap& Loaded, TBitmap& Other) -> const TBitmap& {
                Other.Assign(Loaded);
                return Other;
            } },
        TPartlyReadCase { "CopiedThenOriginalReplaced",
            [](TBitmap& Loaded, TBitmap& Other) -> const TBitmap& {
                Other.Assign(Loaded);
                // The copy was made with rows still undecoded, so it must be able to decode them
                // after the original has dropped its image.
                Loaded.SetPixelData(1, 1, { 0x111111 }, {});
                return Other;
            } },
        TPartlyReadCase { "OriginalReadAfterCopy",
            [](TBitmap& Loaded, TBitmap& Other) -> const TBitmap& {
                Other.Assign(Loaded);
                // Decodes every row of the copy first; the original must still be able to decode
                // its own.
                EXPECT_EQ(PixelsOf(Other).size(), 3u);
                return Loaded;
            } },
        TPartlyReadCase { "Moved",
            [](TBitmap& Loaded, TBitmap& Other) -> const TBitmap& {
                Other.Assign(std::move(Loaded));
                return Other;
            } }),
    [](const testing::TestParamInfo<TPartlyReadCase>& Info) { return Info.param.Name; });

TEST(TBitmap, NewPixelsAfterAPartReadAreNotOverwrittenByTheLoadedRows)
{
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(
        support::TBmpFile { .Height = 2, .Pixels = { 3, 2, 1, 0, 6, 5, 4, 0 } }.Build());
    ASSERT_EQ(Bitmap.ScanLine(0)[0], 0x060504u);
    // Has the same 1 x 2 size as the loaded picture, so a late decode of row 1 would fit and put
    // 0x030201 over 0x222222.
    Bitmap.SetPixelData(1, 2, { 0x111111, 0x222222 }, {});
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<TColor> { 0x111111, 0x222222 }));
    // Saved from the new pixels, as no stored image is left.
    EXPECT_EQ(support::SavedBmp(Bitmap),
        (support::TBmpFile { .Height = 2, .Pixels = { 0x22, 0x22, 0x22, 0, 0x11, 0x11, 0x11, 0 } }
                .Build()));
}

struct TStoredImageCase {
    const char* Name;
    std::function<void(TBitmap&)> Action;
    // Whether the stored image must survive the action, byte for byte.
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
    // Taken before the action, so the checks at the end show that the original's change does not
    // reach it.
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
    testing::Values(TStoredImageCase { "SetPixelData",
                        [](TBitmap& B) {
                            // These are the very pixels the bitmap already has. The image is
                            // dropped all the same, as setting pixels counts and not whether they
                            // differ.
                            B.SetPixelData(2, 1, { 0x030201, 0x060504 }, {});
                        },
                        false },
        TStoredImageCase {
            "ReadPixels", [](TBitmap& B) { EXPECT_EQ(B.ScanLine(0)[1], 0x060504u); }, true },
        TStoredImageCase { "SaveToFile", [](TBitmap& B) { B.SaveToFile("/dev/null"); }, true }),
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
    Bitmap.SetPixelData(2, 2, { 1, 2, 3, 4 }, {});
    int Changes = 0;
    // Set after the first SetPixelData, so the count covers only the case's action.
    Bitmap.OnChange = [&] { ++Changes; };
    GetParam().Action(Bitmap);
    EXPECT_EQ(Changes, GetParam().Changes);
}

INSTANTIATE_TEST_SUITE_P(Actions, TBitmapOnChange,
    testing::Values(
        TChangeCase { "SetPixelData", [](TBitmap& B) { B.SetPixelData(1, 1, { 0 }, {}); }, 1 },
        TChangeCase { "Assign",
            [](TBitmap& B) {
                // Assigning an empty bitmap is a change like any other.
                TBitmap Other;
                B.Assign(Other);
            },
            1 },
        TChangeCase { "LoadFromBytes", [](TBitmap& B) { B.LoadFromBytes(TwoPixelBmp()); }, 1 }),
    [](const auto& Info) { return Info.param.Name; });

}
