// The RLE8 and RLE4 codes, decoded in file order and clipped at each row's end.

#include "platform/core/BmpRle.h"

#include "platform/core/Messages.h"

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
        : Bytes(Bytes)
        , Header(Header)
        , Lookup(MakeColorLookup(Header.Palette))
        , Pixels(Pixels)
        , Rle4(Header.Compression == kBiRle4)
        , Background(Lookup[0])
        , Position(Header.PixelOffset)
    {
    }

    void Run()
    {
        // Once the last row is done the picture is complete, and the codes behind are not read.
        while (Row < Header.Height) {
            if (Position + 2 > Bytes.size())
                Refuse(messages::kBmpPixelDataEndsEarly);
            const std::uint8_t First = Bytes[Position];
            const std::uint8_t Second = Bytes[Position + 1];
            Position += 2;
            if (First > 0) {
                EncodedRun(First, Second);
                continue;
            }
            switch (Second) {
            case kRleEndOfLine:
                MoveTo(Row + 1, 0);
                break;
            case kRleEndOfBitmap:
                MoveTo(Header.Height, 0);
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
        const std::int64_t Y = Header.TopDown ? FileRow : Header.Height - 1 - FileRow;
        return Pixels + Y * Header.Width;
    }

    // Moves to (ToRow, ToX), at most to the end of the picture, filling what lies between.
    void MoveTo(std::int64_t ToRow, std::int64_t ToX)
    {
        if (ToRow >= Header.Height) {
            ToRow = Header.Height;
            ToX = 0;
        }
        for (; Row < ToRow; ++Row, X = 0)
            std::fill(DestRow(Row) + X, DestRow(Row) + Header.Width, Background);
        if (X < ToX)
            std::fill(DestRow(Row) + X, DestRow(Row) + ToX, Background);
        X = std::max(X, ToX);
    }

    void Delta()
    {
        if (Position + 2 > Bytes.size())
            Refuse(messages::kBmpPixelDataEndsEarly);
        const std::int64_t ToX = X + Bytes[Position];
        const std::int64_t ToRow = Row + Bytes[Position + 1];
        Position += 2;
        if (ToRow < Header.Height && ToX > Header.Width)
            Refuse(messages::kBmpDeltaPastRow);
        MoveTo(ToRow, ToX);
    }

    // How many of Count pixels from the position on lie within the row; the rest are dropped.
    std::int64_t Kept(std::int64_t Count) const { return std::min(Count, Header.Width - X); }

    [[noreturn]] static void RefuseIndex(std::uint32_t Index)
    {
        Refuse(messages::kBmpColorIndexFormat, std::to_string(Index));
    }

    std::uint32_t Color(std::uint32_t Index) const
    {
        const std::uint32_t Value = Lookup[Index];
        if (Value == kNoColor)
            RefuseIndex(Index);
        return Value;
    }

    void EncodedRun(std::int64_t Count, std::uint8_t Value)
    {
        const std::int64_t Length = Kept(Count);
        std::uint32_t* Dest = DestRow(Row) + X;
        X += Length;
        if (Length == 0)
            return;
        if (!Rle4) {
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
        const std::uint64_t DataBytes = Rle4 ? (Count + 1) / 2 : Count;
        const std::uint64_t Padded = (DataBytes + 1) & ~std::uint64_t(1);
        if (Position + Padded > Bytes.size())
            Refuse(messages::kBmpPixelDataEndsEarly);
        const std::uint8_t* Source = Bytes.data() + Position;
        const auto IndexAt = [&](std::int64_t Index) -> std::uint32_t {
            return Rle4 ? (Source[Index / 2] >> ((Index & 1) ? 0 : 4)) & 0x0F : Source[Index];
        };
        const std::int64_t Length = Kept(Count);
        std::uint32_t* Dest = DestRow(Row) + X;
        std::uint32_t Seen = 0;
        for (std::int64_t Index = 0; Index < Length; ++Index) {
            const std::uint32_t Value = Lookup[IndexAt(Index)];
            Seen |= Value;
            Dest[Index] = Value;
        }
        if ((Seen & kNoColor) != 0) {
            for (std::int64_t Index = 0; Index < Length; ++Index)
                Color(IndexAt(Index));
        }
        Position += Padded;
        X += Length;
    }

    std::span<const std::uint8_t> Bytes;
    const TBmpHeader& Header;
    const TColorLookup Lookup;
    std::uint32_t* Pixels;
    const bool Rle4;
    const std::uint32_t Background;
    std::uint64_t Position;
    std::int64_t X = 0;
    std::int64_t Row = 0;
};

}

void DecodeRle(std::span<const std::uint8_t> Bytes, const TBmpHeader& Header, std::uint32_t* Pixels)
{
    TRleDecoder(Bytes, Header, Pixels).Run();
}

}
