// Turns one stored row of an uncompressed file into pixels, by the layout its depth and bit
// fields give.

#include "formats/bmp/BmpRows.h"

#include "base/Messages.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>
#include <vector>

namespace platform::bmp {

namespace {

// One channel of a 16 or 32 bits per pixel file, given by its bit mask and widened to 8 bits by
// WidenChannel; a channel without bits gives 0.
class TChannel {
public:
    explicit TChannel(std::uint32_t Mask = 0)
        : FMask(Mask)
        , FShift(Mask == 0 ? 0 : std::countr_zero(Mask))
        , FBits(std::popcount(Mask))
    {
        // Channels of 8 bits or fewer, nearly all of them, are a lookup; wider ones a shift.
        if (FBits != 0 && FBits <= 8) {
            FTable.resize(std::size_t(1) << FBits);
            for (std::uint32_t Value = 0; Value < FTable.size(); ++Value)
                FTable[Value] = WidenChannel(Value, FBits);
        }
    }

    std::uint32_t operator()(std::uint32_t Pixel) const
    {
        std::uint32_t Value = (Pixel & FMask) >> FShift;
        return FTable.empty() ? (FBits == 0 ? 0 : Value >> (FBits - 8)) : FTable[Value];
    }

private:
    std::uint32_t FMask;
    int FShift;
    int FBits;
    std::vector<std::uint8_t> FTable;
};

// The index of pixel X in a row of 1 or 4 bits per pixel, the leftmost pixel in the high bits of
// each byte.
std::uint32_t IndexAt(const std::uint8_t* Source, std::int64_t X, int BitCount)
{
    const std::int64_t Bit = X * BitCount;
    const int Shift = 8 - BitCount - static_cast<int>(Bit % 8);
    return (Source[Bit / 8] >> Shift) & ((1u << BitCount) - 1);
}

// 0x..RRGGBB (the order of a file's bytes blue, green, red) as 0x00BBGGRR; bits 24-31 of Value
// are dropped.
std::uint32_t SwapRedBlue(std::uint32_t Value) { return __builtin_bswap32(Value << 8); }

// 0xAARRGGBB (blue, green, red, alpha) as 0xAABBGGRR.
std::uint32_t SwapRedBlueKeepAlpha(std::uint32_t Value)
{
    return (Value & 0xFF00FF00) | ((Value >> 16) & 0xFF) | ((Value & 0xFF) << 16);
}

class TDecoder final : public TRowDecoder {
public:
    explicit TDecoder(const TBmpHeader& Header)
        : FWidth(Header.Width)
        , FBitCount(Header.BitCount)
        , FLookup(MakeColorLookup(Header.Palette))
    {
        const auto& Masks = Header.Masks;
        const auto IsByteWide = [](std::uint32_t Mask) { return std::popcount(Mask) == 8; };
        const bool HasAlpha = Masks[3] != 0;
        if (FBitCount == 8) {
            FKind = TKind::Indexed8;
        } else if (FBitCount < 8) {
            FKind = TKind::Indexed;
        } else if (FBitCount == 24) {
            FKind = TKind::Rgb24;
        } else if (FBitCount == 32 && IsByteWide(Masks[0]) && IsByteWide(Masks[1])
            && IsByteWide(Masks[2]) && (!HasAlpha || IsByteWide(Masks[3]))) {
            FShifts = { std::countr_zero(Masks[0]), std::countr_zero(Masks[1]),
                std::countr_zero(Masks[2]), HasAlpha ? std::countr_zero(Masks[3]) : 0 };
            FAlphaBits = HasAlpha ? 0xFF : 0;
            if (FShifts == std::array<int, 4> { 16, 8, 0, 0 } && !HasAlpha)
                FKind = TKind::StandardBytes;
            else if (FShifts == std::array<int, 4> { 16, 8, 0, 24 })
                FKind = TKind::StandardBytesAlpha;
            else
                FKind = TKind::ByteChannels;
        } else {
            FChannels = { TChannel(Masks[0]), TChannel(Masks[1]), TChannel(Masks[2]),
                TChannel(Masks[3]) };
            FKind = TKind::ScaledChannels;
        }
    }

