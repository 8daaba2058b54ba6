#include "platform/core/BmpCodec.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Messages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// "BM", the first two bytes of every BMP file.
constexpr std::uint16_t kSignature = 0x4D42;
constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint64_t kBitFieldsSize = 12;
// The size of a colour-table entry: blue, green, red, and in the information header's tables a
// fourth byte that is not used.
constexpr std::uint64_t kCoreEntrySize = 3;
constexpr std::uint64_t kInfoEntrySize = 4;

// The fields, by their offsets from the start of the file. The file header comes first.
constexpr std::uint64_t kSignatureField = 0;
constexpr std::uint64_t kFileSizeField = 2;
constexpr std::uint64_t kPixelOffsetField = 10;
// The header behind it begins with its own size, which tells its kind.
constexpr std::uint64_t kHeaderSizeField = kFileHeaderSize;
// The 12-byte core header: 16-bit width and height.
constexpr std::uint64_t kCoreWidthField = 18;
constexpr std::uint64_t kCoreHeightField = 20;
constexpr std::uint64_t kCoreBitCountField = 24;
// The 40-byte information header: 32-bit width and height.
constexpr std::uint64_t kInfoWidthField = 18;
constexpr std::uint64_t kInfoHeightField = 22;
constexpr std::uint64_t kInfoPlanesField = 26;
constexpr std::uint64_t kInfoBitCountField = 28;
constexpr std::uint64_t kInfoCompressionField = 30;
constexpr std::uint64_t kInfoImageSizeField = 34;
constexpr std::uint64_t kInfoColorsUsedField = 46;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;

// What the colour lookup gives for an index beyond the colour table: no colour has these bits.
constexpr std::uint32_t kNoColor = 0xFF000000;

[[noreturn]] void Refuse() { throw EInvalidGraphic(messages::kBitmapImageIsNotValid); }

// One colour channel of a 16 or 32 bits per pixel file, given by its bit mask and scaled to 8
// bits as round(v * 255 / (2^n - 1)).
class TChannel {
public:
    explicit TChannel(std::uint32_t Mask = 0)
        : Mask(Mask)
        , Shift(Mask == 0 ? 0 : std::countr_zero(Mask))
        , Max(Mask == 0 ? 0 : (std::uint64_t(1) << std::popcount(Mask)) - 1)
    {
        // A table makes the common narrow channels a lookup; wider ones are computed.
        constexpr std::uint64_t kMaxTable = 0xFF;
        if (Max != 0 && Max <= kMaxTable) {
            Table.resize(Max + 1);
            for (std::uint64_t Value = 0; Value <= Max; ++Value)
                Table[Value] = Scale(Value);
        }
    }

    std::uint32_t operator()(std::uint32_t Pixel) const
    {
        std::uint32_t Value = (Pixel & Mask) >> Shift;
        return Table.empty() ? (Max == 0 ? 0 : Scale(Value)) : Table[Value];
    }

private:
    std::uint8_t Scale(std::uint64_t Value) const
    {
        return static_cast<std::uint8_t>((Value * 510 + Max) / (2 * Max));
    }

    std::uint32_t Mask;
    int Shift;
    std::uint64_t Max;
    std::vector<std::uint8_t> Table;
};

// Zero (a channel that is always 0) or a single run of set bits.
bool IsUsableMask(std::uint32_t Mask)
{
    if (Mask == 0)
        return true;
    std::uint64_t Run = (std::uint64_t(Mask) >> std::countr_zero(Mask)) + 1;
    return std::has_single_bit(Run);
}

// Checks one file and decodes its pixels; all sizes are 64-bit and every read is checked
// against the file's end. The rows of an uncompressed file can be decoded one at a time once
// the file has been checked: nothing in them can be refused then.
class TDecoder : public TBmpRows {
public:
    explicit TDecoder(std::shared_ptr<const TBytes> Owner)
        : Bytes(*Owner)
        , Owner(std::move(Owner))
    {
    }

