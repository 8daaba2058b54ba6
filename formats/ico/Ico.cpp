// Icon and cursor files: the directory and its checks, BMP entries through the BMP unit's header
// and rows with the mask laid over them, PNG entries through the PNG unit, and the writer.

#include "formats/ico/Ico.h"

#include "base/Buffers.h"
#include "base/Color.h"
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Scale.h"
#include "formats/bmp/BmpFormat.h"
#include "formats/bmp/BmpHeader.h"
#include "formats/bmp/BmpRows.h"
#include "formats/png/Png.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string_view>
#include <utility>

namespace formats::ico {

namespace {

namespace messages = platform::messages;
using platform::bmp::LoadU16;
using platform::bmp::LoadU32;

// The directory: a 6-byte header, then 16 bytes an entry.
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kTypeField = 2;
constexpr std::size_t kCountField = 4;
constexpr std::size_t kEntrySize = 16;
// The fields of an entry that the reader uses: offsets from its start. Byte 2 is the colour
// count, byte 3 reserved.
constexpr std::size_t kEntryWidth = 0; // one byte, 0 for 256 and more
constexpr std::size_t kEntryHeight = 1;
constexpr std::size_t kEntryPlanes = 4; // a cursor's hotspot across
constexpr std::size_t kEntryBitCount = 6; // a cursor's hotspot down
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kEntryOffset = 12;

// The largest side a directory entry names; it stands as 0, as do all larger ones.
constexpr int kLargestNamedSide = 256;

// A PNG entry's header chunk: its width, height, bit depth and colour type, big-endian, behind
// the signature and the chunk's length and type.
constexpr std::size_t kPngChunkType = 12; // of the first chunk, which must be IHDR
constexpr std::size_t kPngWidth = 16;
constexpr std::size_t kPngHeight = 20;
constexpr std::size_t kPngBitDepth = 24;
constexpr std::size_t kPngColorType = 25;
constexpr std::size_t kPngHeaderEnd = 29;

std::string SizeText(std::int64_t Width, std::int64_t Height)
{
    return std::to_string(Width) + " x " + std::to_string(Height);
}

[[noreturn]] void RefuseEntry(std::size_t Index, std::string_view Reason)
{
    throw platform::EInvalidGraphic(messages::FormatMessage(
        messages::FormatMessage(messages::kIcoEntryFormat, std::to_string(Index + 1)), Reason));
}

std::uint32_t LoadU32BE(const std::uint8_t* Source)
{
    return (std::uint32_t(Source[0]) << 24) | (Source[1] << 16) | (Source[2] << 8) | Source[3];
}

// The mask rows of a BMP entry: one bit a pixel, 1 for transparent, each row padded to 4 bytes.
std::int64_t MaskRowSize(std::int64_t Width) { return (Width + 31) / 32 * 4; }

std::uint64_t MaskOffset(const platform::bmp::TBmpHeader& Header)
{
    return Header.PixelOffset + std::uint64_t(Header.RowSize() * Header.Height);
}

// Reads what a PNG entry's header chunk says; the PNG unit checks the rest when it decodes it.
void ReadPngEntry(std::span<const std::uint8_t> Bytes, TIconEntry& Entry)
{
    if (Bytes.size() < kPngHeaderEnd
        || std::string_view(reinterpret_cast<const char*>(&Bytes[kPngChunkType]), 4) != "IHDR")
        throw platform::EInvalidGraphic(messages::kPngHeaderIsNotValid);
    const std::uint32_t Width = LoadU32BE(&Bytes[kPngWidth]);
    const std::uint32_t Height = LoadU32BE(&Bytes[kPngHeight]);
    if (Width == 0 || Height == 0)
        throw platform::EInvalidGraphic(messages::kPngHeaderIsNotValid);
    formats::CheckPictureSize(Width, Height);
    int Channels = 0;
    switch (Bytes[kPngColorType]) {
    case 0: // grey
    case 3: // palette indices
        Channels = 1;
        break;
    case 2: // red, green, blue
        Channels = 3;
        break;
    case 4: // grey and alpha
        Channels = 2;
        break;
    case 6: // red, green, blue and alpha
        Channels = 4;
        break;
    default:
        throw platform::EInvalidGraphic(messages::kPngHeaderIsNotValid);
    }
    Entry.Width = static_cast<int>(Width);
    Entry.Height = static_cast<int>(Height);
    Entry.BitCount = Bytes[kPngBitDepth] * Channels;
}

// Reads a BMP entry's header and checks that its colour rows and its mask are all there.
platform::bmp::TBmpHeader ReadBmpEntry(std::span<const std::uint8_t> Bytes)
{
    platform::bmp::TBmpHeader Header = platform::bmp::ReadBmpHeader(
        Bytes, platform::TBmpRules::Converter, platform::bmp::TBmpLayout::IconEntry);
    // The mask lies behind the colour rows, whose length only uncompressed rows give.
    if (Header.Compression != platform::bmp::kBiRgb
        && Header.Compression != platform::bmp::kBiBitFields
        && Header.Compression != platform::bmp::kBiAlphaBitFields)
        throw platform::EInvalidGraphic(messages::kIcoEntryCompressed);
    formats::CheckPictureSize(Header.Width, Header.Height);
    const std::uint64_t MaskEnd = MaskOffset(Header)
        + std::uint64_t(MaskRowSize(Header.Width) * (Header.Height - 1) + (Header.Width + 7) / 8);
    if (MaskEnd > Bytes.size())
        throw platform::EInvalidGraphic(messages::kIcoMaskEndsEarly);
    return Header;
}

bool SizeMatches(int Named, int Own)
{
    return Named == 0 ? Own >= kLargestNamedSide : Named == Own;
}

void ReadEntry(std::span<const std::uint8_t> Bytes, const std::uint8_t* Field, TIconKind Kind,
    TIconEntry& Entry)
{
    const std::span<const std::uint8_t> Own = Bytes.subspan(Entry.Offset, Entry.Size);
    Entry.IsPng = platform::HasPngSignature(Own);
    if (Entry.IsPng) {
        ReadPngEntry(Own, Entry);
    } else {
        const platform::bmp::TBmpHeader Header = ReadBmpEntry(Own);
        Entry.Width = static_cast<int>(Header.Width);
        Entry.Height = static_cast<int>(Header.Height);
        Entry.BitCount = Header.BitCount;
    }
    const int NamedWidth = Field[kEntryWidth];
    const int NamedHeight = Field[kEntryHeight];
    if (!SizeMatches(NamedWidth, Entry.Width) || !SizeMatches(NamedHeight, Entry.Height)) {
        const auto Named = [](int Side) { return Side == 0 ? kLargestNamedSide : Side; };
        throw platform::EInvalidGraphic(
            messages::FormatMessage(messages::FormatMessage(messages::kIcoEntrySizeFormat,
                                        SizeText(Entry.Width, Entry.Height)),
                SizeText(Named(NamedWidth), Named(NamedHeight))));
    }
    if (Kind == TIconKind::Cursor) {
        const formats::THotspot Hotspot { LoadU16(Field + kEntryPlanes),
            LoadU16(Field + kEntryBitCount) };
        if (Hotspot.X >= Entry.Width || Hotspot.Y >= Entry.Height)
            throw platform::EInvalidGraphic(messages::FormatMessage(
                messages::FormatMessage(messages::kIcoEntryHotspotFormat,
                    std::to_string(Hotspot.X) + "," + std::to_string(Hotspot.Y)),
                SizeText(Entry.Width, Entry.Height)));
        Entry.Hotspot = Hotspot;
    }
}

// The pixels of a checked BMP entry, and whether they carry alpha.
struct TEntryPixels {
    platform::TPixels Pixels;
    std::vector<platform::TColor> Palette;
    bool HasAlpha = false;
};

TEntryPixels DecodeBmpEntry(std::span<const std::uint8_t> Own)
{
    // The rows keep the bytes they decode; an entry is a small part of a small file.
    const auto Bytes = std::make_shared<const platform::TBytes>(Own.begin(), Own.end());
    platform::bmp::TBmpHeader Header = ReadBmpEntry(*Bytes);
    platform::bmp::CheckIndices(*Bytes, Header);
    // A 32-bit entry whose alpha bytes are all 0 comes from a writer that knew only the mask.
    if (Header.BitCount == 32 && Header.Compression == platform::bmp::kBiRgb
        && platform::bmp::HasNonZeroFourthByte(*Bytes, Header))
        Header.Masks[3] = platform::kAlphaBits;
    const bool OwnAlpha = Header.Masks[3] != 0;
    const std::int64_t Width = Header.Width;
    const std::int64_t Height = Header.Height;
    TEntryPixels Result;
    Result.Pixels.resize(std::size_t(Width * Height));
    const auto Rows = platform::bmp::MakePixelRows(Bytes, Header);
    for (std::int64_t Y = 0; Y < Height; ++Y)
        Rows->DecodeRow(Y, Result.Pixels.data() + Y * Width);
    // Alpha bytes that are all 255 are an opaque picture, as a writer of 32-bit entries without
    // transparency leaves them.
    Result.HasAlpha = OwnAlpha
        && !std::all_of(Result.Pixels.begin(), Result.Pixels.end(), [](std::uint32_t Pixel) {
               return (Pixel & platform::kAlphaBits) == platform::kAlphaBits;
           });
    if (!OwnAlpha) {
        const std::uint8_t* Mask = Bytes->data() + MaskOffset(Header);
        const std::int64_t RowSize = MaskRowSize(Width);
        for (std::int64_t Y = 0; Y < Height; ++Y) {
            const std::uint8_t* Row = Mask + (Height - 1 - Y) * RowSize;
            std::uint32_t* Dest = Result.Pixels.data() + Y * Width;
            for (std::int64_t X = 0; X < Width; ++X) {
                const bool Transparent = (Row[X / 8] >> (7 - X % 8)) & 1;
                Dest[X] = (Dest[X] & platform::kRgbBits) | (Transparent ? 0 : platform::kAlphaBits);
                Result.HasAlpha |= Transparent;
            }
        }
    }
    Result.Palette = std::move(Header.Palette);
    return Result;
}

// A picture of the writer's own, which the scaling fills and the encoders read.
class TEntryImage final : public formats::TImage {
public:
    std::int16_t Width() const override { return FWidth; }
    std::int16_t Height() const override { return FHeight; }
    bool HasAlpha() const override { return FHasAlpha; }
    const std::uint32_t* ScanLines(int) const override { return FPixels.data(); }
    void SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight, platform::TPixels Pixels,
        std::vector<platform::TColor>, bool WithAlpha) override
    {
        formats::CheckPictureSize<platform::EOutOfResources>(NewWidth, NewHeight);
        assert(Pixels.size() == std::size_t(NewWidth) * NewHeight);
        if (!WithAlpha) {
            for (std::uint32_t& Pixel : Pixels)
                Pixel &= platform::kRgbBits;
        }
        FWidth = NewWidth;
        FHeight = NewHeight;
        FPixels = std::move(Pixels);
        FHasAlpha = WithAlpha;
    }

private:
    std::int16_t FWidth = 0;
    std::int16_t FHeight = 0;
    bool FHasAlpha = false;
    platform::TPixels FPixels;
};

// Source at To, larger on both sides, each new pixel the one of Source it lies in.
void Enlarge(const formats::TImage& Source, formats::TSize To, formats::TImage& Dest)
{
    const std::uint32_t* Pixels = Source.ScanLines(Source.Height());
    platform::TPixels Result;
    Result.reserve(std::size_t(To.Width) * To.Height);
    for (int Y = 0; Y < To.Height; ++Y) {
        const std::uint32_t* Row
            = Pixels + std::size_t(std::int64_t(Y) * Source.Height() / To.Height) * Source.Width();
        for (int X = 0; X < To.Width; ++X)
            Result.push_back(Row[std::int64_t(X) * Source.Width() / To.Width]);
    }
    Dest.SetPixelData(static_cast<std::int16_t>(To.Width), static_cast<std::int16_t>(To.Height),
        std::move(Result), {}, Source.HasAlpha());
}

// The size of the entry of longer side Side, the picture's aspect kept.
formats::TSize EntrySize(int Width, int Height, int Side)
{
    const int Longer = std::max(Width, Height);
    if (Side <= Longer)
        return formats::ThumbnailSize(Width, Height, Side);
    const auto Scaled = [&](int Length) {
        return std::max(1, static_cast<int>((std::int64_t(Length) * Side + Longer / 2) / Longer));
    };
    return { Scaled(Width), Scaled(Height) };
}

void PutU16(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t Value)
{
    PutU16(Out, Value & 0xFFFF);
    PutU16(Out, Value >> 16);
}

constexpr std::uint32_t kOpaqueBelow = 128;

// A 32-bit BMP entry: the colour rows with their alpha, then the mask, both bottom-up. A fully
// transparent pixel is stored black, so that a reader that knows only the mask draws nothing.
std::vector<std::uint8_t> EncodeBmpEntry(const formats::TImage& Picture)
{
    const std::int64_t Width = Picture.Width();
    const std::int64_t Height = Picture.Height();
    const std::int64_t MaskRow = MaskRowSize(Width);
    std::vector<std::uint8_t> Out;
    PutU32(Out, platform::bmp::kInfoHeaderSize); // biSize
    PutU32(Out, static_cast<std::uint32_t>(Width)); // biWidth
    PutU32(Out, static_cast<std::uint32_t>(2 * Height)); // biHeight: colour rows and mask
    PutU16(Out, 1); // biPlanes
    PutU16(Out, 32); // biBitCount
    PutU32(Out, platform::bmp::kBiRgb); // biCompression
    PutU32(Out, static_cast<std::uint32_t>((4 * Width + MaskRow) * Height)); // biSizeImage
    PutU32(Out, 0); // biXPelsPerMeter
    PutU32(Out, 0); // biYPelsPerMeter
    PutU32(Out, 0); // biClrUsed
    PutU32(Out, 0); // biClrImportant
    const std::uint32_t* Pixels = Picture.ScanLines(Picture.Height());
    const bool HasAlpha = Picture.HasAlpha();
    for (std::int64_t Y = Height - 1; Y >= 0; --Y) {
        for (std::int64_t X = 0; X < Width; ++X) {
            const std::uint32_t Pixel = Pixels[Y * Width + X];
            const std::uint32_t Alpha = HasAlpha ? Pixel >> 24 : 0xFF;
            const std::uint32_t Shown = Alpha == 0 ? 0 : Pixel;
            Out.push_back(platform::BlueOf(Shown));
            Out.push_back(platform::GreenOf(Shown));
            Out.push_back(platform::RedOf(Shown));
            Out.push_back(static_cast<std::uint8_t>(Alpha));
        }
    }
    for (std::int64_t Y = Height - 1; Y >= 0; --Y) {
        const std::size_t Start = Out.size();
        Out.resize(Start + std::size_t(MaskRow), 0);
        if (!HasAlpha)
            continue;
        for (std::int64_t X = 0; X < Width; ++X) {
            if ((Pixels[Y * Width + X] >> 24) < kOpaqueBelow)
                Out[Start + std::size_t(X / 8)] |= static_cast<std::uint8_t>(0x80 >> (X % 8));
        }
    }
    return Out;
}

}

