// Reads the file header, the header behind it in its three layouts, the bit fields and the
// colour table, and refuses what cannot be decoded.

#include "formats/bmp/BmpHeader.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Image.h"
#include "formats/bmp/BmpSignature.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace platform::bmp {

namespace {

// The three layouts a header can have.
enum class THeaderKind { Core, Os2, Info };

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
    std::uint64_t Run = (std::uint64_t(Mask) >> std::countr_zero(Mask)) + 1;
    return std::has_single_bit(Run);
}

// Reads one file's headers in order; every read lies within the bytes checked before it.
class THeaderReader {
public:
    THeaderReader(std::span<const std::uint8_t> Bytes, TBmpRules Rules, TBmpLayout Layout,
        std::uint64_t FileSize)
        : FBytes(Bytes)
        , FFileSize(FileSize)
        , FRules(Rules)
        , FLayout(Layout)
        , FStart(Layout == TBmpLayout::File ? kFileHeaderSize : 0)
    {
    }

    TBmpHeader Read()
    {
        if (FLayout == TBmpLayout::File && !HasBmpSignature(FBytes))
            Refuse(messages::kBmpSignatureMissing);
        Need(FStart + 4, messages::kBmpHeaderEndsEarly);
        FHeader.HeaderSize = LoadU32(&FBytes[FStart]);
        FKind = KindOf(FHeader.HeaderSize, FRules);
        Need(FStart + FHeader.HeaderSize, messages::kBmpHeaderEndsEarly);
        if (FLayout == TBmpLayout::File)
            FHeader.PixelOffset = LoadU32(&FBytes[kPixelOffsetField]);
        ReadFields();
        CheckSize();
        CheckFormat();
        ReadMasks();
        if (FLayout == TBmpLayout::IconEntry)
            FHeader.PixelOffset = FPaletteStart + ColorTableEntries() * FEntrySize;
        if (FHeader.PixelOffset < FPaletteStart)
            Refuse(messages::kBmpPixelsInsideHeaders);
        ReadColorTable();
        if (!FHeader.IsRle())
            CheckPixelDataSize();
        return std::move(FHeader);
    }

private:
    void Need(std::uint64_t End, std::string_view Reason) const
    {
        if (End > FBytes.size())
            Refuse(Reason);
    }

    // A field of the header; one that a short OS/2 2.x header leaves out is 0.
    std::uint32_t Field32(std::uint32_t Offset) const
    {
        return Offset + 4 <= FHeader.HeaderSize ? LoadU32(&FBytes[FStart + Offset]) : 0;
    }

    std::uint16_t Field16(std::uint32_t Offset) const
    {
        return Offset + 2 <= FHeader.HeaderSize ? LoadU16(&FBytes[FStart + Offset]) : 0;
    }

    void ReadFields()
    {
        if (FKind == THeaderKind::Core) {
            FHeader.Width = Field16(kCoreWidth);
            FHeader.Height = Field16(kCoreHeight);
            FHeader.BitCount = Field16(kCoreBitCount);
            FEntrySize = kCoreEntrySize;
        } else {
            FHeader.Width = static_cast<std::int32_t>(Field32(kWidth));
            FHeader.Height = static_cast<std::int32_t>(Field32(kHeight));
            FHeader.BitCount = Field16(kBitCount);
            FHeader.Compression = Field32(kCompression);
            FColorsUsed = Field32(kColorsUsed);
            FEntrySize = kEntrySize;
        }
        FPaletteStart = FStart + FHeader.HeaderSize;
    }

    void CheckSize()
    {
        const std::int64_t FileHeight = FHeader.Height;
        // An icon entry's rows run bottom-up, the colour rows first and the mask's behind them.
        if (FLayout == TBmpLayout::IconEntry) {
            if (FHeader.Height < 0 || FHeader.Height % 2 != 0)
                Refuse(messages::kBmpPictureSizeFormat,
                    std::to_string(FHeader.Width) + " x " + std::to_string(FileHeight));
            FHeader.Height /= 2;
        }
        if (FHeader.Height < 0) {
            FHeader.TopDown = true;
            FHeader.Height = -FHeader.Height;
        }
        if (FHeader.Width <= 0 || FHeader.Width > formats::kMaxSide || FHeader.Height == 0
            || FHeader.Height > formats::kMaxSide)
            Refuse(messages::kBmpPictureSizeFormat,
                std::to_string(FHeader.Width) + " x " + std::to_string(FileHeight));
    }

