#pragma once

#include "base/Color.h"
#include "tests/support/BmpFile.h"

#include <cstdint>
#include <optional>
#include <vector>

// Icon and cursor files built in code, every field named, for the tests.
namespace support {

// A BMP entry: the header behind a BMP file's file header, its colour table, the colour rows and
// the mask rows, both bottom-up and each padded to 4 bytes.
struct TIcoBmp {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 1;
    // The picture's height; the header says twice that unless HeightField replaces it.
    std::int32_t Height = 1;
    std::optional<std::int32_t> HeightField {};
    std::uint16_t BitCount = 32;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t ColorsUsed = 0;
    std::vector<platform::TColor> Palette {};
    std::vector<std::uint8_t> Pixels {};
    std::vector<std::uint8_t> Mask {};

    std::vector<std::uint8_t> Build() const
    {
        std::vector<std::uint8_t> Out;
        PutU32(Out, HeaderSize); // biSize
        PutU32(Out, static_cast<std::uint32_t>(Width)); // biWidth
        PutU32(Out, static_cast<std::uint32_t>(HeightField.value_or(2 * Height))); // biHeight
        PutU16(Out, 1); // biPlanes
        PutU16(Out, BitCount); // biBitCount
        PutU32(Out, Compression); // biCompression
        PutU32(Out, static_cast<std::uint32_t>(Pixels.size() + Mask.size())); // biSizeImage
        PutU32(Out, 0); // biXPelsPerMeter
        PutU32(Out, 0); // biYPelsPerMeter
        PutU32(Out, ColorsUsed); // biClrUsed, 0 for all 2^BitCount
        PutU32(Out, 0); // biClrImportant
        // Later versions' other fields are all 0.
        Out.resize(HeaderSize);
        for (platform::TColor Color : Palette) {
            const auto Rgb = static_cast<std::uint32_t>(Color);
            Out.push_back(platform::BlueOf(Rgb));
            Out.push_back(platform::GreenOf(Rgb));
            Out.push_back(platform::RedOf(Rgb));
            Out.push_back(0); // reserved
        }
        Out.insert(Out.end(), Pixels.begin(), Pixels.end());
        Out.insert(Out.end(), Mask.begin(), Mask.end());
        return Out;
    }
};

// One directory entry and its bytes.
struct TIcoEntry {
    std::vector<std::uint8_t> Data;
    // The sizes the directory names, 0 standing for 256.
    std::uint8_t Width = 1;
    std::uint8_t Height = 1;
    // An icon's planes and bits per pixel, a cursor's hotspot across and down.
    std::uint16_t PlanesOrX = 1;
    std::uint16_t BitCountOrY = 32;
    // Replace the true length and place of Data.
    std::optional<std::uint32_t> Size {};
    std::optional<std::uint32_t> Offset {};
};

struct TIcoFile {
    // 1 for an icon, 2 for a cursor.
    std::uint16_t Type = 1;
    std::vector<TIcoEntry> Entries {};
    // Replaces the number of entries.
    std::optional<std::uint16_t> Count {};

    std::vector<std::uint8_t> Build() const
    {
        std::vector<std::uint8_t> Out;
        PutU16(Out, 0); // idReserved
        PutU16(Out, Type); // idType
        PutU16(Out, Count.value_or(static_cast<std::uint16_t>(Entries.size()))); // idCount
        auto Offset = static_cast<std::uint32_t>(6 + 16 * Entries.size());
        for (const TIcoEntry& Entry : Entries) {
            Out.push_back(Entry.Width); // bWidth
            Out.push_back(Entry.Height); // bHeight
            Out.push_back(0); // bColorCount
            Out.push_back(0); // bReserved
            PutU16(Out, Entry.PlanesOrX); // wPlanes or wXHotspot
            PutU16(Out, Entry.BitCountOrY); // wBitCount or wYHotspot
            PutU32(Out,
                Entry.Size.value_or(static_cast<std::uint32_t>(Entry.Data.size()))); // dwBytesInRes
            PutU32(Out, Entry.Offset.value_or(Offset)); // dwImageOffset
            Offset += static_cast<std::uint32_t>(Entry.Data.size());
        }
        for (const TIcoEntry& Entry : Entries)
            Out.insert(Out.end(), Entry.Data.begin(), Entry.Data.end());
        return Out;
    }
};

}
