#include "formats/Scale.h"
#include "platform/core/Graphics.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using formats::TSize;

namespace {

TEST(ThumbnailSizeTest, LongerSideBecomesSizeWithTheAspectKeptAndSmallPicturesStay)
{
    struct TCase {
        TSize Picture;
        int Size;
        TSize Thumbnail;
    };
    const TCase Cases[] = {
        { { 400, 100 }, 128, { 128, 32 } },
        { { 100, 400 }, 128, { 32, 128 } },
        // 85.33 and 85.76, rounded to the nearest.
        { { 300, 200 }, 128, { 128, 85 } },
        { { 300, 201 }, 128, { 128, 86 } },
        { { 1000, 999 }, 128, { 128, 128 } },
        // A side never vanishes.
        { { 3, 1000 }, 128, { 1, 128 } },
        { { 32767, 1 }, 256, { 256, 1 } },
        // Not enlarged.
        { { 16, 16 }, 128, { 16, 16 } },
        { { 128, 50 }, 128, { 128, 50 } },
        { { 1, 1 }, 1, { 1, 1 } },
        // One row or one column wider than the thumbnail, and the edges of the size itself.
        { { 200, 1 }, 64, { 64, 1 } },
        { { 1, 200 }, 64, { 1, 64 } },
        { { 65, 1 }, 64, { 64, 1 } },
        { { 64, 1 }, 64, { 64, 1 } },
        { { 65, 65 }, 64, { 64, 64 } },
        { { 64, 65 }, 64, { 63, 64 } },
        { { 2, 1 }, 1, { 1, 1 } },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(::testing::Message()
            << Case.Picture.Width << " x " << Case.Picture.Height << " to " << Case.Size);
        EXPECT_EQ(formats::ThumbnailSize(Case.Picture.Width, Case.Picture.Height, Case.Size),
            Case.Thumbnail);
    }
}

std::uint32_t Argb(std::uint32_t A, std::uint32_t R, std::uint32_t G, std::uint32_t B)
{
    return A << 24 | B << 16 | G << 8 | R;
}

std::vector<std::uint32_t> Scaled(
    int Width, int Height, std::vector<std::uint32_t> Pixels, bool WithAlpha, TSize To)
{
    platform::TBitmap Source, Dest;
    Source.SetPixelData(std::int16_t(Width), std::int16_t(Height),
        platform::TPixels(Pixels.begin(), Pixels.end()), {}, WithAlpha);
    formats::ScaleDown(Source, To, Dest);
    EXPECT_EQ(Dest.Width(), To.Width);
    EXPECT_EQ(Dest.Height(), To.Height);
    EXPECT_EQ(Dest.HasAlpha(), WithAlpha);
    return support::PixelsOf(Dest);
}

TEST(ScaleDownTest, EachPixelIsTheAlphaWeightedAverageOfTheAreaItCovers)
{
    const std::uint32_t Red = Argb(255, 255, 0, 0);
    const std::uint32_t Blue = Argb(255, 0, 0, 255);
    const std::uint32_t Clear = Argb(0, 255, 0, 0);
    // Halved: each new pixel the mean of a 2 x 2 block, rounded.
    EXPECT_EQ(Scaled(4, 2, { 0, 10, 100, 100, 1, 10, 101, 100 }, false, { 2, 1 }),
        (std::vector<std::uint32_t> { 5, 100 }));
    // Three columns into two: two thirds of one and one third of the next.
    EXPECT_EQ(
        Scaled(3, 1, { 0, 90, 255 }, false, { 2, 1 }), (std::vector<std::uint32_t> { 30, 200 }));
    // A transparent pixel adds no colour: blue stays blue, half covered.
    EXPECT_EQ(Scaled(2, 1, { Clear, Blue }, true, { 1, 1 }),
        (std::vector<std::uint32_t> { Argb(128, 0, 0, 255) }));
    EXPECT_EQ(Scaled(2, 2, { Clear, Clear, Clear, Clear }, true, { 1, 1 }),
        (std::vector<std::uint32_t> { 0 }));
    EXPECT_EQ(Scaled(2, 1, { Red, Blue }, true, { 1, 1 }),
        (std::vector<std::uint32_t> { Argb(255, 128, 0, 128) }));
}

// The same average worked out directly from the overlap of each old pixel's square with each
// new one's, on a grid fine enough for every edge to fall on it (Olds x News cells an axis).
std::vector<std::uint32_t> ReferenceScale(
    int Width, int Height, const std::vector<std::uint32_t>& Pixels, TSize To)
{
    std::vector<std::uint32_t> Result;
    auto Overlap = [](std::uint64_t Old, std::uint64_t Olds, std::uint64_t New,
                       std::uint64_t News) -> std::uint64_t {
        const std::uint64_t Begin = std::max(Old * News, New * Olds);
        const std::uint64_t End = std::min((Old + 1) * News, (New + 1) * Olds);
        return End > Begin ? End - Begin : 0;
    };
    auto Rounded = [](std::uint64_t Value, std::uint64_t By) {
        return static_cast<std::uint32_t>((2 * Value + By) / (2 * By));
    };
    for (int J = 0; J < To.Height; ++J) {
        for (int I = 0; I < To.Width; ++I) {
            std::uint64_t Alpha = 0, Area = 0, Sums[3] = {};
            for (int Y = 0; Y < Height; ++Y) {
                for (int X = 0; X < Width; ++X) {
                    const std::uint64_t W
                        = Overlap(X, Width, I, To.Width) * Overlap(Y, Height, J, To.Height);
                    const std::uint32_t P = Pixels[std::size_t(Y) * Width + X];
                    const std::uint64_t A = P >> 24;
                    Area += W;
                    Alpha += W * A;
                    for (int C = 0; C < 3; ++C)
                        Sums[C] += W * A * (P >> (8 * C) & 0xFF);
                }
            }
            std::uint32_t Pixel = 0;
            if (Alpha > 0) {
                for (int C = 0; C < 3; ++C)
                    Pixel |= Rounded(Sums[C], Alpha) << (8 * C);
                Pixel |= Rounded(Alpha, Area) << 24;
            }
            Result.push_back(Pixel);
        }
    }
    return Result;
}

TEST(ScaleDownTest, AgreesWithTheAreaAverageForAnyFactor)
{
    const struct {
        int Width, Height;
        TSize To;
    } Cases[] = {
        { 7, 5, { 3, 2 } },
        { 10, 10, { 3, 3 } },
        { 9, 4, { 9, 1 } },
        { 13, 17, { 5, 17 } },
        { 64, 48, { 16, 12 } },
        // One row or one column wider or taller than the thumbnail.
        { 200, 1, { 64, 1 } },
        { 1, 200, { 1, 64 } },
        { 65, 1, { 64, 1 } },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(::testing::Message() << Case.Width << " x " << Case.Height);
        std::vector<std::uint32_t> Pixels;
        std::uint32_t State = 12345;
        for (int At = 0; At < Case.Width * Case.Height; ++At) {
            State = State * 1103515245 + 12345;
            // A third of the pixels transparent, the others of any alpha.
            const std::uint32_t Alpha = (State >> 28) % 3 == 0 ? 0 : (State >> 8) & 0xFF;
            Pixels.push_back(Alpha << 24 | (State >> 4 & 0xFFFFFF));
        }
        EXPECT_EQ(Scaled(Case.Width, Case.Height, Pixels, true, Case.To),
            ReferenceScale(Case.Width, Case.Height, Pixels, Case.To));
        // An opaque picture is scaled without alpha weights, to what every alpha at 255 gives.
        std::vector<std::uint32_t> Opaque, Colors;
        for (const std::uint32_t Pixel : Pixels) {
            Opaque.push_back(Pixel | 0xFF000000);
            Colors.push_back(Pixel & 0xFFFFFF);
        }
        std::vector<std::uint32_t> Expected
            = ReferenceScale(Case.Width, Case.Height, Opaque, Case.To);
        for (std::uint32_t& Pixel : Expected)
            Pixel &= 0xFFFFFF;
        EXPECT_EQ(Scaled(Case.Width, Case.Height, Colors, false, Case.To), Expected);
    }
}

}
