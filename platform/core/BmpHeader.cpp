// Reads the file header, the header behind it in its three layouts, the bit fields and the
// colour table, and refuses what cannot be decoded.

#include "platform/core/BmpHeader.h"

#include "platform/core/BmpCodec.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Messages.h"

#include <algorithm>
#include <string>

namespace platform::bmp {

namespace {

// The three layouts a header can have.
enum class THeaderKind { Core, Os2, Info };

// The exact sizes are tested before the OS/2 range because 40, 52 and 56 also lie between 16 and
// 64. Under the converter's rules 52 is thus Info, while 20 or 64 is Os2 and 13 is refused. The
// window's rules get past the first two tests only to be refused. Refuse never returns, so the
// function needs no final return.
THeaderKind KindOf(std::uint32_t HeaderSize, TBmpRules Rules)
{
    if (HeaderSize == kCoreHeaderSize)
        return THeaderKind::Core;
    if (HeaderSize == kInfoHeaderSize)
        return THeaderKind::Info;
    if (Rules == TBmpRules::Converter) {
        if (HeaderSize == kV2HeaderSize || HeaderSize == kV3HeaderSize
            || HeaderSize == kV4HeaderSize || HeaderSize == kV5HeaderSize)
            return THeaderKind::Info;
        if (HeaderSize >= kOs2MinHeaderSize && HeaderSize <= kOs2MaxHeaderSize)
            return THeaderKind::Os2;
    }
    Refuse(messages::kBmpHeaderSizeFormat, std::to_string(HeaderSize));
}

// The compression as a message names it: its number and, where it has one, its name.
std::string CompressionText(std::uint32_t Compression, THeaderKind Kind)
{
    const char* Name = nullptr;
    switch (Compression) {
    case kBiRgb:
        Name = "none";
        break;
    case kBiRle8:
        Name = "RLE8";
        break;
    case kBiRle4:
        Name = "RLE4";
        break;
    case kBiBitFields:
        Name = Kind == THeaderKind::Os2 ? "OS/2 Huffman" : "bit fields";
        break;
    case kBiJpeg:
        Name = Kind == THeaderKind::Os2 ? "RLE24" : "JPEG";
        break;
    case kBiPng:
        Name = "PNG";
        break;
    case kBiAlphaBitFields:
        Name = "alpha bit fields";
        break;
    case kBiCmyk:
        Name = "CMYK";
        break;
    case kBiCmykRle8:
        Name = "CMYK RLE8";
        break;
    case kBiCmykRle4:
        Name = "CMYK RLE4";
        break;
    }
    std::string Text = std::to_string(Compression);
    return Name ? Text + " (" + Name + ")" : Text;
}

// Os2 is limited to the three values it shares with Info, since its 3 and 4 name different
// encodings from bit fields and JPEG. A core header has no compression field, so its value stays
// at the default kBiRgb and passes.
bool IsSupportedCompression(std::uint32_t Compression, THeaderKind Kind, TBmpRules Rules)
{
    switch (Kind) {
    case THeaderKind::Core:
        return Compression == kBiRgb;
    case THeaderKind::Os2:
        return Compression == kBiRgb || Compression == kBiRle8 || Compression == kBiRle4;
    case THeaderKind::Info:
        return Compression <= kBiBitFields
            || (Compression == kBiAlphaBitFields && Rules == TBmpRules::Converter);
    }
    return false;
}

// Zero (a channel that is always 0) or a single run of set bits.
bool IsUsableMask(std::uint32_t Mask)
{
    if (Mask == 0)
        return true;
    // Shifting out the low zeros and adding 1 turns an unbroken run into a single power of two:
    // 0x7C00 gives 0x1F, then 0x20, while 0x0500 gives 5, then 6, and fails. The 64-bit type
    // leaves room for the carry of 0xFFFFFFFF.
    std::uint64_t Run = (std::uint64_t(Mask) >> std::countr_zero(Mask)) + 1;
    return std::has_single_bit(Run);
}

// Reads one file's headers in order; every read lies within the bytes checked before it.
class THeaderReader {
public:
    THeaderReader(std::span<const std::uint8_t> Bytes, TBmpRules Rules)
        : Bytes(Bytes)
        , Rules(Rules)
    {
    }

