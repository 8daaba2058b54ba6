/*
 * Checks how bitmaps travel to and from the desktop clipboard. Each test fills the clipboard,
 * either through Clipboard()->Assign or directly through Qt's QClipboard, then pastes with
 * TBitmap::Assign or asks which formats are on offer. Going through Qt on one side lets a test see
 * what the platform's own calls would hide, such as leftover text or an alpha channel. The
 * clipboard is shared state, so the fixture resets it around every test.
 */
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "platform/window/Application.h"
#include "platform/window/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {

// Every pixel of a bitmap, top row first.
std::vector<std::uint32_t> PixelsOf(const TBitmap& Bitmap)
{
    std::vector<std::uint32_t> Pixels;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        Pixels.insert(Pixels.end(), Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + Bitmap.Width());
    return Pixels;
}

bool ClipboardHasText()
{
    // Qt may return a null pointer here, which counts as no text.
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    return Data && Data->hasText();
}

class ClipboardTest : public ::testing::Test {
protected:
    // The text is a marker: a copy that truly replaces the clipboard makes it vanish, while a
    // failed paste must leave it there.
    void SetUp() override { QGuiApplication::clipboard()->setText(QStringLiteral("words")); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

struct TRoundTripCase {
    const char* Name;
    std::vector<std::uint32_t> Pixels;
    std::vector<TColor> Palette;
    // The palette travels only when every pixel is in it.
    bool Indexed;
};

TEST_F(ClipboardTest, CopyThenPasteKeepsSizeAndPixels)
{
    const std::uint32_t Red = RGB(255, 0, 0);
    const std::uint32_t Teal = RGB(0, 128, 128);
    const std::uint32_t Odd = RGB(1, 2, 3);
    // Each case lists six pixels for a 3 x 2 bitmap. The last two share a palette and differ only
    // in the third pixel: Odd is not in the palette, and that single pixel is enough to keep
    // CF_PALETTE off the clipboard.
    const TRoundTripCase Cases[] = {
        { "no palette", { Red, Teal, Odd, Teal, Red, Odd }, {}, false },
        { "every pixel in the palette", { Red, Teal, Teal, Teal, Red, Red },
            { TColor(Teal), TColor(Red) }, true },
        { "a pixel outside the palette", { Red, Teal, Odd, Teal, Red, Red },
            { TColor(Teal), TColor(Red) }, false },
    };
    for (const TRoundTripCase& Case : Cases) {
        TBitmap Copied;
        Copied.SetPixelData(3, 2, { Case.Pixels.begin(), Case.Pixels.end() }, Case.Palette);
        Clipboard()->Assign(Copied);
        EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP)) << Case.Name;
        EXPECT_EQ(Clipboard()->HasFormat(CF_PALETTE), Case.Indexed) << Case.Name;
        EXPECT_FALSE(ClipboardHasText()) << Case.Name;

        TBitmap Pasted;
        Pasted.Assign(*Clipboard());
        EXPECT_EQ(Pasted.Width(), 3) << Case.Name;
        EXPECT_EQ(Pasted.Height(), 2) << Case.Name;
        EXPECT_EQ(PixelsOf(Pasted), Case.Pixels) << Case.Name;
        // Without CF_PALETTE the pasted palette must be empty, even in the last case, where the
        // copied bitmap was given one.
        EXPECT_EQ(Pasted.Palette(), Case.Indexed ? Case.Palette : std::vector<TColor>())
            << Case.Name;
        EXPECT_EQ(Pasted.StoredImage(), nullptr) << Case.Name;
        // A paste leaves the clipboard as it was.
        EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP)) << Case.Name;
    }
}

TEST_F(ClipboardTest, TextOnlyIsNoBitmapAndPasteLeavesThePicture)
{
    EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
    EXPECT_FALSE(Clipboard()->HasFormat(CF_PALETTE));
    TBitmap Picture;
    Picture.SetPixelData(2, 1, { RGB(9, 8, 7), RGB(6, 5, 4) }, {});
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared as well.
    try {
        Picture.Assign(*Clipboard());
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& E) {
        EXPECT_STREQ(E.what(), "Unsupported clipboard format");
    }
    // A failed paste must not touch the target, so the 2 x 1 picture set before it is still whole.
    EXPECT_EQ(Picture.Width(), 2);
    EXPECT_EQ(PixelsOf(Picture), (std::vector<std::uint32_t> { RGB(9, 8, 7), RGB(6, 5, 4) }));
    EXPECT_TRUE(ClipboardHasText());
}