std::optional<std::uint64_t> IconFileEnd(std::span<const std::uint8_t> Head)
{
    if (Head.size() < kHeaderSize)
        return std::nullopt;
    const std::size_t Count = LoadU16(&Head[kCountField]);
    if (kHeaderSize + Count * kEntrySize > Head.size())
        return std::nullopt;
    std::uint64_t End = kHeaderSize + Count * kEntrySize;
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const std::uint8_t* Field = &Head[kHeaderSize + Index * kEntrySize];
        End = std::max(
            End, std::uint64_t(LoadU32(Field + kEntryOffset)) + LoadU32(Field + kEntryBytes));
    }
    return End;
}

TIconDirectory ReadIconDirectory(std::span<const std::uint8_t> Bytes)
{
    if (!HasIcoSignature(Bytes))
        throw platform::EInvalidGraphic(messages::kIcoDirectoryEndsEarly);
    TIconDirectory Directory;
    Directory.Kind = static_cast<TIconKind>(LoadU16(&Bytes[kTypeField]));
    const std::size_t Count = LoadU16(&Bytes[kCountField]);
    if (Count == 0)
        throw platform::EInvalidGraphic(messages::kIcoHasNoEntries);
    const std::size_t DirectoryEnd = kHeaderSize + Count * kEntrySize;
    if (DirectoryEnd > Bytes.size())
        throw platform::EInvalidGraphic(messages::kIcoDirectoryEndsEarly);
    Directory.Entries.resize(Count);
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const std::uint8_t* Field = &Bytes[kHeaderSize + Index * kEntrySize];
        TIconEntry& Entry = Directory.Entries[Index];
        Entry.Offset = LoadU32(Field + kEntryOffset);
        Entry.Size = LoadU32(Field + kEntryBytes);
        if (std::uint64_t(Entry.Offset) + Entry.Size > Bytes.size())
            RefuseEntry(Index, messages::kIcoEntryPastEnd);
        if (Entry.Offset < DirectoryEnd)
            RefuseEntry(Index, messages::kIcoEntryOverlaps);
    }
    // Sorted by where they start, each entry must end before the next begins.
    std::vector<std::size_t> Order(Count);
    std::iota(Order.begin(), Order.end(), 0);
    std::sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
        return Directory.Entries[A].Offset < Directory.Entries[B].Offset;
    });
    for (std::size_t At = 1; At < Count; ++At) {
        const TIconEntry& Before = Directory.Entries[Order[At - 1]];
        if (std::uint64_t(Before.Offset) + Before.Size > Directory.Entries[Order[At]].Offset)
            RefuseEntry(std::max(Order[At - 1], Order[At]), messages::kIcoEntryOverlaps);
    }
    for (std::size_t Index = 0; Index < Count; ++Index) {
        try {
            ReadEntry(Bytes, &Bytes[kHeaderSize + Index * kEntrySize], Directory.Kind,
                Directory.Entries[Index]);
        } catch (const platform::EInvalidGraphic& Error) {
            RefuseEntry(Index, Error.what());
        }
    }
    return Directory;
}