    // The order matters: each step relies on what the earlier ones set or checked. ReadFields
    // needs Kind, ReadMasks needs a compression and depth that CheckFormat has passed, and
    // ReadColorTable needs PaletteStart after ReadMasks has moved it behind any trailing masks.
    // The result is moved out of the member, so a reader serves for one call.
    TBmpHeader Read()
    {
        if (!HasBmpSignature(Bytes))
            Refuse(messages::kBmpSignatureMissing);
        // These 18 bytes reach to the end of the header's own size field, and so cover the pixel
        // offset at 10 as well. The full header can be checked only once that size is known.
        Need(kHeaderSizeField + 4, messages::kBmpHeaderEndsEarly);
        Header.HeaderSize = LoadU32(&Bytes[kHeaderSizeField]);
        Kind = KindOf(Header.HeaderSize, Rules);
        Need(kFileHeaderSize + Header.HeaderSize, messages::kBmpHeaderEndsEarly);
        Header.PixelOffset = LoadU32(&Bytes[kPixelOffsetField]);
        ReadFields();
        CheckSize();
        CheckFormat();
        ReadMasks();
        // Besides refusing overlapping data, this keeps the unsigned subtraction PixelOffset -
        // PaletteStart in ReadColorTable from wrapping round to a huge count.
        if (Header.PixelOffset < PaletteStart)
            Refuse(messages::kBmpPixelsInsideHeaders);
        ReadColorTable();
        if (!Header.IsRle())
            CheckPixelDataSize();
        return std::move(Header);
    }

private:
    // End is an offset from the start of the file, one past the last byte needed. It is 64 bits
    // wide so that sums of 32-bit fields from the file do not wrap before the comparison.
    void Need(std::uint64_t End, std::string_view Reason) const
    {
        if (End > Bytes.size())
            Refuse(Reason);
    }

    // A field of the header; one that a short OS/2 2.x header leaves out is 0.
    std::uint32_t Field32(std::uint32_t Offset) const
    {
        // With a 16-byte header the compression field at 16 would end at 20, so it reads as 0,
        // which is kBiRgb; the colours-used count likewise becomes 0, which stands for a full
        // table.
        return Offset + 4 <= Header.HeaderSize ? LoadU32(&Bytes[kFileHeaderSize + Offset]) : 0;
    }

    std::uint16_t Field16(std::uint32_t Offset) const
    {
        return Offset + 2 <= Header.HeaderSize ? LoadU16(&Bytes[kFileHeaderSize + Offset]) : 0;
    }

    void ReadFields()
    {
        if (Kind == THeaderKind::Core) {
            Header.Width = Field16(kCoreWidth);
            Header.Height = Field16(kCoreHeight);
            Header.BitCount = Field16(kCoreBitCount);
            EntrySize = kCoreEntrySize;
        } else {
            Header.Width = static_cast<std::int32_t>(Field32(kWidth));
            Header.Height = static_cast<std::int32_t>(Field32(kHeight));
            Header.BitCount = Field16(kBitCount);
            Header.Compression = Field32(kCompression);
            ColorsUsed = Field32(kColorsUsed);
            EntrySize = kEntrySize;
        }
        // The table starts at 26 behind a core header and at 54 behind a 40-byte one, until
        // ReadMasks finds masks in between.
        PaletteStart = kFileHeaderSize + Header.HeaderSize;
    }

    void CheckSize()
    {
        // The signed height is kept for the message, so a refused top-down file is reported with
        // the number it holds. Negating in 64 bits is exact even for the lowest 32-bit value.
        const std::int64_t FileHeight = Header.Height;
        if (Header.Height < 0) {
            Header.TopDown = true;
            Header.Height = -Header.Height;
        }
        if (Header.Width <= 0 || Header.Width > kMaxBitmapSide || Header.Height == 0
            || Header.Height > kMaxBitmapSide)
            Refuse(messages::kBmpPictureSizeFormat,
                std::to_string(Header.Width) + " x " + std::to_string(FileHeight));
    }

    void CheckFormat() const
    {
        const std::uint32_t Compression = Header.Compression;
        if (!IsSupportedCompression(Compression, Kind, Rules))
            Refuse(messages::kBmpCompressionFormat, CompressionText(Compression, Kind));
        const int Bits = Header.BitCount;
        bool Fits = false;
        switch (Compression) {
        case kBiRgb:
            if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
                Refuse(messages::kBmpBitCountFormat, std::to_string(Bits));
            Fits = true;
            break;
        case kBiRle8:
            Fits = Bits == 8;
            break;
        case kBiRle4:
            Fits = Bits == 4;
            break;
        // Only the two bit-field compressions get here, as IsSupportedCompression has already
        // refused the rest.
        default:
            Fits = Bits == 16 || Bits == 32;
            break;
        }
        if (!Fits)
            Refuse(messages::kBmpCompressionDepthFormat,
                CompressionText(Compression, Kind) + " at " + std::to_string(Bits)
                    + " bits per pixel");
    }