TEST_F(ClipboardTest, EmptyPictureEmptiesTheClipboard)
{
    // A bitmap that was never given pixels has no size; copying it still drops the old text
    // instead of leaving it to be pasted later.
    TBitmap Empty;
    Clipboard()->Assign(Empty);
    EXPECT_FALSE(ClipboardHasText());
    EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
}

// Transparent parts show as they would on a white page, and Copy hands that on.
TEST_F(ClipboardTest, TransparencyIsLaidOverWhite)
{
    // ARGB32 is not premultiplied, so the fully transparent pixel keeps its hidden 10, 20, 30,
    // which must not show through the white.
    QImage Direct(3, 1, QImage::Format_ARGB32);
    Direct.setPixel(0, 0, qRgba(10, 20, 30, 0));
    Direct.setPixel(1, 0, qRgba(40, 50, 60, 128));
    Direct.setPixel(2, 0, qRgba(70, 80, 90, 255));
    // The same three colours, with the alpha held in the colour table: pixel X uses entry X.
    QImage Indexed(3, 1, QImage::Format_Indexed8);
    Indexed.setColorTable({ qRgba(10, 20, 30, 0), qRgba(40, 50, 60, 128), qRgba(70, 80, 90, 255) });
    for (int X = 0; X < 3; ++X)
        Indexed.setPixel(X, 0, X);
    // 40 x 128 / 255 + 255 x 127 / 255, rounded, and so on.
    const std::vector<std::uint32_t> Expected
        = { RGB(255, 255, 255), RGB(147, 152, 157), RGB(70, 80, 90) };
    for (const QImage& Image : { Direct, Indexed }) {
        SCOPED_TRACE(Image.format());
        QGuiApplication::clipboard()->setImage(Image);
        TBitmap Pasted;
        Pasted.Assign(*Clipboard());
        EXPECT_EQ(PixelsOf(Pasted), Expected);

        Clipboard()->Assign(Pasted);
        const QImage Copied = QGuiApplication::clipboard()->image();
        ASSERT_EQ(Copied.width(), 3);
        // The first pixel went in with alpha 0 and comes back out as opaque white.
        EXPECT_EQ(Copied.pixel(0, 0), qRgba(255, 255, 255, 255));
    }
}

// An image beyond the one limit of every picture is refused with the text that states it; the
// widest image there may be is pasted.
TEST_F(ClipboardTest, ImageLargerThanABitmapCanBeIsRefused)
{
    // The first size is one pixel too wide. The second has sides far below 32767, so it tests the
    // area: 8192 x 8193 is 67,117,056 pixels, one row more than 8192 x 8192. At four bytes a pixel
    // that image takes about 268 MB.
    const struct {
        int Width;
        int Height;
    } Refused[] = { { 32768, 1 }, { 8192, 8193 } };
    for (const auto& Size : Refused) {
        SCOPED_TRACE(testing::Message() << Size.Width << " x " << Size.Height);
        QImage Image(Size.Width, Size.Height, QImage::Format_RGB32);
        Image.fill(Qt::white);
        QGuiApplication::clipboard()->setImage(Image);
        TBitmap Picture;
        try {
            Picture.Assign(*Clipboard());
            ADD_FAILURE() << "pasted";
        } catch (const EPictureTooLarge& Error) {
            EXPECT_EQ(Error.what(), messages::kPictureTooLarge);
        }
        EXPECT_EQ(Picture.Width(), 0);
    }
    // One pixel narrower than the refused 32768, which pins the width limit from both sides.
    QImage Widest(32767, 1, QImage::Format_RGB32);
    Widest.fill(Qt::white);
    QGuiApplication::clipboard()->setImage(Widest);
    TBitmap Picture;
    Picture.Assign(*Clipboard());
    EXPECT_EQ(Picture.Width(), 32767);
}

}
