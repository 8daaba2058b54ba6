#pragma once

#include "formats/Image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xpm {

// The most entries a colour table holds, as many as the platform's list: its capacity grows 4,
// 8, 16 and then 16 at a time and may not exceed 16380, so the step from 16368 to 16384 fails.
inline constexpr std::size_t kMaxColors = 16368;

// The digits of a key: position p stands for the base-64 digit p; the final "#" is never written.
inline constexpr std::string_view KeyAlphabet
    = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&#";

// Base raised to Exponent in 16-bit arithmetic (1 for an Exponent of 0 or less); throws nothing.
std::int16_t IntPower(std::int16_t Base, std::int16_t Exponent);

// The most entries the converter's colour table holds: one for every pixel of the largest
// picture.
inline constexpr std::size_t kMaxWideColors = formats::kMaxPixels;

// The number of key characters for ColorCount colours, the smallest k with 64^k >= ColorCount;
// throws EInvalidOp for an empty table.
std::int16_t CharsPerPixel(std::size_t ColorCount);

// Writes the CharsPerPixel characters of the key of Index to Out, most significant digit first;
// throws nothing.
void WriteKey(std::int16_t Index, std::int16_t CharsPerPixel, char* Out);

// Writes the key of Index as WriteKey does, for an index of any width; throws nothing.
void WriteWideKey(std::size_t Index, std::int16_t CharsPerPixel, char* Out);

// The distinct colours of a picture in first-seen order, found through an open-addressing hash:
// at most MaxColors of them, each known by an index of type TIndexType.
template <typename TIndexType, std::size_t MaxColors> class TBasicColorTable {
public:
    using TIndex = TIndexType;
    static constexpr std::size_t kCapacity = MaxColors;

    // An empty table; throws std::bad_alloc.
    TBasicColorTable();

    // Empties the table and prepares it for up to ExpectedColors colours, so that adding that
    // many takes no further memory; throws std::bad_alloc.
    void Clear(std::size_t ExpectedColors);

    // The index of the entry whose 32 bits equal Color, appending Color as the new last entry
    // when there is none; throws EListError when a new colour would be entry MaxColors + 1,
    // std::bad_alloc when the table must grow and cannot.
    TIndex IndexOrAdd(platform::TColor Color)
    {
        std::uint32_t Slot = Hash(Color, FShift);
        for (;;) {
            TIndex Entry = FSlots[Slot];
            if (Entry == 0)
                return Add(Color, Slot);
            if (FItems[Entry - 1] == Color)
                return Entry - 1;
            Slot = (Slot + 1) & FMask;
        }
    }

    // The number of entries; throws nothing.
    std::size_t Count() const { return FItems.size(); }
    // The colour of entry Index, exactly as it was added; throws nothing.
    platform::TColor Items(std::size_t Index) const { return FItems[Index]; }
    // Every entry in index order; throws nothing.
    std::span<const platform::TColor> Colors() const { return FItems; }

private:
    static std::uint32_t Hash(platform::TColor Color, int Shift)
    {
        // Multiplicative hashing spreads neighbouring colours (gradients) over the slots.
        return (static_cast<std::uint32_t>(Color) * 0x9E3779B1u) >> Shift;
    }
    std::uint32_t FindFreeSlot(platform::TColor Color) const;
    TIndex Add(platform::TColor Color, std::uint32_t Slot);
    void Resize(std::size_t SlotCount);

    std::vector<platform::TColor> FItems;
    // Each slot holds an entry's index plus one, or 0 when it is free.
    std::vector<TIndex> FSlots;
    std::uint32_t FMask = 0;
    int FShift = 0;
};

// The window's table, as many entries as the platform's list holds.
using TColorTable = TBasicColorTable<std::uint16_t, kMaxColors>;
// The converter's table, of any number of colours a picture can have.
using TWideColorTable = TBasicColorTable<std::uint32_t, kMaxWideColors>;

extern template class TBasicColorTable<std::uint16_t, kMaxColors>;
extern template class TBasicColorTable<std::uint32_t, kMaxWideColors>;

}