void DecodeIconEntry(std::span<const std::uint8_t> Bytes, const TIconDirectory& Directory,
    std::size_t Index, formats::TImage& Picture)
{
    const TIconEntry& Entry = Directory.Entries.at(Index);
    const std::span<const std::uint8_t> Own = Bytes.subspan(Entry.Offset, Entry.Size);
    try {
        if (Entry.IsPng) {
            platform::DecodePng(Own, Picture);
            return;
        }
        TEntryPixels Decoded = DecodeBmpEntry(Own);
        Picture.SetPixelData(static_cast<std::int16_t>(Entry.Width),
            static_cast<std::int16_t>(Entry.Height), std::move(Decoded.Pixels),
            std::move(Decoded.Palette), Decoded.HasAlpha);
    } catch (const platform::EPictureTooLarge&) {
        throw;
    } catch (const platform::EInvalidGraphic& Error) {
        RefuseEntry(Index, Error.what());
    }
}

std::size_t ChooseIconEntry(const TIconDirectory& Directory, std::optional<int> Size)
{
    assert(!Directory.Entries.empty());
    const auto& Entries = Directory.Entries;
    // True when A is the better choice than B.
    const auto Better = [&](const TIconEntry& A, const TIconEntry& B) {
        if (Size) {
            const int DistanceA = std::abs(std::max(A.Width, A.Height) - *Size);
            const int DistanceB = std::abs(std::max(B.Width, B.Height) - *Size);
            if (DistanceA != DistanceB)
                return DistanceA < DistanceB;
        }
        const std::int64_t AreaA = std::int64_t(A.Width) * A.Height;
        const std::int64_t AreaB = std::int64_t(B.Width) * B.Height;
        if (AreaA != AreaB)
            return AreaA > AreaB;
        return A.BitCount > B.BitCount;
    };
    std::size_t Best = 0;
    for (std::size_t Index = 1; Index < Entries.size(); ++Index) {
        if (Better(Entries[Index], Entries[Best]))
            Best = Index;
    }
    return Best;
}

