/*
 * Compares the desktop's PNG icons, read through QImage, with the source bitmap, read through
 * TBitmap, pixel by pixel. Colours go through each library's own channel functions, so their pixel
 * layouts need not agree.
 */
#include "platform/core/Graphics.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every size of the desktop's icon is the 32 x 32 icon with each pixel repeated: no blur, no
// shift, no colour that is not in the original.
TEST(IconTest, EverySizeRepeatsTheOriginalsPixels)
{
    platform::TBitmap Original;
    Original.LoadFromFile(BITLOOM_ICON_SOURCE);
    ASSERT_EQ(Original.Width(), 32);
    ASSERT_EQ(Original.Height(), 32);
    for (int Size : { 32, 64, 96, 128, 256, 512 }) {
        SCOPED_TRACE(Size);
        const fs::path File = fs::path(BITLOOM_ICONS)
            / (std::to_string(Size) + "x" + std::to_string(Size)) / "apps" / "Bitloom.png";
        QImage Icon(QString::fromStdString(File.string()), "PNG");
        ASSERT_FALSE(Icon.isNull()) << File;
        ASSERT_EQ(Icon.width(), Size);
        ASSERT_EQ(Icon.height(), Size);
        const int Factor = Size / 32;
        // Counted rather than reported one by one: a bad 512 x 512 icon could otherwise print
        // 262144 failures.
        int Wrong = 0;
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X) {
                // Integer division maps each block of Factor x Factor pixels to one source pixel.
                // At size 96 the factor is 3, so columns 0 to 2 read source column 0 and column 95
                // reads 31.
                const std::uint32_t Want = Original.ScanLine(Y / Factor)[X / Factor];
                const QRgb Got = Icon.pixel(X, Y);
                if (qRed(Got) != platform::RedOf(Want) || qGreen(Got) != platform::GreenOf(Want)
                    || qBlue(Got) != platform::BlueOf(Want) || qAlpha(Got) != 255)
                    ++Wrong;
            }
        EXPECT_EQ(Wrong, 0);
    }
}

}