    // Checks the whole file and gives its size, palette and storage for its pixels. An RLE
    // file's codes can be checked only by decoding them, so its pixels are set here; those of
    // an uncompressed file are left to DecodeRow.
    TBmpImage Check()
    {
        ReadHeader();
        CheckFormat();
        ReadPalette();
        if (!IsCompressed())
            CheckPixelDataSize();
        if (Width * Height > kMaxBitmapPixels)
            throw EOutOfMemory();
        MakeColorLookup();
        if (!IsCompressed()) {
            CheckIndices();
            PrepareRows();
        }
        TBmpImage Image;
        Image.Width = static_cast<std::int16_t>(Width);
        Image.Height = static_cast<std::int16_t>(Height);
        Image.Palette = Palette;
        Image.Pixels.resize(std::size_t(Width * Height));
        if (IsCompressed())
            DecodeRle(Image.Pixels.data());
        return Image;
    }

    bool IsCompressed() const { return Compression == kBiRle8 || Compression == kBiRle4; }

    void DecodeRow(std::int64_t Y, std::uint32_t* Dest) const override
    {
        const std::int64_t FileRow = TopDown ? Y : Height - 1 - Y;
        const std::uint8_t* Source = Bytes.data() + PixelOffset + FileRow * RowSize();
        switch (Kind) {
        case TRowKind::Indexed8:
            DecodeIndexed8Row(Source, Dest);
            break;
        case TRowKind::Indexed:
            for (std::int64_t X = 0; X < Width; ++X)
                Dest[X] = ColorLookup[IndexAt(Source, X)];
            break;
        case TRowKind::Rgb24:
            DecodeRgb24Row(Source, Dest);
            break;
        case TRowKind::StandardBytes:
            for (std::int64_t X = 0; X < Width; ++X, Source += 4)
                Dest[X] = SwapRedBlue(LoadU32(Source));
            break;
        case TRowKind::ByteChannels:
            DecodeByteChannelsRow(Source, Dest);
            break;
        case TRowKind::ScaledChannels:
            DecodeScaledRow(Source, Dest);
            break;
        }
    }

private:
    // How the rows of an uncompressed file are turned into colours.
    enum class TRowKind { Indexed8, Indexed, Rgb24, StandardBytes, ByteChannels, ScaledChannels };

    std::uint8_t U8(std::uint64_t Offset) const
    {
        if (Offset >= Bytes.size())
            Refuse();
        return Bytes[Offset];
    }

    std::uint16_t U16(std::uint64_t Offset) const
    {
        return static_cast<std::uint16_t>(U8(Offset) | (U8(Offset + 1) << 8));
    }

    std::uint32_t U32(std::uint64_t Offset) const
    {
        return U16(Offset) | (std::uint32_t(U16(Offset + 2)) << 16);
    }

    void ReadHeader()
    {
        if (!HasBmpSignature(Bytes))
            Refuse();
        HeaderSize = U32(kHeaderSizeField);
        PixelOffset = U32(kPixelOffsetField);
        if (HeaderSize == kCoreHeaderSize) {
            Width = U16(kCoreWidthField);
            Height = U16(kCoreHeightField);
            BitCount = U16(kCoreBitCountField);
            EntrySize = kCoreEntrySize;
            PaletteStart = kFileHeaderSize + kCoreHeaderSize;
        } else if (HeaderSize == kInfoHeaderSize) {
            Width = static_cast<std::int32_t>(U32(kInfoWidthField));
            Height = static_cast<std::int32_t>(U32(kInfoHeightField));
            BitCount = U16(kInfoBitCountField);
            Compression = U32(kInfoCompressionField);
            ColorsUsed = U32(kInfoColorsUsedField);
            EntrySize = kInfoEntrySize;
            PaletteStart = kFileHeaderSize + kInfoHeaderSize;
            if (Compression == kBiBitFields) {
                for (std::uint64_t Index = 0; Index < 3; ++Index)
                    Masks[Index] = U32(PaletteStart + 4 * Index);
                PaletteStart += kBitFieldsSize;
            }
        } else {
            Refuse();
        }
        if (Height < 0) {
            TopDown = true;
            Height = -Height;
        }
        if (Width <= 0 || Width > kMaxBitmapSide || Height == 0 || Height > kMaxBitmapSide)
            Refuse();
    }

