#include "platform/core/Graphics.h"
#include "tests/support/Pictures.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Qt's own BMP reader, as another program on the desktop, reads the transparency of a picture
// saved with alpha.
TEST(BmpPeers, QtReadsTheTransparencyOfASaveWithAlpha)
{
    // 3 x 2, odd width: a transparent corner, a half-transparent pixel, the rest opaque.
    constexpr int kWidth = 3;
    constexpr int kHeight = 2;
    const platform::TPixels Pixels {
        0x00FFFFFF, 0xFF0000FF, 0xFF00FF00, // transparent white, red, green
        0xFFFF0000, 0x80102030, 0xFF808080, // blue, half-transparent, grey
    };
    platform::TBitmap Bitmap;
    Bitmap.SetPixelData(kWidth, kHeight, Pixels, {}, true);
    const std::vector<std::uint8_t> File = support::SavedBmp(Bitmap, true);
    const QImage Image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(File.data()), qsizetype(File.size())), "BMP");
    ASSERT_FALSE(Image.isNull());
    ASSERT_EQ(Image.width(), kWidth);
    ASSERT_EQ(Image.height(), kHeight);
    EXPECT_TRUE(Image.hasAlphaChannel());
    for (int Y = 0; Y < kHeight; ++Y) {
        for (int X = 0; X < kWidth; ++X) {
            const std::uint32_t Pixel = Pixels[std::size_t(Y) * kWidth + X];
            const QColor Color = Image.pixelColor(X, Y);
            EXPECT_EQ(Color.alpha(), platform::AlphaOf(Pixel)) << X << ", " << Y;
            if (platform::AlphaOf(Pixel) == 255) {
                EXPECT_EQ(Color.red(), platform::RedOf(Pixel)) << X << ", " << Y;
                EXPECT_EQ(Color.green(), platform::GreenOf(Pixel)) << X << ", " << Y;
                EXPECT_EQ(Color.blue(), platform::BlueOf(Pixel)) << X << ", " << Y;
            }
        }
    }
}

}