    void CheckFormat() const
    {
        const std::uint32_t Compression = FHeader.Compression;
        if (!IsSupportedCompression(Compression, FKind, FRules))
            Refuse(messages::kBmpCompressionFormat, CompressionText(Compression, FKind));
        const int Bits = FHeader.BitCount;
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
        default:
            Fits = Bits == 16 || Bits == 32;
            break;
        }
        if (!Fits)
            Refuse(messages::kBmpCompressionDepthFormat,
                CompressionText(Compression, FKind) + " at " + std::to_string(Bits)
                    + " bits per pixel");
    }

    // Bit fields lie in the header as far as it holds them; the rest follow it. Only bit fields
    // give alpha: the masks of a later header mean nothing for the other compressions.
    void ReadMasks()
    {
        auto& Masks = FHeader.Masks;
        if (FHeader.Compression == kBiRgb) {
            if (FHeader.BitCount == 16)
                Masks = { 0x7C00, 0x03E0, 0x001F, 0 };
            else if (FHeader.BitCount == 32)
                Masks = { 0xFF0000, 0x00FF00, 0x0000FF, 0 };
            return;
        }
        if (FHeader.Compression != kBiBitFields && FHeader.Compression != kBiAlphaBitFields)
            return;
        const int Count
            = FHeader.Compression == kBiAlphaBitFields || FHeader.HeaderSize >= kV3HeaderSize ? 4
                                                                                              : 3;
        for (int Index = 0; Index < Count; ++Index) {
            const std::uint32_t Offset = kRedMask + Index * kMaskSize;
            if (Offset + kMaskSize <= FHeader.HeaderSize) {
                Masks[Index] = Field32(Offset);
            } else {
                Need(FPaletteStart + kMaskSize, messages::kBmpHeaderEndsEarly);
                Masks[Index] = LoadU32(&FBytes[FPaletteStart]);
                FPaletteStart += kMaskSize;
            }
        }
        std::uint32_t Seen = 0;
        for (std::uint32_t Mask : Masks) {
            if (!IsUsableMask(Mask) || (FHeader.BitCount == 16 && Mask > 0xFFFF) || (Seen & Mask))
                Refuse(messages::kBmpMasksAreNotValid);
            Seen |= Mask;
        }
    }

    // The entries the colours-used count gives: 0 stands for all 2^n of a depth with a colour
    // table; a deeper file may carry a table all the same, which no pixel uses.
    std::uint64_t ColorTableEntries() const
    {
        if (FHeader.BitCount > 8)
            return FColorsUsed;
        return FColorsUsed == 0 ? std::uint64_t(1) << FHeader.BitCount : FColorsUsed;
    }

    // The table holds the colours-used count (0: all 2^n), cut where the pixels begin, as files
    // with a short table mark its end only by the pixel offset.
    void ReadColorTable()
    {
        if (FHeader.BitCount > 8)
            return;
        const std::uint64_t MaxEntries = std::uint64_t(1) << FHeader.BitCount;
        std::uint64_t Entries = ColorTableEntries();
        if (Entries > MaxEntries)
            Refuse(messages::kBmpColorTableTooLargeFormat, std::to_string(FColorsUsed));
        Entries = std::min(Entries, (FHeader.PixelOffset - FPaletteStart) / FEntrySize);
        if (Entries == 0)
            Refuse(messages::kBmpColorTableIsEmpty);
        Need(FPaletteStart + Entries * FEntrySize, messages::kBmpColorTableEndsEarly);
        FHeader.Palette.reserve(Entries);
        for (std::uint64_t Index = 0; Index < Entries; ++Index) {
            const std::uint8_t* Entry = &FBytes[FPaletteStart + Index * FEntrySize];
            FHeader.Palette.push_back(RGB(Entry[2], Entry[1], Entry[0]));
        }
    }

    // The last row may lack its padding; every other byte of the pixel rows must be there.
    void CheckPixelDataSize() const
    {
        const std::int64_t LastRowBytes = (FHeader.Width * FHeader.BitCount + 7) / 8;
        if (FHeader.PixelOffset
                + std::uint64_t(FHeader.RowSize() * (FHeader.Height - 1) + LastRowBytes)
            > FFileSize)
            Refuse(messages::kBmpPixelDataEndsEarly);
    }

    std::span<const std::uint8_t> FBytes;
    std::uint64_t FFileSize;
    TBmpRules FRules;
    TBmpLayout FLayout;
    // Where the header behind the file header starts.
    std::uint32_t FStart;
    THeaderKind FKind = THeaderKind::Info;
    TBmpHeader FHeader;
    std::uint64_t FColorsUsed = 0;
    std::uint64_t FEntrySize = kEntrySize;
    // Where the colour table starts: behind the headers and any bit fields that follow them.
    std::uint64_t FPaletteStart = 0;
};

}

void Refuse(std::string_view Reason) { throw EInvalidGraphic(Reason); }

void Refuse(std::string_view Format, std::string_view Argument)
{
    throw EInvalidGraphic(messages::FormatMessage(Format, Argument));
}

TBmpHeader ReadBmpHeader(std::span<const std::uint8_t> Bytes, TBmpRules Rules, TBmpLayout Layout)
{
    return THeaderReader(Bytes, Rules, Layout, Bytes.size()).Read();
}

TBmpHeader ReadBmpFileHeader(
    std::span<const std::uint8_t> Head, std::uint64_t FileSize, TBmpRules Rules)
{
    assert(Head.size() <= FileSize);
    return THeaderReader(Head, Rules, TBmpLayout::File, FileSize).Read();
}

std::uint64_t MostFileBytes(const TBmpHeader& Header)
{
    const std::uint64_t Pixels = Header.IsRle()
        ? 2 * std::uint64_t(Header.Width + 2) * std::uint64_t(Header.Height)
        : std::uint64_t(Header.RowSize()) * std::uint64_t(Header.Height);
    return Header.PixelOffset + Pixels;
}

TColorLookup MakeColorLookup(const std::vector<TColor>& Palette)
{
    TColorLookup Lookup;
    Lookup.fill(kNoColor);
    for (std::size_t Index = 0; Index < Palette.size() && Index < Lookup.size(); ++Index)
        Lookup[Index] = static_cast<std::uint32_t>(Palette[Index]);
    return Lookup;
}

}
