// Writes pictures as PNG files, a row at a time into a sink.

#include "base/Buffers.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "files/SaveFile.h"
#include "formats/png/Png.h"
#include "formats/png/PngContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <spng.h>
#include <string_view>
#include <utility>
#include <zlib.h>

namespace platform {

using png::NewContext;
using png::TContext;

namespace {

// The distinct colours of a picture, found while there are at most 256, and each pixel's
// index among them: open addressing over a table four times that size.
class TPaletteBuilder {
public:
    // Adds Color and returns its index; kFull once there would be more than 256 colours.
    int Add(std::uint32_t Color)
    {
        std::size_t Slot = SlotOf(Color);
        if (Slot != kNone)
            return FIndexes[Slot];
        if (Colors.size() == 256)
            return kFull;
        Slot = FFreeSlot;
        FKeys[Slot] = Color;
        FIndexes[Slot] = static_cast<std::uint16_t>(Colors.size());
        Colors.push_back(Color);
        return FIndexes[Slot];
    }
    static constexpr int kFull = -1;
    // The index of a colour that was added.
    std::uint8_t IndexOf(std::uint32_t Color) const
    {
        const std::size_t Slot = SlotOf(Color);
        assert(Slot != kNone);
        return static_cast<std::uint8_t>(FIndexes[Slot]);
    }

    // The colours in the order they were added; their index is their place here.
    std::vector<std::uint32_t> Colors;

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kNone = kSlots;
    static constexpr std::uint16_t kEmpty = 0xFFFF;

    // The slot that holds Color, or kNone, with FFreeSlot then the empty slot it would take.
    std::size_t SlotOf(std::uint32_t Color) const
    {
        std::size_t Slot = (Color * 2654435761u) >> 22;
        while (FIndexes[Slot] != kEmpty) {
            if (FKeys[Slot] == Color)
                return Slot;
            Slot = (Slot + 1) % kSlots;
        }
        FFreeSlot = Slot;
        return kNone;
    }

    std::array<std::uint32_t, kSlots> FKeys {};
    std::array<std::uint16_t, kSlots> FIndexes = [] {
        std::array<std::uint16_t, kSlots> Empty;
        Empty.fill(kEmpty);
        return Empty;
    }();
    mutable std::size_t FFreeSlot = 0;
};

// The encoder refuses nothing that is built here but memory; should it refuse anything else,
// the save fails rather than writing a broken file.
void CheckWrite(int Error)
{
    if (Error == SPNG_EMEM)
        throw std::bad_alloc();
    if (Error != SPNG_OK && Error != SPNG_EOI) {
        assert(!"the PNG encoder refused its input");
        throw EWriteError();
    }
}

// The order-0 entropy in bytes of symbols counted in Counts.
template <std::size_t Size> double EntropyBytes(const std::array<std::uint32_t, Size>& Counts)
{
    double Total = 0;
    for (std::uint32_t Count : Counts)
        Total += Count;
    double Bits = 0;
    for (std::uint32_t Count : Counts)
        if (Count > 0)
            Bits += Count * std::log2(Total / Count);
    return Bits / 8;
}

// What a first pass over the rows finds: whether a pixel is not opaque, the colours while
// there are at most 256, and while there are, what the two ways of writing them would hold.
// A pixel that repeats the one to its left or the one above costs next to nothing either way
// (a run, or a row of zeros after the up filter) and is counted as one symbol; any other pixel
// is, as samples, a byte a channel of its difference from the left, and as an index its index.
class TScan {
public:
    TScan(bool HasAlpha, std::size_t Width)
        : FHasAlpha(HasAlpha)
        , FOpaque(HasAlpha ? 0 : kAlphaBits)
        , FAbove(Width)
    {
    }

