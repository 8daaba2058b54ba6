/*
 * Numbers the distinct colours of a picture and spells such numbers as base-64 pixel keys. Colours
 * stay in a list in first-seen order, while a hash of slots beside it leads from a colour to its
 * index. The inline lookup in the header probes the slots and calls Add with the free slot it
 * ended on; growing rebuilds the slots but never renumbers a colour.
 */
#include "formats/xpm/ColorTable.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace xpm {

namespace {

// The base of the keys: the alphabet's digits without its final "#".
constexpr std::int16_t kKeyBase = 64;
constexpr std::size_t kMinSlots = 16;
static_assert(KeyAlphabet.size() == 65);

}

std::int16_t IntPower(std::int16_t Base, std::int16_t Exponent)
{
    std::int16_t Result = 1;
    for (std::int16_t Step = 0; Step < Exponent; ++Step)
        Result = static_cast<std::int16_t>(Result * Base);
    return Result;
}

std::int16_t CharsPerPixel(std::size_t ColorCount)
{
    // The logarithm of zero is what fails here.
    if (ColorCount == 0)
        throw platform::EInvalidOp();
    assert(ColorCount <= kMaxWideColors);
    // Whole powers of 64 compared exactly: 64 colours need 1 character, 4096 need 2.
    std::int16_t Chars = 0;
    for (std::size_t Power = 1; Power < ColorCount; Power *= kKeyBase)
        ++Chars;
    // A single colour gives 0 characters, so its key is empty.
    return Chars;
}

// CharsPerPixel may be at most 3: with 4 the first power, 64^3 = 262144, becomes 0 in 16 bits and
// the division fails. Index 65 in two characters gives digits 1 and 1, written "00".
void WriteKey(std::int16_t Index, std::int16_t CharsPerPixel, char* Out)
{
    assert(Index >= 0);
    for (std::int16_t Digit = 1; Digit <= CharsPerPixel; ++Digit) {
        std::int16_t Power = IntPower(kKeyBase, static_cast<std::int16_t>(CharsPerPixel - Digit));
        std::int16_t Value = static_cast<std::int16_t>(Index / Power);
        assert(Value < kKeyBase);
        *Out++ = KeyAlphabet[Value];
        Index = static_cast<std::int16_t>(Index % Power);
    }
}

void WriteWideKey(std::size_t Index, std::int16_t CharsPerPixel, char* Out)
{
    // Filling from the last digit back needs no powers, so nothing overflows.
    for (std::int16_t Digit = CharsPerPixel; Digit-- > 0; Index /= kKeyBase)
        Out[Digit] = KeyAlphabet[Index % kKeyBase];
    assert(Index == 0);
}

template <typename TIndexType, std::size_t MaxColors>
TBasicColorTable<TIndexType, MaxColors>::TBasicColorTable()
{
    Clear(0);
}

template <typename TIndexType, std::size_t MaxColors>
void TBasicColorTable<TIndexType, MaxColors>::Clear(std::size_t ExpectedColors)
{
    ExpectedColors = std::min(ExpectedColors, MaxColors);
    std::vector<platform::TColor> Items;
    Items.reserve(ExpectedColors);
    // At most half the slots are taken, which keeps the probe sequences short.
    const std::size_t SlotCount = std::bit_ceil(std::max(2 * ExpectedColors, kMinSlots));
    std::vector<TIndex> Slots(SlotCount, 0);
    // Both vectors exist by now and swapping cannot throw, so a failed allocation leaves the old
    // contents.
    FItems.swap(Items);
    FSlots.swap(Slots);
    FMask = static_cast<std::uint32_t>(SlotCount - 1);
    // The hash keeps its top bits: 16 slots give a shift of 28 and slots 0 to 15.
    FShift = 32 - std::countr_zero(SlotCount);
}

template <typename TIndexType, std::size_t MaxColors>
auto TBasicColorTable<TIndexType, MaxColors>::Add(platform::TColor Color, std::uint32_t Slot)
    -> TIndex
{
    if (FItems.size() == MaxColors)
        throw platform::EListError();
    // Everything that can fail comes before the table changes, so a failure leaves it whole.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(std::min(std::max(2 * FItems.size(), kMinSlots), MaxColors));
    // With 16 slots the ninth colour doubles them, as 18 > 16; Slot belonged to the old size and
    // must be found again.
    if (2 * (FItems.size() + 1) > FSlots.size()) {
        Resize(2 * FSlots.size());
        Slot = FindFreeSlot(Color);
    }
    FItems.push_back(Color);
    FSlots[Slot] = static_cast<TIndex>(FItems.size());
    return static_cast<TIndex>(FItems.size() - 1);
}

// Compares no colours, so Color must be known to be absent; the half of the slots left free ends
// the loop.
template <typename TIndexType, std::size_t MaxColors>
std::uint32_t TBasicColorTable<TIndexType, MaxColors>::FindFreeSlot(platform::TColor Color) const
{
    std::uint32_t Slot = Hash(Color, FShift);
    while (FSlots[Slot] != 0)
        Slot = (Slot + 1) & FMask;
    return Slot;
}

template <typename TIndexType, std::size_t MaxColors>
void TBasicColorTable<TIndexType, MaxColors>::Resize(std::size_t SlotCount)
{
    assert(std::has_single_bit(SlotCount) && SlotCount >= 2 * FItems.size());
    std::vector<TIndex> Slots(SlotCount, 0);
    const auto Mask = static_cast<std::uint32_t>(SlotCount - 1);
    const int Shift = 32 - std::countr_zero(SlotCount);
    // The entries are distinct, so each just takes the first free slot.
    for (std::size_t Index = 0; Index < FItems.size(); ++Index) {
        std::uint32_t Slot = Hash(FItems[Index], Shift);
        while (Slots[Slot] != 0)
            Slot = (Slot + 1) & Mask;
        Slots[Slot] = static_cast<TIndex>(Index + 1);
    }
    FSlots.swap(Slots);
    FMask = Mask;
    FShift = Shift;
}

// The member bodies are visible only here, so another table type needs its own instantiation.
template class TBasicColorTable<std::uint16_t, kMaxColors>;
template class TBasicColorTable<std::uint32_t, kMaxWideColors>;

}
