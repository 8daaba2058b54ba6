#include "formats/Scale.h"

#include "formats/Rows.h"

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

namespace {

// Red, green and blue summed with their weights, for an opaque picture, whose alpha weights
// are all the same and cancel out.
struct TColorSum {
    std::uint64_t Red = 0;
    std::uint64_t Green = 0;
    std::uint64_t Blue = 0;

    void Add(const TColorSum& Other, std::uint64_t Weight)
    {
        Red += Other.Red * Weight;
        Green += Other.Green * Weight;
        Blue += Other.Blue * Weight;
    }
};

// The pixel that PixelOf gives for the same sums with every alpha 255, without its alpha.
std::uint32_t OpaquePixelOf(const TColorSum& Sum, std::uint64_t Area)
{
    auto Rounded = [&](std::uint64_t Value) { return (2 * Value + Area) / (2 * Area); };
    return static_cast<std::uint32_t>(
        Rounded(Sum.Red) | Rounded(Sum.Green) << 8 | Rounded(Sum.Blue) << 16);
}

// The columns of a source row as an opaque row is summed: for each new pixel the run of
// source pixels wholly inside it, whose weights are all Dest units, and apart from them the
// source pixels split between two new pixels.
struct TColumnRuns {
    std::vector<std::pair<int, int>> Inside;
    std::vector<int> Split;
};

TColumnRuns ColumnRuns(const std::vector<TSpan>& Columns, int Dest)
{
    TColumnRuns Runs;
    Runs.Inside.assign(static_cast<std::size_t>(Dest), { 0, 0 });
    for (int X = 0; X < int(Columns.size()); ++X) {
        const TSpan& Span = Columns[X];
        if (Span.NextWeight != 0 || Span.FirstWeight != std::uint64_t(Dest)) {
            Runs.Split.push_back(X);
            continue;
        }
        auto& Run = Runs.Inside[Span.First];
        if (Run.first == Run.second)
            Run = { X, X };
        Run.second = X + 1;
    }
    return Runs;
}

// Sums a source row into its new pixels: each source pixel's value times its weight in the one
// or two it covers. The pixels wholly inside a new pixel are summed first, red and blue side by
// side in the halves of one number, then weighted once.
void AddRow(const std::uint32_t* Line, const std::vector<TSpan>& Columns, const TColumnRuns& Runs,
    TColorSum* Row)
{
    const std::uint64_t Full = Runs.Inside.size();
    for (std::size_t At = 0; At < Runs.Inside.size(); ++At) {
        const auto [Begin, End] = Runs.Inside[At];
        std::uint64_t RedBlue = 0;
        std::uint64_t Green = 0;
        for (int X = Begin; X < End; ++X) {
            const std::uint64_t Pixel = Line[X];
            RedBlue += (Pixel & 0xFF) | (Pixel & 0xFF0000) << 16;
            Green += Pixel >> 8 & 0xFF;
        }
        Row[At].Red += (RedBlue & 0xFFFFFFFF) * Full;
        Row[At].Green += Green * Full;
        Row[At].Blue += (RedBlue >> 32) * Full;
    }
    for (const int X : Runs.Split) {
        const std::uint32_t Pixel = Line[X];
        const TSpan& Horizontal = Columns[X];
        const std::uint64_t Red = platform::RedOf(Pixel);
        const std::uint64_t Green = platform::GreenOf(Pixel);
        const std::uint64_t Blue = platform::BlueOf(Pixel);
        TColorSum& First = Row[Horizontal.First];
        First.Red += Red * Horizontal.FirstWeight;
        First.Green += Green * Horizontal.FirstWeight;
        First.Blue += Blue * Horizontal.FirstWeight;
        if (Horizontal.NextWeight != 0) {
            TColorSum& Next = Row[Horizontal.First + 1];
            Next.Red += Red * Horizontal.NextWeight;
            Next.Green += Green * Horizontal.NextWeight;
            Next.Blue += Blue * Horizontal.NextWeight;
        }
    }
}

// As above with alpha: each colour weighted by its pixel's alpha as well.
void AddRow(const std::uint32_t* Line, const std::vector<TSpan>& Columns, const TColumnRuns& Runs,
    TSum* Row)
{
    const std::uint64_t Full = Runs.Inside.size();
    for (std::size_t At = 0; At < Runs.Inside.size(); ++At) {
        const auto [Begin, End] = Runs.Inside[At];
        TSum Sum;
        for (int X = Begin; X < End; ++X) {
            const std::uint32_t Pixel = Line[X];
            const std::uint64_t Alpha = platform::AlphaOf(Pixel);
            Sum.Alpha += Alpha;
            Sum.Red += platform::RedOf(Pixel) * Alpha;
            Sum.Green += platform::GreenOf(Pixel) * Alpha;
            Sum.Blue += platform::BlueOf(Pixel) * Alpha;
        }
        Row[At].Add(Sum, Full);
    }
    for (const int X : Runs.Split) {
        const std::uint32_t Pixel = Line[X];
        const std::uint64_t Alpha = platform::AlphaOf(Pixel);
        const TSum Value { Alpha, platform::RedOf(Pixel) * Alpha, platform::GreenOf(Pixel) * Alpha,
            platform::BlueOf(Pixel) * Alpha };
        const TSpan& Horizontal = Columns[X];
        Row[Horizontal.First].Add(Value, Horizontal.FirstWeight);
        if (Horizontal.NextWeight != 0)
            Row[Horizontal.First + 1].Add(Value, Horizontal.NextWeight);
    }
}

std::uint32_t PixelOfSum(const TSum& Sum, std::uint64_t Area) { return PixelOf(Sum, Area); }
std::uint32_t PixelOfSum(const TColorSum& Sum, std::uint64_t Area)
{
    return OpaquePixelOf(Sum, Area);
}

// Reads Source's rows once, top first, and sums each into the one or two new rows it covers;
// a new row is made as soon as no source row is left to add to it.
template <class TSumOf> platform::TPixels Scale(TRowSource& Source, TSize To)
{
    const int Width = Source.Width();
    const int Height = Source.Height();
    const std::vector<TSpan> Columns = Spans(Width, To.Width);
    const std::vector<TSpan> Rows = Spans(Height, To.Height);
    const TColumnRuns Runs = ColumnRuns(Columns, To.Width);
    // Every new pixel covers Width x Height units of weight.
    const std::uint64_t Area = std::uint64_t(Width) * Height;
    platform::TPixels Pixels;
    Pixels.reserve(std::size_t(To.Width) * To.Height);
    std::vector<std::uint32_t> Line(static_cast<std::size_t>(Width));
    std::vector<TSumOf> Row(To.Width), Current(To.Width), Next(To.Width);
    int CurrentRow = 0;
    auto Emit = [&] {
        for (const TSumOf& Sum : Current)
            Pixels.push_back(PixelOfSum(Sum, Area));
        std::swap(Current, Next);
        std::fill(Next.begin(), Next.end(), TSumOf {});
        ++CurrentRow;
    };
    for (int Y = 0; Y < Height; ++Y) {
        const TSpan& Vertical = Rows[Y];
        while (CurrentRow < Vertical.First)
            Emit();
        std::fill(Row.begin(), Row.end(), TSumOf {});
        Source.ReadRow(Y, Line.data());
        AddRow(Line.data(), Columns, Runs, Row.data());
        for (int X = 0; X < To.Width; ++X) {
            Current[X].Add(Row[X], Vertical.FirstWeight);
            if (Vertical.NextWeight != 0)
                Next[X].Add(Row[X], Vertical.NextWeight);
        }
    }
    while (CurrentRow < To.Height)
        Emit();
    return Pixels;
}

}

void ScaleDown(TRowSource& Source, TSize To, TImage& Dest)
{
    assert(To.Width >= 1 && To.Width <= Source.Width() && To.Height >= 1
        && To.Height <= Source.Height());
    const bool WithAlpha = Source.HasAlpha();
    platform::TPixels Pixels = WithAlpha ? Scale<TSum>(Source, To) : Scale<TColorSum>(Source, To);
    Dest.SetPixelData(static_cast<std::int16_t>(To.Width), static_cast<std::int16_t>(To.Height),
        std::move(Pixels), {}, WithAlpha);
}

void ScaleDown(const TImage& Source, TSize To, TImage& Dest)
{
    TImageRows Rows(Source);
    ScaleDown(Rows, To, Dest);
}

}