    void CheckFormat()
    {
        switch (Compression) {
        case kBiRgb:
            if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 16 && BitCount != 24
                && BitCount != 32)
                Refuse();
            if (BitCount == 16)
                Masks = { 0x7C00, 0x03E0, 0x001F };
            if (BitCount == 32)
                Masks = { 0xFF0000, 0x00FF00, 0x0000FF };
            break;
        case kBiRle8:
            if (BitCount != 8)
                Refuse();
            break;
        case kBiRle4:
            if (BitCount != 4)
                Refuse();
            break;
        case kBiBitFields:
            if (BitCount != 16 && BitCount != 32)
                Refuse();
            for (std::uint32_t Mask : Masks)
                if (!IsUsableMask(Mask) || (BitCount == 16 && Mask > 0xFFFF))
                    Refuse();
            if ((Masks[0] & Masks[1]) | (Masks[0] & Masks[2]) | (Masks[1] & Masks[2]))
                Refuse();
            break;
        default:
            Refuse();
        }
        // The pixels never start inside the headers.
        if (PixelOffset < PaletteStart)
            Refuse();
    }

    // The table holds the colours-used count (0: all 2^n), cut where the pixels begin, as
    // files with a short table mark its end only by the pixel offset.
    void ReadPalette()
    {
        if (BitCount > 8)
            return;
        std::uint64_t MaxEntries = std::uint64_t(1) << BitCount;
        std::uint64_t Entries = ColorsUsed == 0 ? MaxEntries : ColorsUsed;
        if (Entries > MaxEntries)
            Refuse();
        Entries = std::min(Entries, (PixelOffset - PaletteStart) / EntrySize);
        if (Entries == 0 || PaletteStart + Entries * EntrySize > Bytes.size())
            Refuse();
        Palette.reserve(Entries);
        for (std::uint64_t Index = 0; Index < Entries; ++Index) {
            std::uint64_t Entry = PaletteStart + Index * EntrySize;
            Palette.push_back(RGB(Bytes[Entry + 2], Bytes[Entry + 1], Bytes[Entry]));
        }
    }

    std::int64_t RowSize() const { return (Width * BitCount + 31) / 32 * 4; }

    // The last row may lack its padding; every other byte of the pixel rows must be there.
    void CheckPixelDataSize() const
    {
        std::int64_t LastRowBytes = (Width * BitCount + 7) / 8;
        std::uint64_t End = PixelOffset + std::uint64_t(RowSize() * (Height - 1) + LastRowBytes);
        if (End > Bytes.size())
            Refuse();
    }

    std::uint32_t* DestRow(std::uint32_t* Pixels, std::int64_t FileRow) const
    {
        std::int64_t Y = TopDown ? FileRow : Height - 1 - FileRow;
        return Pixels + Y * Width;
    }

    std::uint32_t PaletteColor(std::uint32_t Index) const
    {
        if (Index >= Palette.size())
            Refuse();
        return static_cast<std::uint32_t>(Palette[Index]);
    }

    // The colour of every index a pixel can hold; an index beyond the colour table gives a
    // value with bits 24-31 set, which no colour has, so that a whole run is checked at once.
    void MakeColorLookup()
    {
        if (BitCount > 8)
            return;
        ColorLookup.fill(kNoColor);
        for (std::size_t Index = 0; Index < Palette.size(); ++Index)
            ColorLookup[Index] = static_cast<std::uint32_t>(Palette[Index]);
    }

    // Refuses the file when Seen, the OR of looked-up colours, holds an index without a colour.
    static void CheckColors(std::uint32_t Seen)
    {
        if ((Seen & kNoColor) != 0)
            Refuse();
    }

    // The index of pixel X in a row of 1 or 4 bits per pixel, the leftmost pixel in the high
    // bits of each byte.
    std::uint32_t IndexAt(const std::uint8_t* Source, std::int64_t X) const
    {
        const std::int64_t Bit = X * BitCount;
        const int Shift = 8 - BitCount - static_cast<int>(Bit % 8);
        return (Source[Bit / 8] >> Shift) & ((1u << BitCount) - 1);
    }

    // An uncompressed file with a short colour table is refused when any pixel's index lies
    // beyond the table, before a row is decoded.
    void CheckIndices() const
    {
        if (BitCount > 8 || Palette.size() == (std::size_t(1) << BitCount))
            return;
        std::uint32_t Largest = 0;
        for (std::int64_t Row = 0; Row < Height; ++Row) {
            const std::uint8_t* Source = Bytes.data() + PixelOffset + Row * RowSize();
            if (BitCount == 8) {
                std::uint8_t RowLargest = 0;
                for (std::int64_t X = 0; X < Width; ++X)
                    RowLargest = std::max(RowLargest, Source[X]);
                Largest = std::max<std::uint32_t>(Largest, RowLargest);
            } else {
                for (std::int64_t X = 0; X < Width; ++X)
                    Largest = std::max(Largest, IndexAt(Source, X));
            }
        }
        if (Largest >= Palette.size())
            Refuse();
    }

    void PrepareRows()
    {
        const auto IsByteWide = [](std::uint32_t Mask) { return std::popcount(Mask) == 8; };
        if (BitCount == 8) {
            Kind = TRowKind::Indexed8;
        } else if (BitCount < 8) {
            Kind = TRowKind::Indexed;
        } else if (BitCount == 24) {
            Kind = TRowKind::Rgb24;
        } else if (BitCount == 32 && IsByteWide(Masks[0]) && IsByteWide(Masks[1])
            && IsByteWide(Masks[2])) {
            Shifts = { std::countr_zero(Masks[0]), std::countr_zero(Masks[1]),
                std::countr_zero(Masks[2]) };
            Kind = Shifts == std::array<int, 3> { 16, 8, 0 } ? TRowKind::StandardBytes
                                                             : TRowKind::ByteChannels;
        } else {
            Channels = { TChannel(Masks[0]), TChannel(Masks[1]), TChannel(Masks[2]) };
            Kind = TRowKind::ScaledChannels;
        }
    }

    // The little-endian 32-bit value at Source.
    static std::uint32_t LoadU32(const std::uint8_t* Source)
    {
        std::uint32_t Value;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&Value, Source, sizeof Value);
        else
            Value = Source[0] | (Source[1] << 8) | (Source[2] << 16)
                | (std::uint32_t(Source[3]) << 24);
        return Value;
    }

    // 0x00RRGGBB (the order of a file's bytes blue, green, red) as 0x00BBGGRR; bits 24-31 of
    // Value are dropped.
    static std::uint32_t SwapRedBlue(std::uint32_t Value) { return __builtin_bswap32(Value << 8); }

    // Four pixels are looked up, then stored at once, which becomes one wide store; a store
    // per pixel makes the row take about 40% longer.
    void DecodeIndexed8Row(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const std::uint32_t* Lookup = ColorLookup.data();
        std::int64_t X = 0;
        for (; X + 4 <= Width; X += 4) {
            const std::uint32_t Four[4] = { Lookup[Source[X]], Lookup[Source[X + 1]],
                Lookup[Source[X + 2]], Lookup[Source[X + 3]] };
            std::memcpy(Dest + X, Four, sizeof Four);
        }
        for (; X < Width; ++X)
            Dest[X] = Lookup[Source[X]];
    }

    // Four bytes from a pixel on are blue, green, red and a byte of the next pixel. The last
    // pixel of a row is read byte by byte, as the file may end right behind it.
    void DecodeRgb24Row(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const std::int64_t Last = Width - 1;
        for (std::int64_t X = 0; X < Last; ++X, Source += 3)
            Dest[X] = SwapRedBlue(LoadU32(Source));
        Dest[Last] = static_cast<std::uint32_t>(RGB(Source[2], Source[1], Source[0]));
    }

    // Channels of eight bits each, as nearly every 32 bits per pixel file has them, need only a
    // shift each.
    void DecodeByteChannelsRow(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        for (std::int64_t X = 0; X < Width; ++X, Source += 4) {
            const std::uint32_t Value = LoadU32(Source);
            Dest[X] = static_cast<std::uint32_t>(RGB((Value >> Shifts[0]) & 0xFF,
                (Value >> Shifts[1]) & 0xFF, (Value >> Shifts[2]) & 0xFF));
        }
    }

    void DecodeScaledRow(const std::uint8_t* Source, std::uint32_t* Dest) const
    {
        const int PixelBytes = BitCount / 8;
        const auto& [Red, Green, Blue] = Channels;
        for (std::int64_t X = 0; X < Width; ++X, Source += PixelBytes) {
            std::uint32_t Value = Source[0] | (Source[1] << 8);
            if (PixelBytes == 4)
                Value |= (std::uint32_t(Source[2]) << 16) | (std::uint32_t(Source[3]) << 24);
            Dest[X] = static_cast<std::uint32_t>(RGB(Red(Value), Green(Value), Blue(Value)));
        }
    }

    // Pixels that the codes skip keep palette entry 0. Runs must stay inside their row and the
    // picture; the data may end without an end-of-bitmap code only after the last row. The
    // pixels are written in file order, so everything before the position (Row, X) has been
    // written, and a skip fills what it passes over.
    void DecodeRle(std::uint32_t* Pixels) const
    {
        const bool Rle4 = Compression == kBiRle4;
        const std::uint32_t Background = PaletteColor(0);
        std::uint64_t Position = PixelOffset;
        std::int64_t X = 0;
        std::int64_t Row = 0;
        // Moves to (ToRow, ToX), at most to the end of the picture, filling what lies between.
        auto SkipTo = [&](std::int64_t ToRow, std::int64_t ToX) {
            if (ToRow >= Height) {
                ToRow = Height;
                ToX = 0;
            }
            for (; Row < ToRow; ++Row, X = 0)
                std::fill(DestRow(Pixels, Row) + X, DestRow(Pixels, Row) + Width, Background);
            if (X < ToX)
                std::fill(DestRow(Pixels, Row) + X, DestRow(Pixels, Row) + ToX, Background);
            X = std::max(X, ToX);
        };
        auto PutRun = [&](std::int64_t Count) -> std::uint32_t* {
            if (Row >= Height || X + Count > Width)
                Refuse();
            std::uint32_t* Dest = DestRow(Pixels, Row) + X;
            X += Count;
            return Dest;
        };
        for (;;) {
            if (Position + 2 > Bytes.size()) {
                if (Row >= Height)
                    return;
                Refuse();
            }
            std::uint8_t First = Bytes[Position];
            std::uint8_t Second = Bytes[Position + 1];
            Position += 2;
            if (First > 0) {
                std::uint32_t* Dest = PutRun(First);
                if (Rle4) {
                    // The second nibble counts only when the run uses it.
                    const std::uint32_t Colors[2] = { PaletteColor(Second >> 4),
                        First > 1 ? PaletteColor(Second & 0x0F) : 0 };
                    for (int Index = 0; Index < First; ++Index)
                        Dest[Index] = Colors[Index & 1];
                } else {
                    const std::uint32_t Color = ColorLookup[Second];
                    CheckColors(Color);
                    std::fill(Dest, Dest + First, Color);
                }
                continue;
            }
            switch (Second) {
            case 0:
                SkipTo(Row + 1, 0);
                break;
            case 1:
                SkipTo(Height, 0);
                return;
            case 2: {
                const std::int64_t ToX = X + U8(Position);
                const std::int64_t ToRow = Row + U8(Position + 1);
                Position += 2;
                if (ToX > Width || ToRow > Height)
                    Refuse();
                SkipTo(ToRow, ToX);
                break;
            }
            default: {
                std::uint64_t DataBytes = Rle4 ? (Second + 1) / 2 : Second;
                std::uint64_t Padded = (DataBytes + 1) & ~std::uint64_t(1);
                if (Position + Padded > Bytes.size())
                    Refuse();
                std::uint32_t* Dest = PutRun(Second);
                const std::uint8_t* Source = Bytes.data() + Position;
                std::uint32_t Seen = 0;
                for (int Index = 0; Index < Second; ++Index) {
                    std::uint32_t Value = Rle4 ? (Source[Index / 2] >> ((Index & 1) ? 0 : 4)) & 0x0F
                                               : Source[Index];
                    const std::uint32_t Color = ColorLookup[Value];
                    Seen |= Color;
                    Dest[Index] = Color;
                }
                CheckColors(Seen);
                Position += Padded;
                break;
            }
            }
        }
    }

    std::span<const std::uint8_t> Bytes;
    std::uint32_t HeaderSize = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    std::uint32_t Compression = kBiRgb;
    std::uint64_t ColorsUsed = 0;
    std::uint64_t EntrySize = kInfoEntrySize;
    std::uint64_t PaletteStart = 0;
    std::uint64_t PixelOffset = 0;
    std::array<std::uint32_t, 3> Masks {};
    std::vector<TColor> Palette;
    std::array<std::uint32_t, 256> ColorLookup {};
    TRowKind Kind = TRowKind::Rgb24;
    std::array<int, 3> Shifts {};
    std::array<TChannel, 3> Channels;
    // Keeps Bytes alive while rows are decoded on demand.
    std::shared_ptr<const TBytes> Owner;
};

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

}

