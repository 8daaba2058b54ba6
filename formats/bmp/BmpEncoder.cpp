// Lays out the headers and bottom-up rows of the BMP files a bitmap is saved as.

#include "formats/bmp/BmpEncoder.h"

#include "base/Color.h"
#include "formats/bmp/BmpFormat.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace platform {

namespace {

void PutU16(std::uint8_t* Dest, std::uint32_t Value)
{
    Dest[0] = static_cast<std::uint8_t>(Value);
    Dest[1] = static_cast<std::uint8_t>(Value >> 8);
}

void PutU32(std::uint8_t* Dest, std::uint32_t Value)
{
    PutU16(Dest, Value & 0xFFFF);
    PutU16(Dest + 2, Value >> 16);
}

// A file of the headers and Height rows of RowSize bytes, its fields set up to the compression;
// Row(Y) is where the picture's row Y goes, the rows stored from the bottom up. The resolution
// and colour counts stay 0, as does the row padding.
class TBmpWriter {
public:
    // With HeadersOnly, Bytes holds the headers alone and the rows go elsewhere.
    TBmpWriter(std::int16_t Width, std::int16_t Height, int BitCount, std::uint32_t HeaderSize,
        std::uint32_t Compression, bool HeadersOnly = false)
        : FHeight(Height)
        , FHeadersSize(bmp::kFileHeaderSize + HeaderSize)
        , FRowSize((std::uint32_t(Width) * BitCount + 31) / 32 * 4)
    {
        const std::uint32_t ImageSize = FRowSize * std::uint32_t(Height);
        Bytes.resize(FHeadersSize + (HeadersOnly ? 0 : std::size_t(ImageSize)));
        std::uint8_t* File = Bytes.data();
        PutU16(File + bmp::kSignatureField, bmp::kSignature);
        PutU32(File + bmp::kFileSizeField, FHeadersSize + ImageSize);
        PutU32(File + bmp::kPixelOffsetField, FHeadersSize);
        PutU32(File + bmp::kHeaderSizeField, HeaderSize);
        PutU32(Field(bmp::kWidth), std::uint32_t(Width));
        PutU32(Field(bmp::kHeight), std::uint32_t(Height));
        PutU16(Field(bmp::kPlanes), 1);
        PutU16(Field(bmp::kBitCount), std::uint32_t(BitCount));
        PutU32(Field(bmp::kCompression), Compression);
        PutU32(Field(bmp::kImageSize), ImageSize);
    }

    // The header field at Offset from the header's start.
    std::uint8_t* Field(std::uint32_t Offset)
    {
        return Bytes.data() + bmp::kFileHeaderSize + Offset;
    }

    std::uint8_t* Row(int Y)
    {
        return Bytes.data() + FHeadersSize + std::size_t(FHeight - 1 - Y) * FRowSize;
    }

    std::uint32_t RowSize() const { return FRowSize; }

    std::vector<std::uint8_t> Bytes;

private:
    std::int16_t FHeight;
    std::uint32_t FHeadersSize;
    std::uint32_t FRowSize;
};

// The headers of a 24-bit file, or of a 32-bit one with alpha, and the whole file unless
// HeadersOnly.
TBmpWriter MakeWriter(std::int16_t Width, std::int16_t Height, bool Alpha, bool HeadersOnly)
{
    if (!Alpha)
        return TBmpWriter(Width, Height, 24, bmp::kInfoHeaderSize, bmp::kBiRgb, HeadersOnly);
    TBmpWriter Writer(Width, Height, 32, bmp::kV5HeaderSize, bmp::kBiBitFields, HeadersOnly);
    PutU32(Writer.Field(bmp::kRedMask), 0x00FF0000);
    PutU32(Writer.Field(bmp::kGreenMask), 0x0000FF00);
    PutU32(Writer.Field(bmp::kBlueMask), 0x000000FF);
    PutU32(Writer.Field(bmp::kAlphaMask), 0xFF000000);
    // The end points and gammas mean nothing for sRGB and stay 0, as does the profile.
    PutU32(Writer.Field(bmp::kColorSpaceType), bmp::kLcsSrgb);
    PutU32(Writer.Field(bmp::kIntent), bmp::kLcsGmImages);
    return Writer;
}

// Writes Width pixels as the stored row Dest: blue, green, red and, with Alpha, alpha bytes.
void PackRow(const std::uint32_t* Source, int Width, bool Alpha, std::uint8_t* Dest)
{
    if (Alpha) {
        for (int X = 0; X < Width; ++X, Dest += 4) {
            Dest[0] = BlueOf(Source[X]);
            Dest[1] = GreenOf(Source[X]);
            Dest[2] = RedOf(Source[X]);
            Dest[3] = AlphaOf(Source[X]);
        }
    } else {
        for (int X = 0; X < Width; ++X, Dest += 3) {
            Dest[0] = BlueOf(Source[X]);
            Dest[1] = GreenOf(Source[X]);
            Dest[2] = RedOf(Source[X]);
        }
    }
}

}

std::vector<std::uint8_t> EncodeBmp24(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels)
{
    assert(Width >= 0 && Height >= 0 && Pixels.size() == std::size_t(Width) * Height);
    if (Width == 0 || Height == 0)
        return {};
    TBmpWriter Writer = MakeWriter(Width, Height, false, false);
    for (int Y = 0; Y < Height; ++Y)
        PackRow(Pixels.data() + std::size_t(Y) * Width, Width, false, Writer.Row(Y));
    return std::move(Writer.Bytes);
}

