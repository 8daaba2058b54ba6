// Lays out the headers and bottom-up rows of the BMP files a bitmap is saved as.

#include "formats/bmp/BmpEncoder.h"

#include "base/Color.h"
#include "formats/bmp/BmpFormat.h"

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
    TBmpWriter(std::int16_t Width, std::int16_t Height, int BitCount, std::uint32_t HeaderSize,
        std::uint32_t Compression)
        : FHeight(Height)
        , FHeadersSize(bmp::kFileHeaderSize + HeaderSize)
        , FRowSize((std::uint32_t(Width) * BitCount + 31) / 32 * 4)
    {
        const std::uint32_t ImageSize = FRowSize * std::uint32_t(Height);
        Bytes.resize(FHeadersSize + std::size_t(ImageSize));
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

    std::vector<std::uint8_t> Bytes;

private:
    std::int16_t FHeight;
    std::uint32_t FHeadersSize;
    std::uint32_t FRowSize;
};

}

std::vector<std::uint8_t> EncodeBmp24(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels)
{
    assert(Width >= 0 && Height >= 0 && Pixels.size() == std::size_t(Width) * Height);
    if (Width == 0 || Height == 0)
        return {};
    TBmpWriter Writer(Width, Height, 24, bmp::kInfoHeaderSize, bmp::kBiRgb);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Dest = Writer.Row(Y);
        const std::uint32_t* Source = Pixels.data() + std::size_t(Y) * Width;
        for (int X = 0; X < Width; ++X, Dest += 3) {
            Dest[0] = BlueOf(Source[X]);
            Dest[1] = GreenOf(Source[X]);
            Dest[2] = RedOf(Source[X]);
        }
    }
    return std::move(Writer.Bytes);
}

std::vector<std::uint8_t> EncodeBmp32Alpha(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels)
{
    assert(Width >= 0 && Height >= 0 && Pixels.size() == std::size_t(Width) * Height);
    if (Width == 0 || Height == 0)
        return {};
    TBmpWriter Writer(Width, Height, 32, bmp::kV5HeaderSize, bmp::kBiBitFields);
    PutU32(Writer.Field(bmp::kRedMask), 0x00FF0000);
    PutU32(Writer.Field(bmp::kGreenMask), 0x0000FF00);
    PutU32(Writer.Field(bmp::kBlueMask), 0x000000FF);
    PutU32(Writer.Field(bmp::kAlphaMask), 0xFF000000);
    // The end points and gammas mean nothing for sRGB and stay 0, as does the profile.
    PutU32(Writer.Field(bmp::kColorSpaceType), bmp::kLcsSrgb);
    PutU32(Writer.Field(bmp::kIntent), bmp::kLcsGmImages);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Dest = Writer.Row(Y);
        const std::uint32_t* Source = Pixels.data() + std::size_t(Y) * Width;
        for (int X = 0; X < Width; ++X, Dest += 4) {
            Dest[0] = BlueOf(Source[X]);
            Dest[1] = GreenOf(Source[X]);
            Dest[2] = RedOf(Source[X]);
            Dest[3] = AlphaOf(Source[X]);
        }
    }
    return std::move(Writer.Bytes);
}

}
