// The RLE8 and RLE4 codes, decoded in file order and clipped at each row's end.

#include "formats/bmp/BmpRle.h"

#include "base/Messages.h"

#include <algorithm>
#include <string>

namespace platform::bmp {

namespace {

// Walks the codes in file order, so that everything before the position (Row, X) has been
// written; a move fills what it passes over.
class TRleDecoder {
public:
    TRleDecoder(
        std::span<const std::uint8_t> Bytes, const TBmpHeader& Header, std::uint32_t* Pixels)
        : FBytes(Bytes)
        , FHeader(Header)
        , FLookup(MakeColorLookup(Header.Palette))
        , FPixels(Pixels)
        , FRle4(Header.Compression == kBiRle4)
        , FBackground(FLookup[0])
        , FPosition(Header.PixelOffset)
    {
    }

    void Run()
    {
        // Once the last row is done the picture is complete, and the codes behind are not read.
        while (FRow < FHeader.Height) {
            if (FPosition + 2 > FBytes.size())
                Refuse(messages::kBmpPixelDataEndsEarly);
            const std::uint8_t First = FBytes[FPosition];
            const std::uint8_t Second = FBytes[FPosition + 1];
            FPosition += 2;
            if (First > 0) {
                EncodedRun(First, Second);
                continue;
            }
            switch (Second) {
            case kRleEndOfLine:
                MoveTo(FRow + 1, 0);
                break;
            case kRleEndOfBitmap:
                MoveTo(FHeader.Height, 0);
                break;
            case kRleDelta:
                Delta();
                break;
            default:
                AbsoluteRun(Second);
                break;
            }
        }
    }

private:
    std::uint32_t* DestRow(std::int64_t FileRow) const
    {
        const std::int64_t Y = FHeader.TopDown ? FileRow : FHeader.Height - 1 - FileRow;
        return FPixels + Y * FHeader.Width;
    }

    // Moves to (ToRow, ToX), at most to the end of the picture, filling what lies between.
    void MoveTo(std::int64_t ToRow, std::int64_t ToX)
    {
        if (ToRow >= FHeader.Height) {
            ToRow = FHeader.Height;
            ToX = 0;
        }
        for (; FRow < ToRow; ++FRow, FX = 0)
            std::fill(DestRow(FRow) + FX, DestRow(FRow) + FHeader.Width, FBackground);
        if (FX < ToX)
            std::fill(DestRow(FRow) + FX, DestRow(FRow) + ToX, FBackground);
        FX = std::max(FX, ToX);
    }

    void Delta()
    {
        if (FPosition + 2 > FBytes.size())
            Refuse(messages::kBmpPixelDataEndsEarly);
        const std::int64_t ToX = FX + FBytes[FPosition];
        const std::int64_t ToRow = FRow + FBytes[FPosition + 1];
        FPosition += 2;
        if (ToRow < FHeader.Height && ToX > FHeader.Width)
            Refuse(messages::kBmpDeltaPastRow);
        MoveTo(ToRow, ToX);
    }

    // How many of Count pixels from the position on lie within the row; the rest are dropped.
    std::int64_t WithinRow(std::int64_t Count) const { return std::min(Count, FHeader.Width - FX); }

    [[noreturn]] static void RefuseIndex(std::uint32_t Index)
    {
        Refuse(messages::kBmpColorIndexFormat, std::to_string(Index));
    }

    std::uint32_t Color(std::uint32_t Index) const
    {
        const std::uint32_t Value = FLookup[Index];
        if (Value == kNoColor)
            RefuseIndex(Index);
        return Value;
    }

    void EncodedRun(std::int64_t Count, std::uint8_t Value)
    {
        const std::int64_t Length = WithinRow(Count);
        std::uint32_t* Dest = DestRow(FRow) + FX;
        FX += Length;
        if (Length == 0)
            return;
        if (!FRle4) {
            std::fill(Dest, Dest + Length, Color(Value));
            return;
        }
        // The second nibble counts only when the run uses it.
        const std::uint32_t Colors[2] = { Color(Value >> 4), Length > 1 ? Color(Value & 0x0F) : 0 };
        for (std::int64_t Index = 0; Index < Length; ++Index)
            Dest[Index] = Colors[Index & 1];
    }

    // The stream holds every one of Count pixels, padded to a whole number of 16-bit words,
    // whatever part of them the row keeps.
    void AbsoluteRun(std::int64_t Count)
    {
        const std::uint64_t DataBytes = FRle4 ? (Count + 1) / 2 : Count;
        const std::uint64_t Padded = (DataBytes + 1) & ~std::uint64_t(1);
        if (FPosition + Padded > FBytes.size())
            Refuse(messages::kBmpPixelDataEndsEarly);
        const std::uint8_t* Source = FBytes.data() + FPosition;
        const auto IndexAt = [&](std::int64_t Index) -> std::uint32_t {
            return FRle4 ? (Source[Index / 2] >> ((Index & 1) ? 0 : 4)) & 0x0F : Source[Index];
        };
        const std::int64_t Length = WithinRow(Count);
        std::uint32_t* Dest = DestRow(FRow) + FX;
        std::uint32_t Seen = 0;
        for (std::int64_t Index = 0; Index < Length; ++Index) {
            const std::uint32_t Value = FLookup[IndexAt(Index)];
            Seen |= Value;
            Dest[Index] = Value;
        }
        if ((Seen & kNoColor) != 0) {
            for (std::int64_t Index = 0; Index < Length; ++Index)
                Color(IndexAt(Index));
        }
        FPosition += Padded;
        FX += Length;
    }

    std::span<const std::uint8_t> FBytes;
    const TBmpHeader& FHeader;
    const TColorLookup FLookup;
    std::uint32_t* FPixels;
    const bool FRle4;
    const std::uint32_t FBackground;
    std::uint64_t FPosition;
    std::int64_t FX = 0;
    std::int64_t FRow = 0;
};

}

void DecodeRle(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header, std::uint32_t* Pixels)
{
    TRleDecoder(Bytes, Header, Pixels).Run();
}

}