std::vector<std::uint8_t> EncodeBmp32Alpha(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels)
{
    assert(Width >= 0 && Height >= 0 && Pixels.size() == std::size_t(Width) * Height);
    if (Width == 0 || Height == 0)
        return {};
    TBmpWriter Writer = MakeWriter(Width, Height, true, false);
    for (int Y = 0; Y < Height; ++Y)
        PackRow(Pixels.data() + std::size_t(Y) * Width, Width, true, Writer.Row(Y));
    return std::move(Writer.Bytes);
}

namespace {

// The rows written at once: a few hundred of an icon, one of a wide picture.
constexpr std::size_t kBandBytes = 256 * 1024;

// The rows of a file as they are given, bottom row first, in bands to the sink.
class TBandWriter {
public:
    TBandWriter(std::size_t RowSize, formats::TByteSink& Sink)
        : FRowSize(RowSize)
        , FBand(std::max<std::size_t>(1, kBandBytes / RowSize) * RowSize)
        , FSink(Sink)
    {
    }

    // The stored row to fill next.
    std::uint8_t* Next()
    {
        if (FUsed == FBand.size())
            Flush();
        std::uint8_t* Row = FBand.data() + FUsed;
        FUsed += FRowSize;
        return Row;
    }

    void Flush()
    {
        FSink.Write(FBand.data(), FUsed);
        FUsed = 0;
    }

private:
    std::size_t FRowSize;
    // Padding bytes stay 0 from here.
    std::vector<std::uint8_t> FBand;
    std::size_t FUsed = 0;
    formats::TByteSink& FSink;
};

bool HasTransparentPixel(formats::TRowSource& Source, std::vector<std::uint32_t>& Row)
{
    for (int Y = 0; Y < Source.Height(); ++Y) {
        Source.ReadRow(Y, Row.data());
        if (std::ranges::any_of(Row, IsTransparent))
            return true;
    }
    return false;
}

}

void EncodeBmp(formats::TRowSource& Source, bool WithAlpha, formats::TByteSink& Sink)
{
    const std::int16_t Width = Source.Width();
    const std::int16_t Height = Source.Height();
    if (Width == 0 || Height == 0)
        return;
    std::vector<std::uint32_t> Row(static_cast<std::size_t>(Width));
    const bool MayHaveAlpha = WithAlpha && Source.HasAlpha();
    if (Source.RandomAccess()) {
        const bool Alpha = MayHaveAlpha && HasTransparentPixel(Source, Row);
        const TBmpWriter Writer = MakeWriter(Width, Height, Alpha, true);
        Sink.Write(Writer.Bytes.data(), Writer.Bytes.size());
        TBandWriter Rows(Writer.RowSize(), Sink);
        for (int Y = Height - 1; Y >= 0; --Y) {
            Source.ReadRow(Y, Row.data());
            PackRow(Row.data(), Width, Alpha, Rows.Next());
        }
        Rows.Flush();
        return;
    }
    // Read once, top row first, into an output that takes bytes at any offset: each band of
    // rows goes where the file stores it, from the end of the file back.
    if (!MayHaveAlpha && Sink.CanWriteAt()) {
        const TBmpWriter Writer = MakeWriter(Width, Height, false, true);
        Sink.Write(Writer.Bytes.data(), Writer.Bytes.size());
        const std::size_t RowSize = Writer.RowSize();
        const int BandRows = int(std::max<std::size_t>(1, kBandBytes / RowSize));
        std::vector<std::uint8_t> Band(RowSize * std::size_t(BandRows));
        for (int First = 0; First < Height; First += BandRows) {
            const int Rows = std::min(BandRows, Height - First);
            // Row First + I is stored Rows - 1 - I rows into the band.
            for (int I = 0; I < Rows; ++I) {
                Source.ReadRow(First + I, Row.data());
                PackRow(
                    Row.data(), Width, false, Band.data() + std::size_t(Rows - 1 - I) * RowSize);
            }
            const std::uint64_t FileRow = std::uint64_t(Height - First - Rows);
            Sink.WriteAt(
                Writer.Bytes.size() + FileRow * RowSize, Band.data(), std::size_t(Rows) * RowSize);
        }
        return;
    }
    // Read once, top row first: the rows are held as the file stores them, 32 bits a pixel
    // until the alpha is known.
    TBmpWriter Whole = MakeWriter(Width, Height, MayHaveAlpha, false);
    bool Transparent = false;
    for (int Y = 0; Y < Height; ++Y) {
        Source.ReadRow(Y, Row.data());
        Transparent = Transparent || std::ranges::any_of(Row, IsTransparent);
        PackRow(Row.data(), Width, MayHaveAlpha, Whole.Row(Y));
    }
    if (!MayHaveAlpha || Transparent) {
        Sink.Write(Whole.Bytes.data(), Whole.Bytes.size());
        return;
    }
    const TBmpWriter Writer = MakeWriter(Width, Height, false, true);
    Sink.Write(Writer.Bytes.data(), Writer.Bytes.size());
    TBandWriter Rows(Writer.RowSize(), Sink);
    for (int Y = Height - 1; Y >= 0; --Y) {
        const std::uint8_t* Stored = Whole.Row(Y);
        std::uint8_t* Dest = Rows.Next();
        for (int X = 0; X < Width; ++X, Stored += 4, Dest += 3) {
            Dest[0] = Stored[0];
            Dest[1] = Stored[1];
            Dest[2] = Stored[2];
        }
    }
    Rows.Flush();
}

}
