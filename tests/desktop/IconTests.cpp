#include "desktop/IconBackground.h"
#include "platform/core/Graphics.h"

#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes Bitmap a small picture drawn in letters, one string a row: K black, T teal, W white.
void Draw(platform::TBitmap& Bitmap, const std::vector<std::string>& Rows)
{
    platform::TPixels Pixels;
    for (const std::string& Row : Rows)
        for (char Letter : Row)
            switch (Letter) {
            case 'K':
                Pixels.push_back(platform::RGB(0, 0, 0));
                break;
            case 'T':
                Pixels.push_back(platform::RGB(0, 128, 128));
                break;
            default:
                Pixels.push_back(platform::RGB(255, 255, 255));
            }
    Bitmap.SetPixelData(
        std::int16_t(Rows[0].size()), std::int16_t(Rows.size()), std::move(Pixels), {});
}

// The background flags drawn as the picture is: '.' background, '#' drawing.
std::vector<std::string> Marked(const std::vector<bool>& Background, int Width)
{
    std::vector<std::string> Rows;
    for (std::size_t At = 0; At < Background.size(); ++At) {
        if (At % Width == 0)
            Rows.emplace_back();
        Rows.back() += Background[At] ? '.' : '#';
    }
    return Rows;
}

struct TBackgroundCase {
    const char* Name;
    std::vector<std::string> Picture;
    std::vector<std::string> Background;
};

// The background is the corner's colour reached from the edge, through pixels beside, above or
// below one another; the same colour that the drawing encloses is drawing.
TEST(IconBackgroundTest, IsTheCornerColourReachedFromTheEdge)
{
    const TBackgroundCase Cases[] = {
        // A ring of the corner colour around the drawing, and the same colour in its middle.
        { "enclosed colour stays", { "KKKKK", "KTTTK", "KTKTK", "KTTTK", "KKKKK" },
            { ".....", ".###.", ".###.", ".###.", "....." } },
        // A gap in the drawing lets the background in to the middle.
        { "gap lets it in", { "KKKKK", "KTTTK", "KTKKK", "KTTTK", "KKKKK" },
            { ".....", ".###.", ".#...", ".###.", "....." } },
        // Touching the background at a corner only is no way in.
        { "diagonal is no way in", { "KKKKK", "KKTTK", "KTKTK", "KTTTK", "KKKKK" },
            { ".....", "..##.", ".###.", ".###.", "....." } },
        // Background on some edges only, the drawing reaching the others.
        { "drawing to the edge", { "KKKK", "KTTT", "KTWT", "KTTT" },
            { "....", ".###", ".###", ".###" } },
        // The corner's colour elsewhere only where the drawing surrounds it: only the corner is
        // background.
        { "lone corner", { "WTT", "TWT", "TTT" }, { ".##", "###", "###" } },
        // A picture of one colour is all background.
        { "one colour", { "TT", "TT" }, { "..", ".." } },
    };
    for (const TBackgroundCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        platform::TBitmap Picture;
        Draw(Picture, Case.Picture);
        EXPECT_EQ(Marked(desktop::BackgroundOf(Picture), Picture.Width()), Case.Background);
    }
}

// Every size of the desktop's icon is the 32 x 32 icon with each pixel repeated: no blur, no
// shift, no colour that is not in the original. Its background is transparent at every size,
// its drawing opaque.
TEST(IconTest, EverySizeRepeatsTheOriginalsPixelsOnATransparentBackground)
{
    platform::TBitmap Original;
    Original.LoadFromFile(BITLOOM_ICON_SOURCE);
    ASSERT_EQ(Original.Width(), 32);
    ASSERT_EQ(Original.Height(), 32);
    const std::vector<bool> Background = desktop::BackgroundOf(Original);
    const std::uint32_t Corner = Original.ScanLine(0)[0];
    for (int Size : { 32, 64, 96, 128, 256, 512 }) {
        SCOPED_TRACE(Size);
        const fs::path File = fs::path(BITLOOM_ICONS)
            / (std::to_string(Size) + "x" + std::to_string(Size)) / "apps" / "Bitloom.png";
        QImage Icon(QString::fromStdString(File.string()), "PNG");
        ASSERT_FALSE(Icon.isNull()) << File;
        ASSERT_EQ(Icon.width(), Size);
        ASSERT_EQ(Icon.height(), Size);
        ASSERT_TRUE(Icon.hasAlphaChannel());
        for (const auto& [X, Y] :
            { std::pair { 0, 0 }, { Size - 1, 0 }, { 0, Size - 1 }, { Size - 1, Size - 1 } })
            EXPECT_EQ(qAlpha(Icon.pixel(X, Y)), 0) << "corner " << X << ", " << Y;
        EXPECT_EQ(qAlpha(Icon.pixel(Size / 2, Size / 2)), 255) << "centre";
        const int Factor = Size / 32;
        int Wrong = 0;
        int Transparent = 0;
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X) {
                const std::uint32_t Want = Original.ScanLine(Y / Factor)[X / Factor];
                const QRgb Got = Icon.pixel(X, Y);
                if (Background[std::size_t(Y / Factor) * 32 + X / Factor]) {
                    // Only the corner's colour may be taken away, never the drawing.
                    if (qAlpha(Got) != 0 || Want != Corner)
                        ++Wrong;
                    ++Transparent;
                } else if (qRed(Got) != platform::RedOf(Want)
                    || qGreen(Got) != platform::GreenOf(Want)
                    || qBlue(Got) != platform::BlueOf(Want) || qAlpha(Got) != 255)
                    ++Wrong;
            }
        EXPECT_EQ(Wrong, 0);
        // Most of the icon is its drawing.
        EXPECT_LT(Transparent, Size * Size / 2);
    }
}

}
