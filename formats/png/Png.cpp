#include "formats/png/Png.h"

#include "base/Exceptions.h"
#include "base/Messages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <memory>
#include <new>
#include <spng.h>
#include <string_view>

namespace platform {

namespace {

// No chunk is read whole beyond this, nor are more bytes kept of the chunks around the
// pixels (text, profiles): a real file's profile or text is far smaller, and a forged length
// then costs no memory. The pixel data is streamed and not bound by either.
constexpr std::size_t kMaxChunkBytes = 16 << 20;
constexpr std::size_t kMaxCachedChunkBytes = 64 << 20;

// Deflate makes at most 1032 bytes of one: a file too short to hold its pixels even at that
// rate ends early, and is refused before their memory is taken.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The library's decoders read pixel bytes in the order R, G, B, A, which a little-endian
// 32-bit load makes 0xAABBGGRR, the bitmap's order.
constexpr bool kRgbaBytesLoadAsPixels = std::endian::native == std::endian::little;

struct TContextFree {
    void operator()(spng_ctx* Context) const { spng_ctx_free(Context); }
};
using TContext = std::unique_ptr<spng_ctx, TContextFree>;

TContext NewContext(int Flags)
{
    TContext Context(spng_ctx_new(Flags));
    if (!Context)
        throw std::bad_alloc();
    return Context;
}

// The text that says why the library refused a file.
std::string_view ReasonOf(int Error)
{
    switch (Error) {
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT:
        return messages::kPngEndsEarly;
    case SPNG_ECHUNK_CRC:
        return messages::kPngChecksumMismatch;
    case SPNG_ECHUNK_LIMITS:
        return messages::kPngChunkTooLarge;
    case SPNG_ECHUNK_UNKNOWN_CRITICAL:
        return messages::kPngUnknownCriticalChunk;
    case SPNG_ESIGNATURE:
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
        return messages::kPngHeaderIsNotValid;
    default:
        return messages::kPngDataIsCorrupt;
    }
}

void CheckRead(int Error)
{
    if (Error == SPNG_EMEM)
        throw EOutOfMemory();
    if (Error == SPNG_EUSER_WIDTH || Error == SPNG_EUSER_HEIGHT)
        throw EPictureTooLarge();
    if (Error != SPNG_OK)
        throw EInvalidGraphic(ReasonOf(Error));
}

// A sample of 16 bits rounded to the nearest of 8 bits: Value / 257, rounded.
constexpr std::uint32_t RoundTo8(std::uint16_t Value) { return (Value + 128u) / 257u; }

// Where the pixels of each Adam7 pass lie in a row: the first column and the step.
constexpr std::array<int, 7> kPassFirstColumn = { 0, 4, 0, 2, 0, 1, 0 };
constexpr std::array<int, 7> kPassColumnStep = { 8, 8, 4, 4, 2, 2, 1 };

// Pixels are reserved up front for at most this many a byte of the file; beyond that they grow
// with the rows decoded. A file claims its size in its header, and deflate packs up to 1032
// bytes of rows into one, so a short or cut file could otherwise take the whole picture's
// memory (256 MiB at the limit) before its data runs out.
constexpr std::size_t kReservedPixelsPerByte = 16;

// Decodes the rows into Pixels, pass by pass for an interlaced file, Pixels growing to hold each
// row as it comes. The library writes each pass's pixels at their places in the row it is
// given; 8-bit samples go straight into the bitmap's row, 16-bit ones through a row of their
// own, whose new pixels are then rounded.
void DecodeRows(spng_ctx* Context, const spng_ihdr& Header, TPixels& Pixels)
{
    const std::size_t Width = Header.width;
    const bool Interlaced = Header.interlace_method != SPNG_INTERLACE_NONE;
    const bool Wide = Header.bit_depth == 16;
    std::vector<std::uint16_t> WideRow(Wide ? Width * 4 : 0);
    for (;;) {
        spng_row_info Row {};
        int Error = spng_get_row_info(Context, &Row);
        if (Error == SPNG_EOI)
            break;
        CheckRead(Error);
        const std::size_t RowEnd = (std::size_t(Row.row_num) + 1) * Width;
        if (Pixels.size() < RowEnd)
            Pixels.resize(RowEnd);
        std::uint32_t* Dest = Pixels.data() + Row.row_num * Width;
        if (!Wide) {
            Error = spng_decode_row(Context, Dest, Width * 4);
        } else {
            Error = spng_decode_row(Context, WideRow.data(), WideRow.size() * 2);
            if (Error == SPNG_OK || Error == SPNG_EOI) {
                const int Pass = Interlaced ? Row.pass : 6;
                for (std::size_t X = kPassFirstColumn[Pass]; X < Width;
                     X += kPassColumnStep[Pass]) {
                    const std::uint16_t* Sample = &WideRow[X * 4];
                    Dest[X] = RoundTo8(Sample[0]) | RoundTo8(Sample[1]) << 8
                        | RoundTo8(Sample[2]) << 16 | RoundTo8(Sample[3]) << 24;
                }
            }
        }
        if (Error == SPNG_EOI)
            break;
        CheckRead(Error);
    }
    if (!Wide && !kRgbaBytesLoadAsPixels) {
        for (std::uint32_t& Pixel : Pixels)
            Pixel = (Pixel >> 24) | (Pixel >> 8 & 0xFF00) | (Pixel << 8 & 0xFF0000) | Pixel << 24;
    }
}

// The distinct colours of a picture, found while there are at most 256, and each pixel's
// index among them: open addressing over a table four times that size.
class TPaletteBuilder {
public:
    // Adds Color; false once there are more than 256 colours.
    bool Add(std::uint32_t Color)
    {
        std::size_t Slot = SlotOf(Color);
        if (Slot != kNone)
            return true;
        if (Colors.size() == 256)
            return false;
        Slot = FFreeSlot;
        FKeys[Slot] = Color;
        FIndexes[Slot] = static_cast<std::uint16_t>(Colors.size());
        Colors.push_back(Color);
        return true;
    }
    // The index of a colour that was added.
    std::uint8_t IndexOf(std::uint32_t Color) const
    {
        const std::size_t Slot = SlotOf(Color);
        assert(Slot != kNone);
        return static_cast<std::uint8_t>(FIndexes[Slot]);
    }