    // Takes the next row; false once the rest of the rows cannot change the answer.
    bool Add(const std::uint32_t* Row, std::size_t Width)
    {
        if (FHasAlpha && !WithAlpha)
            WithAlpha = std::any_of(
                Row, Row + Width, [](std::uint32_t Pixel) { return AlphaOf(Pixel) != 255; });
        // Colours compare with their alpha where the picture has alpha; should every pixel be
        // opaque, each alpha is 255 and they still compare by RGB alone.
        std::uint32_t Left = 0;
        int Index = 0;
        for (std::size_t X = 0; X < Width && FitsPalette; ++X) {
            const std::uint32_t Pixel = Row[X] | FOpaque;
            const bool SameLeft = X > 0 && Pixel == Left;
            if (!SameLeft)
                Index = Found.Add(Pixel);
            // The 257th colour ends the palette; what it would have counted no longer matters.
            FitsPalette = Index != TPaletteBuilder::kFull;
            if (!FitsPalette)
                break;
            if (SameLeft || (FRows > 0 && Pixel == FAbove[X])) {
                ++FSamples[kRepeat];
                ++FIndexes[kRepeat];
            } else {
                for (int Shift = 0; Shift < 24; Shift += 8)
                    ++FSamples[static_cast<std::uint8_t>((Pixel >> Shift) - (Left >> Shift))];
                ++FAlphas[static_cast<std::uint8_t>((Pixel >> 24) - (Left >> 24))];
                ++FIndexes[static_cast<std::size_t>(Index)];
            }
            FAbove[X] = Left = Pixel;
        }
        ++FRows;
        return FitsPalette || (FHasAlpha && !WithAlpha);
    }

    // About the bytes of the pixel data as samples (filtered) and as indexes.
    double SampleBytes() const
    {
        std::array<std::uint32_t, kRepeat + 1> Samples = FSamples;
        if (WithAlpha)
            for (std::size_t Value = 0; Value < kRepeat; ++Value)
                Samples[Value] += FAlphas[Value];
        return EntropyBytes(Samples);
    }
    double IndexBytes() const { return EntropyBytes(FIndexes); }