    // Bit fields lie in the header as far as it holds them; the rest follow it. Only bit fields
    // give alpha: the masks of a later header mean nothing for the other compressions.
    void ReadMasks()
    {
        auto& Masks = Header.Masks;
        if (Header.Compression == kBiRgb) {
            if (Header.BitCount == 16)
                Masks = { 0x7C00, 0x03E0, 0x001F, 0 };
            else if (Header.BitCount == 32)
                Masks = { 0xFF0000, 0x00FF00, 0x0000FF, 0 };
            return;
        }
        if (Header.Compression != kBiBitFields && Header.Compression != kBiAlphaBitFields)
            return;
        // A 40-byte header with plain bit fields takes three masks from offsets 54, 58 and 62 and
        // leaves PaletteStart at 66. A 52-byte header with alpha bit fields holds three itself and
        // takes only alpha from behind it. Where three are read, the alpha mask stays 0.
        const int Count
            = Header.Compression == kBiAlphaBitFields || Header.HeaderSize >= kV3HeaderSize ? 4 : 3;
        for (int Index = 0; Index < Count; ++Index) {
            const std::uint32_t Offset = kRedMask + Index * kMaskSize;
            if (Offset + kMaskSize <= Header.HeaderSize) {
                Masks[Index] = Field32(Offset);
            } else {
                Need(PaletteStart + kMaskSize, messages::kBmpHeaderEndsEarly);
                Masks[Index] = LoadU32(&Bytes[PaletteStart]);
                PaletteStart += kMaskSize;
            }
        }
        // Seen gathers the bits already claimed, so two channels sharing a bit are refused. A mask
        // of 0 shares none and passes, as a missing alpha does.
        std::uint32_t Seen = 0;
        for (std::uint32_t Mask : Masks) {
            if (!IsUsableMask(Mask) || (Header.BitCount == 16 && Mask > 0xFFFF) || (Seen & Mask))
                Refuse(messages::kBmpMasksAreNotValid);
            Seen |= Mask;
        }
    }

    // The table holds the colours-used count (0: all 2^n), cut where the pixels begin, as files
    // with a short table mark its end only by the pixel offset.
    void ReadColorTable()
    {
        if (Header.BitCount > 8)
            return;
        const std::uint64_t MaxEntries = std::uint64_t(1) << Header.BitCount;
        std::uint64_t Entries = ColorsUsed == 0 ? MaxEntries : ColorsUsed;
        if (Entries > MaxEntries)
            Refuse(messages::kBmpColorTableTooLargeFormat, std::to_string(ColorsUsed));
        // An 8-bit file with 4-byte entries, its table at 54 and its pixels at 118 gets (118 - 54)
        // / 4 = 16 entries, even if its count says 256. Pixel indices beyond them are caught
        // later, when they are looked up.
        Entries = std::min(Entries, (Header.PixelOffset - PaletteStart) / EntrySize);
        if (Entries == 0)
            Refuse(messages::kBmpColorTableIsEmpty);
        Need(PaletteStart + Entries * EntrySize, messages::kBmpColorTableEndsEarly);
        Header.Palette.reserve(Entries);
        for (std::uint64_t Index = 0; Index < Entries; ++Index) {
            const std::uint8_t* Entry = &Bytes[PaletteStart + Index * EntrySize];
            Header.Palette.push_back(RGB(Entry[2], Entry[1], Entry[0]));
        }
    }

    // The last row may lack its padding; every other byte of the pixel rows must be there.
    void CheckPixelDataSize() const
    {
        // For 5 x 2 pixels at 24 bits a full row takes 16 bytes and the last needs only 15, so 31
        // bytes must follow the pixel offset. CheckSize has ensured at least one row. RLE data has
        // no length known in advance and is checked as its codes are walked.
        const std::int64_t LastRowBytes = (Header.Width * Header.BitCount + 7) / 8;
        Need(Header.PixelOffset
                + std::uint64_t(Header.RowSize() * (Header.Height - 1) + LastRowBytes),
            messages::kBmpPixelDataEndsEarly);
    }

    std::span<const std::uint8_t> Bytes;
    TBmpRules Rules;
    THeaderKind Kind = THeaderKind::Info;
    TBmpHeader Header;
    std::uint64_t ColorsUsed = 0;
    std::uint64_t EntrySize = kEntrySize;
    // Where the colour table starts: behind the headers and any bit fields that follow them.
    std::uint64_t PaletteStart = 0;
};

}

// Both forms throw the same type, which DecodeBmp catches to put the window's single text in place
// of the reason.
void Refuse(std::string_view Reason) { throw EInvalidGraphic(Reason); }

void Refuse(std::string_view Format, std::string_view Argument)
{
    throw EInvalidGraphic(messages::FormatMessage(Format, Argument));
}

TBmpHeader ReadBmpHeader(std::span<const std::uint8_t> Bytes, TBmpRules Rules)
{
    return THeaderReader(Bytes, Rules).Read();
}

// The table has 256 entries, so any byte can index it without a bounds check. Unfilled entries
// keep kNoColor, whose top bits survive when the colours of a run are ORed together.
TColorLookup MakeColorLookup(const std::vector<TColor>& Palette)
{
    TColorLookup Lookup;
    Lookup.fill(kNoColor);
    for (std::size_t Index = 0; Index < Palette.size() && Index < Lookup.size(); ++Index)
        Lookup[Index] = static_cast<std::uint32_t>(Palette[Index]);
    return Lookup;
}

}