    // The colours in the order they were added; their index is their place here.
    std::vector<std::uint32_t> Colors;

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kNone = kSlots;
    static constexpr std::uint16_t kEmpty = 0xFFFF;

    // The slot that holds Color, or kNone, with FFreeSlot then the empty slot it would take.
    std::size_t SlotOf(std::uint32_t Color) const
    {
        std::size_t Slot = (Color * 2654435761u) >> 22;
        while (FIndexes[Slot] != kEmpty) {
            if (FKeys[Slot] == Color)
                return Slot;
            Slot = (Slot + 1) % kSlots;
        }
        FFreeSlot = Slot;
        return kNone;
    }

    std::array<std::uint32_t, kSlots> FKeys {};
    std::array<std::uint16_t, kSlots> FIndexes = [] {
        std::array<std::uint16_t, kSlots> Empty;
        Empty.fill(kEmpty);
        return Empty;
    }();
    mutable std::size_t FFreeSlot = 0;
};

// The encoder refuses nothing that is built here but memory; should it refuse anything else,
// the save fails rather than writing a broken file.
void CheckWrite(int Error)
{
    if (Error == SPNG_EMEM)
        throw std::bad_alloc();
    if (Error != SPNG_OK && Error != SPNG_EOI) {
        assert(!"the PNG encoder refused its input");
        throw EWriteError();
    }
}

}

namespace {

// The length of the first chunk of Type before the pixel data, or -1 when there is none. The
// library drops a tRNS chunk it finds invalid without a word, so its length is read here.
std::int64_t ChunkLength(std::span<const std::uint8_t> Bytes, std::string_view Type)
{
    auto Word = [&](std::size_t At) {
        return std::uint32_t(Bytes[At]) << 24 | std::uint32_t(Bytes[At + 1]) << 16
            | std::uint32_t(Bytes[At + 2]) << 8 | Bytes[At + 3];
    };
    std::size_t At = kPngSignature.size();
    while (At + 8 <= Bytes.size()) {
        const std::uint32_t Length = Word(At);
        const std::string_view Name(reinterpret_cast<const char*>(&Bytes[At + 4]), 4);
        if (Name == "IDAT")
            return -1;
        if (Name == Type)
            return Length;
        At += 12 + std::size_t(Length);
    }
    return -1;
}

// An indexed picture whose palette is shorter than its indexes can reach: the indexes past it
// are given a colour that no entry has, so that a pixel of that colour shows such an index
// after decoding. Returns that colour as a pixel, or 0 when every index has an entry.
std::uint32_t MarkIndexesPastPalette(
    spng_ctx* Context, const spng_ihdr& Header, std::span<const std::uint8_t> Bytes)
{
    spng_plte Table {};
    CheckRead(spng_get_plte(Context, &Table));
    if (ChunkLength(Bytes, "tRNS") > std::int64_t(Table.n_entries))
        throw EInvalidGraphic(messages::kPngTransparencyPastPalette);
    const std::uint32_t Reachable = 1u << Header.bit_depth;
    if (Table.n_entries >= Reachable)
        return 0;
    std::uint32_t Mark = 0;
    auto Taken = [&](std::uint32_t Color) {
        return std::any_of(Table.entries, Table.entries + Table.n_entries, [&](const auto& Entry) {
            return RGB(Entry.red, Entry.green, Entry.blue) == TColor(Color);
        });
    };
    while (Taken(Mark))
        ++Mark;
    for (std::uint32_t Index = Table.n_entries; Index < Reachable; ++Index)
        Table.entries[Index] = { RedOf(Mark), GreenOf(Mark), BlueOf(Mark), 255 };
    Table.n_entries = Reachable;
    CheckRead(spng_set_plte(Context, &Table));
    return Mark | kAlphaBits;
}

}

void DecodePng(std::span<const std::uint8_t> Bytes, formats::TImage& Picture)
{
    if (Bytes.size() >= kPngSignature.size() && !HasPngSignature(Bytes))
        throw EInvalidGraphic(messages::kPngHeaderIsNotValid);
    TContext Owner = NewContext(0);
    spng_ctx* Context = Owner.get();
    spng_set_image_limits(Context, formats::kMaxSide, formats::kMaxSide);
    spng_set_chunk_limits(Context, kMaxChunkBytes, kMaxCachedChunkBytes);
    // A damaged chunk of any kind refuses the file: a tRNS chunk is ancillary, yet without it
    // the transparent pixels would be lost without a word.
    spng_set_crc_action(Context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    CheckRead(spng_set_png_buffer(Context, Bytes.data(), Bytes.size()));

    spng_ihdr Header {};
    CheckRead(spng_get_ihdr(Context, &Header));
    formats::CheckPictureSize(Header.width, Header.height);
    const int Channels = Header.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3
        : Header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA          ? 4
        : Header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA          ? 2
                                                                        : 1;
    const std::uint64_t PixelBits
        = std::uint64_t(Header.width) * Header.height * Channels * Header.bit_depth;
    if (PixelBits / 8 > kMaxDeflateRatio * Bytes.size())
        throw EInvalidGraphic(messages::kPngEndsEarly);
    spng_trns Transparency {};
    const int TrnsError = spng_get_trns(Context, &Transparency);
    if (TrnsError != SPNG_ECHUNKAVAIL)
        CheckRead(TrnsError);
    const bool WithAlpha = TrnsError == SPNG_OK
        || Header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA
        || Header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

    const std::uint32_t PastPalette = Header.color_type == SPNG_COLOR_TYPE_INDEXED
        ? MarkIndexesPastPalette(Context, Header, Bytes)
        : 0;
    const int Format = Header.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    CheckRead(
        spng_decode_image(Context, nullptr, 0, Format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const std::size_t Count = std::size_t(Header.width) * Header.height;
    TPixels Pixels;
    Pixels.reserve(std::min(Count, kReservedPixelsPerByte * Bytes.size()));
    DecodeRows(Context, Header, Pixels);
    // Every row has come; an interlaced file's rows all come in passes that begin at column 0.
    assert(Pixels.size() == Count);
    // The chunks behind the pixels: the checksum of the last pixel chunk is only checked here.
    // A file that ends right after its pixels has lost nothing but its end chunk.
    const int TailError = spng_decode_chunks(Context);
    if (TailError != SPNG_IO_EOF && TailError != SPNG_EOF)
        CheckRead(TailError);
    if (PastPalette != 0 && std::find(Pixels.begin(), Pixels.end(), PastPalette) != Pixels.end())
        throw EInvalidGraphic(messages::kPngIndexPastPalette);
    Picture.SetPixelData(static_cast<std::int16_t>(Header.width),
        static_cast<std::int16_t>(Header.height), std::move(Pixels), {}, WithAlpha);
}

namespace {

// How a picture is written: its pixels, whether they keep their alpha, and the palette when at
// most 256 colours let them be indexes.
struct TEncoding {
    std::size_t Width = 0;
    std::size_t Height = 0;
    const std::uint32_t* Pixels = nullptr;
    bool WithAlpha = false;
    // Or-ed into every pixel, so that an opaque picture's colours compare by RGB alone.
    std::uint32_t Opaque = 0;
    bool Indexed = false;
    TPaletteBuilder Palette;
};

// Alpha is written only where a pixel is not opaque; a palette only for at most 256 colours,
// the colours that are not opaque first, so that the tRNS chunk lists only them.
TEncoding ChooseEncoding(const formats::TImage& Picture)
{
    TEncoding Encoding;
    Encoding.Width = Picture.Width();
    Encoding.Height = Picture.Height();
    const std::size_t Count = Encoding.Width * Encoding.Height;
    const std::uint32_t* Pixels = Encoding.Pixels = Picture.ScanLines(Picture.Height());
    Encoding.WithAlpha = Picture.HasAlpha()
        && std::any_of(
            Pixels, Pixels + Count, [](std::uint32_t Pixel) { return AlphaOf(Pixel) != 255; });
    Encoding.Opaque = Encoding.WithAlpha ? 0 : kAlphaBits;

    TPaletteBuilder Found;
    bool Indexed = true;
    for (std::size_t Index = 0; Index < Count && Indexed; ++Index) {
        if (Index == 0 || Pixels[Index] != Pixels[Index - 1])
            Indexed = Found.Add(Pixels[Index] | Encoding.Opaque);
    }
    Encoding.Indexed = Indexed;
    if (Indexed) {
        std::vector<std::uint32_t> Colors = std::move(Found.Colors);
        std::stable_partition(Colors.begin(), Colors.end(),
            [](std::uint32_t Color) { return AlphaOf(Color) != 255; });
        for (std::uint32_t Color : Colors)
            Encoding.Palette.Add(Color);
    }
    return Encoding;
}

// Sets the header, and for an indexed picture its palette and transparency; returns the bytes
// of a row.
std::size_t SetHeader(spng_ctx* Context, TEncoding& Encoding, spng_ihdr& Header)
{
    Header.width = static_cast<std::uint32_t>(Encoding.Width);
    Header.height = static_cast<std::uint32_t>(Encoding.Height);
    if (!Encoding.Indexed) {
        Header.bit_depth = 8;
        Header.color_type
            = Encoding.WithAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        CheckWrite(spng_set_ihdr(Context, &Header));
        return Encoding.Width * (Encoding.WithAlpha ? 4 : 3);
    }
    const std::vector<std::uint32_t>& Colors = Encoding.Palette.Colors;
    Header.color_type = SPNG_COLOR_TYPE_INDEXED;
    Header.bit_depth = Colors.size() <= 2 ? 1
        : Colors.size() <= 4              ? 2
        : Colors.size() <= 16             ? 4
                                          : 8;
    spng_plte Table {};
    spng_trns Transparency {};
    Table.n_entries = static_cast<std::uint32_t>(Colors.size());
    for (std::size_t Index = 0; Index < Colors.size(); ++Index) {
        const std::uint32_t Color = Colors[Index];
        Table.entries[Index] = { RedOf(Color), GreenOf(Color), BlueOf(Color), 255 };
        if (AlphaOf(Color) != 255)
            Transparency.type3_alpha[Transparency.n_type3_entries++] = AlphaOf(Color);
    }
    // The header first: the library checks the table against it.
    CheckWrite(spng_set_ihdr(Context, &Header));
    CheckWrite(spng_set_plte(Context, &Table));
    if (Transparency.n_type3_entries > 0)
        CheckWrite(spng_set_trns(Context, &Transparency));
    // Filters rarely pay for indexes, and never below 8 bits a pixel.
    CheckWrite(spng_set_option(Context, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
    return (Encoding.Width * Header.bit_depth + 7) / 8;
}

// Packs the palette indexes of Source, Depth bits each, the leftmost pixel in the high bits.
void PackIndexes(const TEncoding& Encoding, const std::uint32_t* Source, int Depth,
    std::vector<std::uint8_t>& Row)
{
    std::fill(Row.begin(), Row.end(), 0);
    const int PerByte = 8 / Depth;
    std::uint32_t Last = ~Source[0];
    std::uint8_t Index = 0;
    for (std::size_t X = 0; X < Encoding.Width; ++X) {
        if (Source[X] != Last)
            Index = Encoding.Palette.IndexOf((Last = Source[X]) | Encoding.Opaque);
        const unsigned Shift = 8 - Depth * (X % PerByte + 1);
        Row[X / PerByte] |= Index << Shift;
    }
}

// Packs Source as red, green, blue and, with alpha, alpha bytes.
void PackSamples(
    const TEncoding& Encoding, const std::uint32_t* Source, std::vector<std::uint8_t>& Row)
{
    std::uint8_t* Dest = Row.data();
    for (std::size_t X = 0; X < Encoding.Width; ++X) {
        *Dest++ = RedOf(Source[X]);
        *Dest++ = GreenOf(Source[X]);
        *Dest++ = BlueOf(Source[X]);
        if (Encoding.WithAlpha)
            *Dest++ = AlphaOf(Source[X]);
    }
}

// The encoded file the library holds, copied out.
std::vector<std::uint8_t> TakeEncoded(spng_ctx* Context)
{
    std::size_t Size = 0;
    int Error = SPNG_OK;
    void* Buffer = spng_get_png_buffer(Context, &Size, &Error);
    CheckWrite(Error);
    std::unique_ptr<void, decltype(&std::free)> Owned(Buffer, &std::free);
    const auto* Encoded = static_cast<const std::uint8_t*>(Buffer);
    return { Encoded, Encoded + Size };
}

}

std::vector<std::uint8_t> EncodePng(const formats::TImage& Picture)
{
    if (Picture.Width() == 0 || Picture.Height() == 0)
        throw EInvalidGraphic(messages::kPngNeedsPixels);
    TEncoding Encoding = ChooseEncoding(Picture);

    TContext Owner = NewContext(SPNG_CTX_ENCODER);
    spng_ctx* Context = Owner.get();
    CheckWrite(spng_set_option(Context, SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr Header {};
    std::vector<std::uint8_t> Row(SetHeader(Context, Encoding, Header));
    CheckWrite(spng_encode_image(
        Context, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    for (std::size_t Y = 0; Y < Encoding.Height; ++Y) {
        const std::uint32_t* Source = Encoding.Pixels + Y * Encoding.Width;
        if (Encoding.Indexed)
            PackIndexes(Encoding, Source, Header.bit_depth, Row);
        else
            PackSamples(Encoding, Source, Row);
        CheckWrite(spng_encode_row(Context, Row.data(), Row.size()));
    }
    return TakeEncoded(Context);
}

void SavePngFile(const formats::TImage& Picture, const std::string& FileName, TSaveMode Mode)
{
    SaveFileBytes(FileName, EncodePng(Picture), Mode);
}

}
