#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

// PNG files built byte by byte for the tests, with zlib for the compression and the checksums
// only, so that a reader is tested against files no PNG library made.
namespace support {

using TPngBytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kPngGrey = 0;
inline constexpr std::uint8_t kPngRgb = 2;
inline constexpr std::uint8_t kPngIndexed = 3;
inline constexpr std::uint8_t kPngGreyAlpha = 4;
inline constexpr std::uint8_t kPngRgba = 6;

inline void PutU32BE(TPngBytes& Bytes, std::uint32_t Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Bytes.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

// One chunk: length, type, data and the CRC of type and data.
inline TPngBytes PngChunk(std::string_view Type, const TPngBytes& Data)
{
    TPngBytes Chunk;
    PutU32BE(Chunk, static_cast<std::uint32_t>(Data.size()));
    Chunk.insert(Chunk.end(), Type.begin(), Type.end());
    Chunk.insert(Chunk.end(), Data.begin(), Data.end());
    const uLong Crc = crc32(0, Chunk.data() + 4, static_cast<uInt>(Chunk.size() - 4));
    PutU32BE(Chunk, static_cast<std::uint32_t>(Crc));
    return Chunk;
}

inline TPngBytes Compressed(const TPngBytes& Raw, int Level = Z_DEFAULT_COMPRESSION)
{
    uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
    TPngBytes Out(Size);
    compress2(Out.data(), &Size, Raw.data(), static_cast<uLong>(Raw.size()), Level);
    Out.resize(Size);
    return Out;
}

// A picture as a PNG file holds it: Channels samples a pixel of BitDepth bits each, in the
// order of the colour type (grey; R G B; index; grey, alpha; R G B A).
struct TPngImage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t ColorType = kPngRgb;
    std::uint8_t BitDepth = 8;
    bool Interlaced = false;
    // Width x Height x Channels samples, top row first.
    std::vector<std::uint16_t> Samples;
    // Chunks between IHDR and IDAT: PLTE, tRNS, gAMA, ...
    std::vector<TPngBytes> Extra;
    // The zlib compression level of the pixel data.
    int Level = Z_DEFAULT_COMPRESSION;

    int Channels() const
    {
        switch (ColorType) {
        case kPngRgb:
            return 3;
        case kPngGreyAlpha:
            return 2;
        case kPngRgba:
            return 4;
        default:
            return 1;
        }
    }

    TPngBytes Header() const
    {
        TPngBytes Data;
        PutU32BE(Data, Width);
        PutU32BE(Data, Height);
        Data.insert(Data.end(), { BitDepth, ColorType, 0, 0, std::uint8_t(Interlaced ? 1 : 0) });
        return Data;
    }

    // The filtered rows (filter type 0) of the whole picture, or pass after pass of Adam7.
    TPngBytes Scanlines() const
    {
        TPngBytes Raw;
        auto Pass = [&](std::uint32_t X0, std::uint32_t Y0, std::uint32_t DX, std::uint32_t DY) {
            if (X0 >= Width)
                return;
            for (std::uint32_t Y = Y0; Y < Height; Y += DY) {
                Raw.push_back(0);
                std::uint32_t Bits = 0;
                int Filled = 0;
                for (std::uint32_t X = X0; X < Width; X += DX) {
                    for (int C = 0; C < Channels(); ++C) {
                        const std::uint16_t Sample = Samples[(Y * Width + X) * Channels() + C];
                        if (BitDepth == 16) {
                            Raw.push_back(static_cast<std::uint8_t>(Sample >> 8));
                            Raw.push_back(static_cast<std::uint8_t>(Sample));
                        } else {
                            Bits = Bits << BitDepth | Sample;
                            Filled += BitDepth;
                            if (Filled == 8) {
                                Raw.push_back(static_cast<std::uint8_t>(Bits));
                                Bits = 0;
                                Filled = 0;
                            }
                        }
                    }
                }
                if (Filled > 0)
                    Raw.push_back(static_cast<std::uint8_t>(Bits << (8 - Filled)));
            }
        };
        if (!Interlaced) {
            Pass(0, 0, 1, 1);
        } else {
            constexpr std::array<std::array<std::uint32_t, 4>, 7> kPasses = { {
                { 0, 0, 8, 8 },
                { 4, 0, 8, 8 },
                { 0, 4, 4, 8 },
                { 2, 0, 4, 4 },
                { 0, 2, 2, 4 },
                { 1, 0, 2, 2 },
                { 0, 1, 1, 2 },
            } };
            for (const auto& [X0, Y0, DX, DY] : kPasses)
                Pass(X0, Y0, DX, DY);
        }
        return Raw;
    }

    // The whole file: signature, IHDR, the extra chunks, one IDAT, IEND.
    TPngBytes File() const
    {
        TPngBytes Bytes = { 137, 80, 78, 71, 13, 10, 26, 10 };
        auto Append = [&](const TPngBytes& Chunk) {
            Bytes.insert(Bytes.end(), Chunk.begin(), Chunk.end());
        };
        Append(PngChunk("IHDR", Header()));
        for (const TPngBytes& Chunk : Extra)
            Append(Chunk);
        Append(PngChunk("IDAT", Compressed(Scanlines(), Level)));
        Append(PngChunk("IEND", {}));
        return Bytes;
    }
};

}