    bool WithAlpha = false;
    bool FitsPalette = true;
    TPaletteBuilder Found;

private:
    // The symbol of a repeated pixel, after the 256 byte values or indexes.
    static constexpr std::size_t kRepeat = 256;
    bool FHasAlpha;
    std::uint32_t FOpaque;
    std::vector<std::uint32_t> FAbove;
    std::size_t FRows = 0;
    std::array<std::uint32_t, kRepeat + 1> FSamples {};
    std::array<std::uint32_t, kRepeat + 1> FAlphas {};
    std::array<std::uint32_t, kRepeat + 1> FIndexes {};
};

// How a picture is written: whether its pixels keep their alpha, and the palette when at most
// 256 colours let them be indexes and that pays.
struct TEncoding {
    std::size_t Width = 0;
    std::size_t Height = 0;
    bool WithAlpha = false;
    // Or-ed into every pixel, so that an opaque picture's colours compare by RGB alone.
    std::uint32_t Opaque = 0;
    bool Indexed = false;
    TPaletteBuilder Palette;
};

// How the pixel data is compressed: zlib's level, strategy and memory level, and the filters
// tried on each row (below 0: the library's own).
struct TCompression {
    int Level = 6;
    int Strategy = -1;
    int MemLevel = -1;
    int Filters = -1;
};

void EncodeRows(formats::TRowSource& Source, formats::TByteSink& Sink, TEncoding& Encoding,
    const TCompression& Compression);

// Counts the bytes of a file without keeping them.
class TCountingSink final : public formats::TByteSink {
public:
    void Write(const void*, std::size_t Size) override { Bytes += Size; }
    std::size_t Bytes = 0;
};

// A few strips of rows spread over a picture, read as one picture.
class TSampleRows final : public formats::TRowSource {
public:
    TSampleRows(formats::TRowSource& Source, int Strips, int StripRows)
        : FSource(Source)
        , FStrips(Strips)
        , FStripRows(StripRows)
    {
    }
    std::int16_t Width() const override { return FSource.Width(); }
    std::int16_t Height() const override { return static_cast<std::int16_t>(FStrips * FStripRows); }
    bool HasAlpha() const override { return FSource.HasAlpha(); }
    bool RandomAccess() const override { return true; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        // Strip I stands at the middle of part I of the picture's Strips parts.
        const int Strip = Y / FStripRows;
        const int Middle
            = static_cast<int>((2 * Strip + 1) * std::int64_t(FSource.Height()) / (2 * FStrips));
        FSource.ReadRow(Middle - FStripRows / 2 + Y % FStripRows, Dest);
    }

private:
    formats::TRowSource& FSource;
    int FStrips;
    int FStripRows;
};

// The palette and transparency chunks of Palette, in bytes.
double TableBytes(const TPaletteBuilder& Palette)
{
    const std::size_t Colors = Palette.Colors.size();
    const std::size_t Transparent = static_cast<std::size_t>(std::count_if(Palette.Colors.begin(),
        Palette.Colors.end(), [](std::uint32_t Color) { return AlphaOf(Color) != 255; }));
    return 12 + 3.0 * Colors + (Transparent > 0 ? 12.0 + Transparent : 0);
}

// A picture of at least this many pixels and rows is judged from a sample of its rows, about a
// sixteenth in eight strips (deflate finds its matches within a few rows); a smaller one from
// the entropy its scan found, which is cheaper than compressing it even once.
constexpr std::size_t kSampledPixels = 512 * 512;
constexpr int kSampleStrips = 8;
constexpr int kSampledRows = 16 * kSampleStrips;

// The bytes of a file of Strips strips of StripRows rows of Source, written as Encoding with
// Compression, or with indexes where Indexed.
std::size_t SampleBytes(formats::TRowSource& Source, const TEncoding& Encoding, int Strips,
    int StripRows, bool Indexed, const TCompression& Compression)
{
    TSampleRows Sample(Source, Strips, StripRows);
    TEncoding Part;
    Part.Width = Encoding.Width;
    Part.Height = static_cast<std::size_t>(Strips) * StripRows;
    Part.WithAlpha = Encoding.WithAlpha;
    Part.Opaque = Encoding.Opaque;
    Part.Indexed = Indexed;
    if (Indexed)
        Part.Palette = Encoding.Palette;
    TCountingSink Sink;
    EncodeRows(Sample, Sink, Part, Compression);
    return Sink.Bytes;
}

// True when a sample of the rows, compressed both ways as the file will be, is smaller as
// indexes. The palette's chunks are paid once for the whole file, the pixel data in proportion
// to the rows. Unlike the entropy, this sees the cost of indexes that repeat the row above:
// the PNG format filters no indexes, so deflate must reach back a whole row for them.
bool SampleFavoursPalette(
    formats::TRowSource& Source, const TEncoding& Encoding, const TCompression& Compression)
{
    const int StripRows = static_cast<int>(Encoding.Height / kSampledRows);
    const double Samples
        = double(SampleBytes(Source, Encoding, kSampleStrips, StripRows, false, Compression));
    const double Indexes
        = double(SampleBytes(Source, Encoding, kSampleStrips, StripRows, true, Compression));
    const double Tables = TableBytes(Encoding.Palette);
    const double Scale = double(Encoding.Height) / double(kSampleStrips * StripRows);
    return Tables + (Indexes - Tables) * Scale < Samples * Scale;
}

// True when indexes make a smaller file than samples. The entropy estimate was set against
// both files' real sizes on icons, pixel art, posterized pictures and screenshots: deflate
// does a little better on samples than their entropy says, hence the factor.
bool PalettePays(formats::TRowSource& Source, const TEncoding& Encoding, const TScan& Scan,
    const TCompression& Compression)
{
    if (Encoding.Width * Encoding.Height >= kSampledPixels && Encoding.Height >= kSampledRows)
        return SampleFavoursPalette(Source, Encoding, Compression);
    return TableBytes(Encoding.Palette) + Scan.IndexBytes() < 0.95 * Scan.SampleBytes();
}

// Alpha is written only where a pixel is not opaque; a palette only for at most 256 colours
// where it pays, the colours that are not opaque first, so that the tRNS chunk lists only them.
TEncoding ChooseEncoding(formats::TRowSource& Source, const TCompression& Compression)
{
    TEncoding Encoding;
    Encoding.Width = static_cast<std::size_t>(Source.Width());
    Encoding.Height = static_cast<std::size_t>(Source.Height());
    TScan Scan(Source.HasAlpha(), Encoding.Width);
    std::vector<std::uint32_t> Row(Encoding.Width);
    for (std::size_t Y = 0; Y < Encoding.Height; ++Y) {
        Source.ReadRow(static_cast<int>(Y), Row.data());
        if (!Scan.Add(Row.data(), Encoding.Width))
            break;
    }
    Encoding.WithAlpha = Scan.WithAlpha;
    Encoding.Opaque = Encoding.WithAlpha ? 0 : kAlphaBits;
    if (!Scan.FitsPalette)
        return Encoding;
    std::vector<std::uint32_t> Colors = std::move(Scan.Found.Colors);
    std::stable_partition(
        Colors.begin(), Colors.end(), [](std::uint32_t Color) { return AlphaOf(Color) != 255; });
    for (std::uint32_t Color : Colors)
        Encoding.Palette.Add(Color);
    Encoding.Indexed = PalettePays(Source, Encoding, Scan, Compression);
    return Encoding;
}

// How the samples of a large picture are compressed, from a sixty-fourth of its rows tried a
// few ways at little cost. Where deflate's fastest matching does worse than none, the picture
// is noise to it: Huffman codes alone (or runs) make a file as small as the slow matching of
// level 6 in a fraction of its time. Otherwise level 6 matches.
TCompression ChooseCompression(formats::TRowSource& Source, const TEncoding& Encoding)
{
    TCompression Compression;
    if (Encoding.Indexed || Encoding.Width * Encoding.Height < kSampledPixels
        || Encoding.Height < 4 * kSampledRows)
        return Compression;
    const int StripRows = static_cast<int>(Encoding.Height / (4 * kSampledRows));
    auto Try = [&](int Level, int Strategy) {
        return SampleBytes(Source, Encoding, kSampleStrips, StripRows, false,
            TCompression { Level, Strategy, -1, -1 });
    };
    const std::size_t Huffman = Try(1, Z_HUFFMAN_ONLY);
    if (Huffman < Try(1, -1))
        Compression.Strategy = Try(1, Z_RLE) < Huffman ? Z_RLE : Z_HUFFMAN_ONLY;
    return Compression;
}

// Sets the header, and for an indexed picture its palette and transparency; returns the bytes
// of a row.
std::size_t SetHeader(spng_ctx* Context, TEncoding& Encoding, spng_ihdr& Header)
{
    Header.width = static_cast<std::uint32_t>(Encoding.Width);
    Header.height = static_cast<std::uint32_t>(Encoding.Height);
    if (!Encoding.Indexed) {
        Header.bit_depth = 8;
        Header.color_type
            = Encoding.WithAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        CheckWrite(spng_set_ihdr(Context, &Header));
        return Encoding.Width * (Encoding.WithAlpha ? 4 : 3);
    }
    const std::vector<std::uint32_t>& Colors = Encoding.Palette.Colors;
    Header.color_type = SPNG_COLOR_TYPE_INDEXED;
    Header.bit_depth = Colors.size() <= 2 ? 1
        : Colors.size() <= 4              ? 2
        : Colors.size() <= 16             ? 4
                                          : 8;
    spng_plte Table {};
    spng_trns Transparency {};
    Table.n_entries = static_cast<std::uint32_t>(Colors.size());
    for (std::size_t Index = 0; Index < Colors.size(); ++Index) {
        const std::uint32_t Color = Colors[Index];
        Table.entries[Index] = { RedOf(Color), GreenOf(Color), BlueOf(Color), 255 };
        if (AlphaOf(Color) != 255)
            Transparency.type3_alpha[Transparency.n_type3_entries++] = AlphaOf(Color);
    }
    // The header first: the library checks the table against it.
    CheckWrite(spng_set_ihdr(Context, &Header));
    CheckWrite(spng_set_plte(Context, &Table));
    if (Transparency.n_type3_entries > 0)
        CheckWrite(spng_set_trns(Context, &Transparency));
    return (Encoding.Width * Header.bit_depth + 7) / 8;
}

// How the pixel data is compressed.
void SetCompression(spng_ctx* Context, const TEncoding& Encoding, std::size_t RowBytes,
    const TCompression& Compression)
{
    CheckWrite(spng_set_option(Context, SPNG_IMG_COMPRESSION_LEVEL, Compression.Level));
    if (Compression.Strategy >= 0)
        CheckWrite(spng_set_option(Context, SPNG_IMG_COMPRESSION_STRATEGY, Compression.Strategy));
    if (Compression.MemLevel >= 0)
        CheckWrite(spng_set_option(Context, SPNG_IMG_MEM_LEVEL, Compression.MemLevel));
    if (Compression.Filters >= 0 && !Encoding.Indexed)
        CheckWrite(spng_set_option(Context, SPNG_FILTER_CHOICE, Compression.Filters));
    // Filters rarely pay for indexes, and never below 8 bits a pixel.
    if (Encoding.Indexed)
        CheckWrite(spng_set_option(Context, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
    // A window no larger than the filtered data: a small picture then needs less memory set
    // up, and the file is the same.
    const std::size_t Data = (RowBytes + 1) * Encoding.Height;
    int WindowBits = 9;
    while (WindowBits < 15 && (std::size_t(1) << WindowBits) < Data)
        ++WindowBits;
    CheckWrite(spng_set_option(Context, SPNG_IMG_WINDOW_BITS, WindowBits));
    // A larger hash table finds more matches where there is much to search; it would only
    // cost setting up for a small picture.
    if (Compression.MemLevel < 0 && Data > 64 * 1024)
        CheckWrite(spng_set_option(Context, SPNG_IMG_MEM_LEVEL, 9));
}

// Packs the palette indexes of Source, Depth bits each, the leftmost pixel in the high bits.
void PackIndexes(const TEncoding& Encoding, const std::uint32_t* Source, int Depth,
    std::vector<std::uint8_t>& Row)
{
    std::fill(Row.begin(), Row.end(), 0);
    const int PerByte = 8 / Depth;
    std::uint32_t Last = ~Source[0];
    std::uint8_t Index = 0;
    for (std::size_t X = 0; X < Encoding.Width; ++X) {
        if (Source[X] != Last)
            Index = Encoding.Palette.IndexOf((Last = Source[X]) | Encoding.Opaque);
        const unsigned Shift = 8 - Depth * (X % PerByte + 1);
        Row[X / PerByte] |= Index << Shift;
    }
}

// Packs Source as red, green, blue and, with alpha, alpha bytes.
void PackSamples(
    const TEncoding& Encoding, const std::uint32_t* Source, std::vector<std::uint8_t>& Row)
{
    std::uint8_t* Dest = Row.data();
    if (Encoding.WithAlpha) {
        // 0xAABBGGRR is already red, green, blue and alpha bytes in a little-endian word.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(Dest, Source, Encoding.Width * 4);
            return;
        }
        for (std::size_t X = 0; X < Encoding.Width; ++X) {
            *Dest++ = RedOf(Source[X]);
            *Dest++ = GreenOf(Source[X]);
            *Dest++ = BlueOf(Source[X]);
            *Dest++ = AlphaOf(Source[X]);
        }
        return;
    }
    for (std::size_t X = 0; X < Encoding.Width; ++X) {
        *Dest++ = RedOf(Source[X]);
        *Dest++ = GreenOf(Source[X]);
        *Dest++ = BlueOf(Source[X]);
    }
}

// Chooses the filter of each row of samples by the library's rule, the least sum of the
// filtered bytes taken as signed, but sums each filter in a loop the compiler vectorises and
// gives it up as soon as its sum passes the best so far: the library filters each row five
// times over in full, which took more time than deflating a smooth picture.
class TFilterChooser {
public:
    TFilterChooser(std::size_t RowBytes, std::size_t PixelBytes)
        : FPixelBytes(PixelBytes)
        , FRow(PixelBytes + RowBytes, 0)
        , FAbove(PixelBytes + RowBytes, 0)
    {
    }

    // The library's filter choice (SPNG_FILTER_CHOICE_NONE to _PAETH) for Row, the row after
    // the one this was last given.
    int Choose(const std::vector<std::uint8_t>& Row)
    {
        // Both rows start with a pixel of zeros: the left neighbour of the first pixel.
        std::copy(Row.begin(), Row.end(), FRow.begin() + FPixelBytes);
        const int Filter = FPixelBytes == 4 ? BestFor<4>() : BestFor<3>();
        std::swap(FRow, FAbove);
        return SPNG_FILTER_CHOICE_NONE << Filter;
    }

private:
    template <std::size_t Left> int BestFor() const
    {
        int Best = 0;
        std::uint64_t BestSum = ~std::uint64_t(0);
        auto Try = [&](int Filter, std::uint64_t Total) {
            if (Total < BestSum) {
                BestSum = Total;
                Best = Filter;
            }
        };
        Try(0, Sum<0, Left>(BestSum));
        Try(1, Sum<1, Left>(BestSum));
        Try(2, Sum<2, Left>(BestSum));
        Try(3, Sum<3, Left>(BestSum));
        Try(4, Sum<4, Left>(BestSum));
        return Best;
    }

    // The sum of the residuals of Filter as signed bytes, or a sum above Limit once it passes
    // it.
    template <int Filter, std::size_t Left> std::uint64_t Sum(std::uint64_t Limit) const
    {
        constexpr std::size_t kChunk = 1024;
        const std::uint8_t* X = FRow.data();
        const std::uint8_t* B = FAbove.data();
        std::uint64_t Total = 0;
        for (std::size_t Start = Left; Start < FRow.size() && Total <= Limit; Start += kChunk)
            Total += ChunkSum<Filter, Left>(X, B, Start, std::min(FRow.size(), Start + kChunk));
        return Total;
    }

    // The sum for bytes Start to End, in a loop simple enough to be vectorised.
    template <int Filter, std::size_t Left>
    static std::uint32_t ChunkSum(
        const std::uint8_t* X, const std::uint8_t* B, std::size_t Start, std::size_t End)
    {
        std::uint32_t Part = 0;
        for (std::size_t I = Start; I < End; ++I) {
            std::uint8_t Residual = X[I];
            if constexpr (Filter == 1)
                Residual = static_cast<std::uint8_t>(X[I] - X[I - Left]);
            if constexpr (Filter == 2)
                Residual = static_cast<std::uint8_t>(X[I] - B[I]);
            if constexpr (Filter == 3)
                Residual = static_cast<std::uint8_t>(X[I] - ((X[I - Left] + B[I]) >> 1));
            if constexpr (Filter == 4) {
                // The Paeth predictor, without branches.
                const std::int16_t A = X[I - Left];
                const std::int16_t Up = B[I];
                const std::int16_t C = B[I - Left];
                const auto ToA = static_cast<std::int16_t>(std::abs(Up - C));
                const auto ToB = static_cast<std::int16_t>(std::abs(A - C));
                const auto ToC = static_cast<std::int16_t>(std::abs(A + Up - 2 * C));
                const std::int16_t BOrC = ToB <= ToC ? Up : C;
                const std::int16_t Predicted = ToA <= ToB && ToA <= ToC ? A : BOrC;
                Residual = static_cast<std::uint8_t>(X[I] - Predicted);
            }
            const auto Signed = static_cast<std::int8_t>(Residual);
            Part += static_cast<std::uint32_t>(Signed < 0 ? -Signed : Signed);
        }
        return Part;
    }

    std::size_t FPixelBytes;
    std::vector<std::uint8_t> FRow;
    std::vector<std::uint8_t> FAbove;
};

// Passes a PNG file on to Sink with its pixel data in chunks of up to kChunkBytes: the library
// cuts it every 8 KiB, whose 12 bytes of length, type and checksum came to 0.15 % of a file.
// The other chunks pass as they come.
class TJoinedChunks final : public formats::TByteSink {
public:
    explicit TJoinedChunks(formats::TByteSink& Sink)
        : FSink(Sink)
    {
        FData.reserve(kChunkBytes);
    }

    void Write(const void* Data, std::size_t Size) override
    {
        const auto* Bytes = static_cast<const std::uint8_t*>(Data);
        while (Size > 0) {
            const std::size_t Taken = Take(Bytes, Size);
            Bytes += Taken;
            Size -= Taken;
        }
    }

private:
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    static constexpr std::size_t kSignatureBytes = 8;
    static constexpr std::size_t kHeadBytes = 8;
    static constexpr std::size_t kCheckBytes = 4;
    enum class TPart { Signature, Head, Body, Check };

    // Takes the first bytes of Bytes that belong to the part being read; returns how many.
    std::size_t Take(const std::uint8_t* Bytes, std::size_t Size)
    {
        if (FPart == TPart::Signature || FPart == TPart::Head) {
            const std::size_t Want = (FPart == TPart::Signature ? kSignatureBytes : kHeadBytes);
            const std::size_t Taken = std::min(Size, Want - FHead.size());
            FHead.insert(FHead.end(), Bytes, Bytes + Taken);
            if (FHead.size() == Want)
                EndOfHead();
            return Taken;
        }
        const std::size_t Taken = std::min<std::size_t>(Size, FLeft);
        if (FPart == TPart::Body && FJoining) {
            FData.insert(FData.end(), Bytes, Bytes + Taken);
            if (FData.size() >= kChunkBytes)
                Flush();
        } else if (!(FPart == TPart::Check && FJoining)) {
            // The library's own checksum of a joined chunk is dropped; its new one is written.
            FSink.Write(Bytes, Taken);
        }
        FLeft -= Taken;
        if (FLeft == 0) {
            if (FPart == TPart::Body) {
                FPart = TPart::Check;
                FLeft = kCheckBytes;
            } else {
                FPart = TPart::Head;
            }
        }
        return Taken;
    }

    // Acts on the signature or a chunk's length and type, once they are whole.
    void EndOfHead()
    {
        if (FPart == TPart::Signature) {
            FSink.Write(FHead.data(), FHead.size());
            FHead.clear();
            FPart = TPart::Head;
            return;
        }
        FLeft = std::uint32_t(FHead[0]) << 24 | std::uint32_t(FHead[1]) << 16
            | std::uint32_t(FHead[2]) << 8 | FHead[3];
        FJoining = std::memcmp(&FHead[4], "IDAT", 4) == 0;
        if (!FJoining) {
            Flush();
            FSink.Write(FHead.data(), FHead.size());
        }
        FHead.clear();
        FPart = TPart::Body;
        if (FLeft == 0) {
            FPart = TPart::Check;
            FLeft = kCheckBytes;
        }
    }

    // Writes the pixel data gathered as one chunk.
    void Flush()
    {
        if (FData.empty())
            return;
        const auto Length = static_cast<std::uint32_t>(FData.size());
        std::array<std::uint8_t, kHeadBytes> Head
            = { std::uint8_t(Length >> 24), std::uint8_t(Length >> 16), std::uint8_t(Length >> 8),
                  std::uint8_t(Length), 'I', 'D', 'A', 'T' };
        uLong Check = crc32(0, Head.data() + 4, 4);
        Check = crc32(Check, FData.data(), static_cast<uInt>(FData.size()));
        const std::array<std::uint8_t, kCheckBytes> Tail = { std::uint8_t(Check >> 24),
            std::uint8_t(Check >> 16), std::uint8_t(Check >> 8), std::uint8_t(Check) };
        FSink.Write(Head.data(), Head.size());
        FSink.Write(FData.data(), FData.size());
        FSink.Write(Tail.data(), Tail.size());
        FData.clear();
    }

    formats::TByteSink& FSink;
    TPart FPart = TPart::Signature;
    std::vector<std::uint8_t> FHead;
    // The bytes left of the part being read, and whether it belongs to pixel data.
    std::size_t FLeft = 0;
    bool FJoining = false;
    std::vector<std::uint8_t> FData;
};

// Hands the library's bytes to a sink. The library is C, so what the sink throws is kept here
// and thrown again once the library has returned.
class TStream {
public:
    explicit TStream(formats::TByteSink& Sink)
        : FSink(Sink)
    {
    }

    static int Write(spng_ctx*, void* User, void* Data, std::size_t Size)
    {
        auto& Stream = *static_cast<TStream*>(User);
        try {
            Stream.FSink.Write(Data, Size);
            return 0;
        } catch (...) {
            Stream.FFailure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // Throws what the sink threw, else what Error means.
    void Check(int Error)
    {
        if (FFailure)
            std::rethrow_exception(std::exchange(FFailure, nullptr));
        CheckWrite(Error);
    }

private:
    formats::TByteSink& FSink;
    std::exception_ptr FFailure;
};

void EncodeRows(formats::TRowSource& Source, formats::TByteSink& Sink, TEncoding& Encoding,
    const TCompression& Compression)
{
    TContext Owner = NewContext(SPNG_CTX_ENCODER);
    spng_ctx* Context = Owner.get();
    TJoinedChunks Joined(Sink);
    TStream Stream(Joined);
    CheckWrite(spng_set_png_stream(Context, &TStream::Write, &Stream));
    spng_ihdr Header {};
    std::vector<std::uint8_t> Row(SetHeader(Context, Encoding, Header));
    SetCompression(Context, Encoding, Row.size(), Compression);
    Stream.Check(spng_encode_image(
        Context, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    std::vector<std::uint32_t> Pixels(Encoding.Width);
    // Unless one filter is asked for, each row's is chosen here and handed to the library.
    const bool Choosing = !Encoding.Indexed
        && (Compression.Filters < 0 || Compression.Filters == SPNG_FILTER_CHOICE_ALL);
    TFilterChooser Filters(Row.size(), Encoding.WithAlpha ? 4 : 3);
    for (std::size_t Y = 0; Y < Encoding.Height; ++Y) {
        Source.ReadRow(static_cast<int>(Y), Pixels.data());
        if (Encoding.Indexed)
            PackIndexes(Encoding, Pixels.data(), Header.bit_depth, Row);
        else
            PackSamples(Encoding, Pixels.data(), Row);
        if (Choosing)
            CheckWrite(spng_set_option(Context, SPNG_FILTER_CHOICE, Filters.Choose(Row)));
        Stream.Check(spng_encode_row(Context, Row.data(), Row.size()));
    }
}

// The rows of a one-pass source, read into memory once so that they can be read twice.
class THeldRows final : public formats::TRowSource {
public:
    explicit THeldRows(formats::TRowSource& Source)
        : FWidth(Source.Width())
        , FHeight(Source.Height())
        , FHasAlpha(Source.HasAlpha())
        , FPixels(std::size_t(FWidth) * FHeight)
    {
        for (int Y = 0; Y < FHeight; ++Y)
            Source.ReadRow(Y, FPixels.data() + std::size_t(Y) * FWidth);
    }
    std::int16_t Width() const override { return FWidth; }
    std::int16_t Height() const override { return FHeight; }
    bool HasAlpha() const override { return FHasAlpha; }
    bool RandomAccess() const override { return true; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        std::copy_n(FPixels.data() + std::size_t(Y) * FWidth, FWidth, Dest);
    }

private:
    std::int16_t FWidth;
    std::int16_t FHeight;
    bool FHasAlpha;
    TPixels FPixels;
};

}

void EncodePng(formats::TRowSource& Source, formats::TByteSink& Sink)
{
    if (Source.Width() <= 0 || Source.Height() <= 0)
        throw EInvalidGraphic(messages::kPngNeedsPixels);
    if (!Source.RandomAccess()) {
        THeldRows Held(Source);
        EncodePng(Held, Sink);
        return;
    }
    TEncoding Encoding = ChooseEncoding(Source, TCompression {});
    EncodeRows(Source, Sink, Encoding, ChooseCompression(Source, Encoding));
}

std::vector<std::uint8_t> EncodePng(const formats::TImage& Picture)
{
    formats::TImageRows Rows(Picture);
    formats::TBytesSink Sink;
    EncodePng(Rows, Sink);
    return std::move(Sink.Bytes);
}

void SavePngFile(const formats::TImage& Picture, const std::string& FileName, TSaveMode Mode)
{
    if (Picture.Width() == 0 || Picture.Height() == 0)
        throw EInvalidGraphic(messages::kPngNeedsPixels);
    formats::TImageRows Rows(Picture);
    // Should anything throw, the save is dropped and the old file stays.
    SaveFileStreamed(FileName, Mode, [&](TStreamedFile& File) {
        formats::TSaveSink Sink(File);
        EncodePng(Rows, Sink);
        Sink.Flush();
    });
}

}