bool HasBmpSignature(std::span<const std::uint8_t> Head)
{
    return Head.size() >= 2 && (Head[0] | (Head[1] << 8)) == kSignature;
}

TBmpImage DecodeBmp(std::shared_ptr<const TBytes> Bytes, [[maybe_unused]] TBmpRules Rules)
{
    assert(Bytes);
    auto Decoder = std::make_shared<TDecoder>(std::move(Bytes));
    TBmpImage Image = Decoder->Check();
    if (!Decoder->IsCompressed())
        Image.Rows = std::move(Decoder);
    return Image;
}

std::vector<std::uint8_t> EncodeBmp24(
    std::int16_t Width, std::int16_t Height, std::span<const std::uint32_t> Pixels)
{
    assert(Width >= 0 && Height >= 0 && Pixels.size() == std::size_t(Width) * Height);
    if (Width == 0 || Height == 0)
        return {};
    constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
    const std::uint32_t RowSize = (std::uint32_t(Width) * 24 + 31) / 32 * 4;
    const std::uint32_t ImageSize = RowSize * std::uint32_t(Height);
    std::vector<std::uint8_t> Bytes(kHeadersSize + std::size_t(ImageSize));
    std::uint8_t* Header = Bytes.data();
    PutU16(Header + kSignatureField, kSignature);
    PutU32(Header + kFileSizeField, kHeadersSize + ImageSize);
    PutU32(Header + kPixelOffsetField, kHeadersSize);
    PutU32(Header + kHeaderSizeField, kInfoHeaderSize);
    PutU32(Header + kInfoWidthField, std::uint32_t(Width));
    PutU32(Header + kInfoHeightField, std::uint32_t(Height));
    PutU16(Header + kInfoPlanesField, 1);
    PutU16(Header + kInfoBitCountField, 24);
    PutU32(Header + kInfoImageSizeField, ImageSize);
    // Compression, resolution and colour counts stay 0, as does the row padding.
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Dest = Bytes.data() + kHeadersSize + std::size_t(Height - 1 - Y) * RowSize;
        const std::uint32_t* Source = Pixels.data() + std::size_t(Y) * Width;
        for (int X = 0; X < Width; ++X, Dest += 3) {
            Dest[0] = BlueOf(Source[X]);
            Dest[1] = GreenOf(Source[X]);
            Dest[2] = RedOf(Source[X]);
        }
    }
    return Bytes;
}

}
