#include "formats/Scale.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace formats {

namespace {

// Where source pixel I of an axis of Source pixels lies on an axis of Dest <= Source pixels,
// measured in units of 1 / Source of a new pixel so that every weight is a whole number: it
// covers Dest units, all of them in new pixel First or split between First and First + 1.
struct TSpan {
    int First = 0;
    std::uint64_t FirstWeight = 0;
    std::uint64_t NextWeight = 0;
};

std::vector<TSpan> Spans(int Source, int Dest)
{
    std::vector<TSpan> Result(Source);
    for (int I = 0; I < Source; ++I) {
        const std::uint64_t Begin = std::uint64_t(I) * Dest;
        const std::uint64_t End = Begin + Dest;
        TSpan& Span = Result[I];
        Span.First = static_cast<int>(Begin / Source);
        const std::uint64_t Boundary = std::uint64_t(Span.First + 1) * Source;
        Span.FirstWeight = std::min(End, Boundary) - Begin;
        Span.NextWeight = End - Begin - Span.FirstWeight;
    }
    return Result;
}

// Alpha, and red, green and blue each times alpha, summed with their weights.
struct TSum {
    std::uint64_t Alpha = 0;
    std::uint64_t Red = 0;
    std::uint64_t Green = 0;
    std::uint64_t Blue = 0;

    void Add(const TSum& Other, std::uint64_t Weight)
    {
        Alpha += Other.Alpha * Weight;
        Red += Other.Red * Weight;
        Green += Other.Green * Weight;
        Blue += Other.Blue * Weight;
    }
};

std::uint32_t PixelOf(const TSum& Sum, std::uint64_t Area)
{
    if (Sum.Alpha == 0)
        return 0;
    auto Rounded
        = [](std::uint64_t Value, std::uint64_t By) { return (2 * Value + By) / (2 * By); };
    return static_cast<std::uint32_t>(Rounded(Sum.Red, Sum.Alpha)
        | Rounded(Sum.Green, Sum.Alpha) << 8 | Rounded(Sum.Blue, Sum.Alpha) << 16
        | Rounded(Sum.Alpha, Area) << 24);
}

}

TSize ThumbnailSize(int Width, int Height, int Size)
{
    if (std::max(Width, Height) <= Size)
        return { Width, Height };
    // The shorter side, rounded to the nearest.
    auto Shorter = [&](std::int64_t Short, std::int64_t Long) {
        return static_cast<int>(std::max<std::int64_t>(1, (2 * Short * Size + Long) / (2 * Long)));
    };
    if (Width >= Height)
        return { Size, Shorter(Height, Width) };
    return { Shorter(Width, Height), Size };
}

void ScaleDown(const TImage& Source, TSize To, TImage& Dest)
{
    const int Width = Source.Width();
    const int Height = Source.Height();
    assert(To.Width >= 1 && To.Width <= Width && To.Height >= 1 && To.Height <= Height);
    const std::vector<TSpan> Columns = Spans(Width, To.Width);
    const std::vector<TSpan> Rows = Spans(Height, To.Height);
    const bool WithAlpha = Source.HasAlpha();
    // Every new pixel covers Width x Height units of weight.
    const std::uint64_t Area = std::uint64_t(Width) * Height;

    platform::TPixels Pixels;
    Pixels.reserve(std::size_t(To.Width) * To.Height);
    std::vector<TSum> Row(To.Width), Current(To.Width), Next(To.Width);
    int CurrentRow = 0;
    auto Emit = [&] {
        for (const TSum& Sum : Current)
            Pixels.push_back(PixelOf(Sum, Area));
        std::swap(Current, Next);
        std::fill(Next.begin(), Next.end(), TSum {});
        ++CurrentRow;
    };
    for (int Y = 0; Y < Height; ++Y) {
        const TSpan& Vertical = Rows[Y];
        while (CurrentRow < Vertical.First)
            Emit();
        std::fill(Row.begin(), Row.end(), TSum {});
        const std::uint32_t* Line = Source.ScanLine(Y);
        for (int X = 0; X < Width; ++X) {
            const std::uint32_t Pixel = Line[X];
            const std::uint64_t Alpha = WithAlpha ? platform::AlphaOf(Pixel) : 255;
            const TSum Value { Alpha, platform::RedOf(Pixel) * Alpha,
                platform::GreenOf(Pixel) * Alpha, platform::BlueOf(Pixel) * Alpha };
            const TSpan& Horizontal = Columns[X];
            Row[Horizontal.First].Add(Value, Horizontal.FirstWeight);
            if (Horizontal.NextWeight != 0)
                Row[Horizontal.First + 1].Add(Value, Horizontal.NextWeight);
        }
        for (int X = 0; X < To.Width; ++X) {
            Current[X].Add(Row[X], Vertical.FirstWeight);
            if (Vertical.NextWeight != 0)
                Next[X].Add(Row[X], Vertical.NextWeight);
        }
    }
    while (CurrentRow < To.Height)
        Emit();
    Dest.SetPixelData(static_cast<std::int16_t>(To.Width), static_cast<std::int16_t>(To.Height),
        std::move(Pixels), {}, WithAlpha);
}

}