    void Decode(const std::uint8_t* Source, std::uint32_t* Dest) const override
    {
        switch (FKind) {
        case TKind::Indexed8:
            DecodeIndexed8Row(Source, Dest);
            break;
        case TKind::Indexed:
            for (std::int64_t X = 0; X < FWidth; ++X)
                Dest[X] = FLookup[IndexAt(Source, X, FBitCount)];
            break;
        case TKind::Rgb24:
            DecodeRgb24Row(Source, Dest);
            break;
        case TKind::StandardBytes:
            for (std::int64_t X = 0; X < FWidth; ++X, Source += 4)
                Dest[X] = SwapRedBlue(LoadU32(Source));
            break;
        case TKind::StandardBytesAlpha:
            for (std::int64_t X = 0; X < FWidth; ++X, Source += 4)
                Dest[X] = SwapRedBlueKeepAlpha(LoadU32(Source));
            break;
        case TKind::ByteChannels:
            DecodeByteChannelsRow(Source, Dest);
            break;
        case TKind::ScaledChannels:
            DecodeScaledRow(Source, Dest);
            break;
        }
    }

private:
    enum class TKind {
        Indexed8,
        Indexed,
        Rgb24,
        StandardBytes,
        StandardBytesAlpha,
        ByteChannels,
        ScaledChannels
    };

    // Four pixels are looked up, then stored at once, which becomes one wide store; a store per
    // pixel makes the row take about 40% longer.
    void DecodeIndexed8Row(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const std::uint32_t* Colors = FLookup.data();
        std::int64_t X = 0;
        for (; X + 4 <= FWidth; X += 4) {
            const std::uint32_t Four[4] = { Colors[Source[X]], Colors[Source[X + 1]],
                Colors[Source[X + 2]], Colors[Source[X + 3]] };
            std::memcpy(Dest + X, Four, sizeof Four);
        }
        for (; X < FWidth; ++X)
            Dest[X] = Colors[Source[X]];
    }

    // Four bytes from a pixel on are blue, green, red and a byte of the next pixel. The last
    // pixel of a row is read byte by byte, as the file may end right behind it.
    void DecodeRgb24Row(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const std::int64_t Last = FWidth - 1;
        for (std::int64_t X = 0; X < Last; ++X, Source += 3)
            Dest[X] = SwapRedBlue(LoadU32(Source));
        Dest[Last] = static_cast<std::uint32_t>(RGB(Source[2], Source[1], Source[0]));
    }

    // Channels of eight bits each, as nearly every 32 bits per pixel file has them, need only a
    // shift each.
    void DecodeByteChannelsRow(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        for (std::int64_t X = 0; X < FWidth; ++X, Source += 4) {
            const std::uint32_t Value = LoadU32(Source);
            Dest[X] = static_cast<std::uint32_t>(RGB((Value >> FShifts[0]) & 0xFF,
                          (Value >> FShifts[1]) & 0xFF, (Value >> FShifts[2]) & 0xFF))
                | (((Value >> FShifts[3]) & FAlphaBits) << 24);
        }
    }

    void DecodeScaledRow(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const int PixelBytes = FBitCount / 8;
        const auto& [Red, Green, Blue, Alpha] = FChannels;
        for (std::int64_t X = 0; X < FWidth; ++X, Source += PixelBytes) {
            std::uint32_t Value = Source[0] | (Source[1] << 8);
            if (PixelBytes == 4)
                Value |= (std::uint32_t(Source[2]) << 16) | (std::uint32_t(Source[3]) << 24);
            Dest[X] = static_cast<std::uint32_t>(RGB(Red(Value), Green(Value), Blue(Value)))
                | (Alpha(Value) << 24);
        }
    }

    std::int64_t FWidth;
    int FBitCount;
    TColorLookup FLookup;
    TKind FKind = TKind::Rgb24;
    std::array<int, 4> FShifts {};
    std::uint32_t FAlphaBits = 0;
    std::array<TChannel, 4> FChannels;
};

// The rows of a whole file in memory.
class TRows final : public TBmpRows {
public:
    TRows(std::shared_ptr<const TBytes> Owner, const TBmpHeader& Header)
        : FBytes(*Owner)
        , FOwner(std::move(Owner))
        , FHeight(Header.Height)
        , FTopDown(Header.TopDown)
        , FRowSize(Header.RowSize())
        , FPixelOffset(Header.PixelOffset)
        , FDecoder(Header)
    {
    }