std::string IconEntryLabel(const TIconDirectory& Directory, std::size_t Index)
{
    const TIconEntry& Entry = Directory.Entries.at(Index);
    std::string Label = std::to_string(Entry.Width) + "x" + std::to_string(Entry.Height);
    const auto SameSize = [&](const TIconEntry& Other) {
        return Other.Width == Entry.Width && Other.Height == Entry.Height;
    };
    if (std::count_if(Directory.Entries.begin(), Directory.Entries.end(), SameSize) == 1)
        return Label;
    Label.append("-").append(std::to_string(Entry.BitCount)).append("bit");
    if (std::count_if(Directory.Entries.begin(), Directory.Entries.end(),
            [&](const TIconEntry& Other) {
                return SameSize(Other) && Other.BitCount == Entry.BitCount;
            })
        == 1)
        return Label;
    return Label.append("-").append(std::to_string(Index + 1));
}

TIconEncoding EncodeIcon(const formats::TImage& Picture, const TIconWriteOptions& Options)
{
    const int Width = Picture.Width();
    const int Height = Picture.Height();
    if (Width == 0 || Height == 0)
        throw platform::EInvalidGraphic(messages::kIcoNeedsPixels);
    const formats::THotspot Hotspot = Options.Hotspot.value_or(formats::THotspot {});
    if (Options.Kind == TIconKind::Cursor
        && (Hotspot.X < 0 || Hotspot.Y < 0 || Hotspot.X >= Width || Hotspot.Y >= Height))
        throw platform::EInvalidGraphic(messages::FormatMessage(
            messages::FormatMessage(messages::kIcoHotspotFormat,
                std::to_string(Hotspot.X) + "," + std::to_string(Hotspot.Y)),
            SizeText(Width, Height)));
    TIconEncoding Result;
    std::vector<formats::TSize> Sizes;
    if (Options.Sizes.empty())
        Sizes.push_back({ Width, Height });
    for (int Side : Options.Sizes) {
        assert(Side > 0);
        if (Side > std::max(Width, Height) && !Options.Enlarge) {
            if (std::find(Result.LeftOut.begin(), Result.LeftOut.end(), Side)
                == Result.LeftOut.end())
                Result.LeftOut.push_back(Side);
            continue;
        }
        const formats::TSize Size = EntrySize(Width, Height, Side);
        if (std::find(Sizes.begin(), Sizes.end(), Size) == Sizes.end())
            Sizes.push_back(Size);
    }
    if (Sizes.empty())
        throw platform::EInvalidGraphic(messages::kIcoNoSizeFits);
    std::vector<std::vector<std::uint8_t>> Entries;
    for (const formats::TSize Size : Sizes) {
        const bool Own = Size == formats::TSize { Width, Height };
        TEntryImage Scaled;
        if (Size.Width > Width || Size.Height > Height)
            Enlarge(Picture, Size, Scaled);
        else if (!Own)
            formats::ScaleDown(Picture, Size, Scaled);
        const formats::TImage& Image = Own ? Picture : Scaled;
        Entries.push_back(Size.Width >= kLargestNamedSide || Size.Height >= kLargestNamedSide
                ? platform::EncodePng(Image)
                : EncodeBmpEntry(Image));
    }
    std::vector<std::uint8_t>& Out = Result.Bytes;
    PutU16(Out, 0); // idReserved
    PutU16(Out, static_cast<std::uint32_t>(Options.Kind)); // idType
    PutU16(Out, static_cast<std::uint32_t>(Sizes.size())); // idCount
    std::size_t Offset = kHeaderSize + Sizes.size() * kEntrySize;
    for (std::size_t Index = 0; Index < Sizes.size(); ++Index) {
        const formats::TSize Size = Sizes[Index];
        const auto Named = [](int Side) {
            return static_cast<std::uint8_t>(Side >= kLargestNamedSide ? 0 : Side);
        };
        Out.push_back(Named(Size.Width)); // bWidth
        Out.push_back(Named(Size.Height)); // bHeight
        Out.push_back(0); // bColorCount: no colour table
        Out.push_back(0); // bReserved
        if (Options.Kind == TIconKind::Cursor) {
            // The hotspot stays on the same part of the picture at every size.
            const auto Scale = [](int Value, int Side, int From) {
                return static_cast<std::uint32_t>(
                    std::min<std::int64_t>(std::int64_t(Value) * Side / From, Side - 1));
            };
            PutU16(Out, Scale(Hotspot.X, Size.Width, Width)); // wXHotspot
            PutU16(Out, Scale(Hotspot.Y, Size.Height, Height)); // wYHotspot
        } else {
            PutU16(Out, 1); // wPlanes
            PutU16(Out, 32); // wBitCount
        }
        PutU32(Out, static_cast<std::uint32_t>(Entries[Index].size())); // dwBytesInRes
        PutU32(Out, static_cast<std::uint32_t>(Offset)); // dwImageOffset
        Offset += Entries[Index].size();
    }
    for (const auto& Entry : Entries)
        Out.insert(Out.end(), Entry.begin(), Entry.end());
    return Result;
}

}
