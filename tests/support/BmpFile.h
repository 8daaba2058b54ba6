#pragma once

#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// BMP files built in code, every field named, for the tests and the benchmarks.
namespace support {

// The compression field's values.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitFields = 3;
inline constexpr std::uint32_t kBiAlphaBitFields = 6;

// Appends Value as the little-endian 16-bit or 32-bit field of a file.
inline void PutU16(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

inline void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    PutU16(Out, Value & 0xFFFF);
    PutU16(Out, Value >> 16);
}

// The fields of a BMP file that the tests vary; Build lays them out in file order.
struct TBmpFile {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t ColorsUsed = 0;
    // Pixels per metre, across and down alike.
    std::uint32_t Resolution = 0;
    // Red, green, blue and alpha bit fields: in the header from its byte 40 on as far as it
    // holds them (52 bytes hold three, 56 and more four), the rest right after it.
    std::vector<std::uint32_t> Masks {};
    std::vector<platform::TColor> Palette {};
    // Bytes between the colour table and the pixels.
    std::vector<std::uint8_t> Gap {};
    // The pixel data exactly as stored: rows bottom-up unless Height is negative, or RLE codes.
    std::vector<std::uint8_t> Pixels {};
    // Replaces the true pixel offset.
    std::optional<std::uint32_t> PixelOffset {};

    std::vector<std::uint8_t> Build() const
    {
        const bool Core = HeaderSize == 12;
        const std::uint32_t EntrySize = Core ? 3 : 4;
        const std::size_t MasksInHeader = HeaderSize >= 56 ? 4 : (HeaderSize >= 52 ? 3 : 0);
        const std::size_t MasksAfter = Masks.size() - std::min(Masks.size(), MasksInHeader);
        const auto Offset = static_cast<std::uint32_t>(
            14 + HeaderSize + 4 * MasksAfter + EntrySize * Palette.size() + Gap.size());
        std::vector<std::uint8_t> Out { 'B', 'M' }; // bfType
        PutU32(Out, Offset + static_cast<std::uint32_t>(Pixels.size())); // bfSize
        PutU16(Out, 0); // bfReserved1
        PutU16(Out, 0); // bfReserved2
        PutU32(Out, PixelOffset.value_or(Offset)); // bfOffBits
        PutU32(Out, HeaderSize); // biSize
        if (Core) {
            PutU16(Out, static_cast<std::uint32_t>(Width)); // bcWidth
            PutU16(Out, static_cast<std::uint32_t>(Height)); // bcHeight
            PutU16(Out, 1); // bcPlanes
            PutU16(Out, BitCount); // bcBitCount
        } else {
            PutU32(Out, static_cast<std::uint32_t>(Width)); // biWidth
            PutU32(Out, static_cast<std::uint32_t>(Height)); // biHeight, negative for top-down
            PutU16(Out, 1); // biPlanes
            PutU16(Out, BitCount); // biBitCount
            PutU32(Out, Compression); // biCompression
            PutU32(Out, static_cast<std::uint32_t>(Pixels.size())); // biSizeImage
            PutU32(Out, Resolution); // biXPelsPerMeter
            PutU32(Out, Resolution); // biYPelsPerMeter
            PutU32(Out, ColorsUsed); // biClrUsed, 0 for all 2^BitCount
            PutU32(Out, 0); // biClrImportant
            for (std::size_t Index = 0; Index < Masks.size() && Index < MasksInHeader; ++Index)
                PutU32(Out, Masks[Index]); // biRedMask, biGreenMask, biBlueMask, biAlphaMask
            // Shorter headers (OS/2 2.x) end early; later versions' other fields are all 0.
            Out.resize(14 + HeaderSize);
        }
        for (std::size_t Index = Masks.size() - MasksAfter; Index < Masks.size(); ++Index)
            PutU32(Out, Masks[Index]);
        for (platform::TColor Color : Palette) {
            const auto Rgb = static_cast<std::uint32_t>(Color);
            Out.push_back(platform::BlueOf(Rgb));
            Out.push_back(platform::GreenOf(Rgb));
            Out.push_back(platform::RedOf(Rgb));
            if (!Core)
                Out.push_back(0); // reserved
        }
        Out.insert(Out.end(), Gap.begin(), Gap.end());
        Out.insert(Out.end(), Pixels.begin(), Pixels.end());
        return Out;
    }
};

}