    void DecodeRow(std::int64_t Y, std::uint32_t* Dest) const override
    {
        const std::int64_t FileRow = FTopDown ? Y : FHeight - 1 - Y;
        FDecoder.Decode(FBytes.data() + FPixelOffset + FileRow * FRowSize, Dest);
    }

private:
    std::span<const std::uint8_t> FBytes;
    std::shared_ptr<const TBytes> FOwner;
    std::int64_t FHeight;
    bool FTopDown;
    std::int64_t FRowSize;
    std::uint64_t FPixelOffset;
    TDecoder FDecoder;
};

}

std::unique_ptr<const TRowDecoder> MakeRowDecoder(const TBmpHeader& Header)
{
    return std::make_unique<const TDecoder>(Header);
}

std::uint8_t WidenChannel(std::uint32_t Value, int Bits)
{
    assert(Bits >= 1 && Bits <= 32 && (Bits == 32 || Value < (std::uint64_t(1) << Bits)));
    if (Bits >= 8)
        return static_cast<std::uint8_t>(Value >> (Bits - 8));
    // The value's bits stand again and again behind each other until eight are filled; the
    // first eight of them are the result.
    std::uint32_t Repeated = 0;
    int Filled = 0;
    for (; Filled < 8; Filled += Bits)
        Repeated = (Repeated << Bits) | Value;
    return static_cast<std::uint8_t>(Repeated >> (Filled - 8));
}

std::shared_ptr<const TBmpRows> MakePixelRows(
    std::shared_ptr<const TBytes> Bytes, const TBmpHeader& Header)
{
    return std::make_shared<const TRows>(std::move(Bytes), Header);
}

bool HasNonZeroFourthByte(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header)
{
    // The rows of 32-bit pixels have no padding, so the pixels lie back to back.
    const std::uint8_t* Source = Bytes.data() + Header.PixelOffset;
    const std::int64_t Pixels = Header.Width * Header.Height;
    // Eight thousand pixels at a time, so that a file with alpha stops the scan early.
    constexpr std::int64_t kBlock = 8192;
    for (std::int64_t Start = 0; Start < Pixels; Start += kBlock) {
        const std::int64_t End = std::min(Pixels, Start + kBlock);
        std::uint32_t Seen = 0;
        for (std::int64_t Index = Start; Index < End; ++Index)
            Seen |= LoadU32(Source + 4 * Index);
        if ((Seen & kAlphaBits) != 0)
            return true;
    }
    return false;
}

std::uint32_t LargestIndex(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header)
{
    const int BitCount = Header.BitCount;
    std::uint32_t Largest = 0;
    for (std::int64_t Row = 0; Row < Header.Height; ++Row) {
        const std::uint8_t* Source = Bytes.data() + Header.PixelOffset + Row * Header.RowSize();
        if (BitCount == 8) {
            std::uint8_t RowLargest = 0;
            for (std::int64_t X = 0; X < Header.Width; ++X)
                RowLargest = std::max(RowLargest, Source[X]);
            Largest = std::max<std::uint32_t>(Largest, RowLargest);
        } else {
            for (std::int64_t X = 0; X < Header.Width; ++X)
                Largest = std::max(Largest, IndexAt(Source, X, BitCount));
        }
    }
    return Largest;
}

bool HasShortColorTable(const TBmpHeader& Header)
{
    return Header.BitCount <= 8 && Header.Palette.size() != (std::size_t(1) << Header.BitCount);
}

void CheckLargestIndex(std::uint32_t Largest, const TBmpHeader& Header)
{
    if (Largest >= Header.Palette.size())
        Refuse(messages::kBmpColorIndexFormat, std::to_string(Largest));
}

void CheckIndices(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header)
{
    if (HasShortColorTable(Header))
        CheckLargestIndex(LargestIndex(Bytes, Header), Header);
}

}
