// Reads PNG files into pictures.

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/png/Png.h"
#include "formats/png/PngContext.h"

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

using png::NewContext;
using png::TContext;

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

}

namespace {

// Reads the 32-bit big-endian number at At.
std::uint32_t WordAt(std::span<const std::uint8_t> Bytes, std::size_t At)
{
    return std::uint32_t(Bytes[At]) << 24 | std::uint32_t(Bytes[At + 1]) << 16
        | std::uint32_t(Bytes[At + 2]) << 8 | Bytes[At + 3];
}

// The length of the first chunk of Type before the pixel data, or -1 when there is none. The
// library drops a tRNS chunk it finds invalid without a word, so its length is read here.
std::int64_t ChunkLength(std::span<const std::uint8_t> Bytes, std::string_view Type)
{
    std::size_t At = kPngSignature.size();
    while (At + 8 <= Bytes.size()) {
        const std::string_view Name(reinterpret_cast<const char*>(&Bytes[At + 4]), 4);
        if (Name == "IDAT")
            return -1;
        if (Name == Type)
            return WordAt(Bytes, At);
        At += 12 + std::size_t(WordAt(Bytes, At));
    }
    return -1;
}

// The bytes of pixel data the file holds: its IDAT chunks, as far as they lie in the file.
std::uint64_t PixelDataBytes(std::span<const std::uint8_t> Bytes)
{
    std::uint64_t Total = 0;
    std::size_t At = kPngSignature.size();
    while (At + 8 <= Bytes.size()) {
        const std::uint64_t Length = WordAt(Bytes, At);
        if (std::string_view(reinterpret_cast<const char*>(&Bytes[At + 4]), 4) == "IDAT")
            Total += std::min<std::uint64_t>(Length, Bytes.size() - (At + 8));
        At += 12 + std::size_t(Length);
    }
    return Total;
}

// The pixels to reserve before decoding: the rows that the file's pixel data can hold at
// deflate's best packing, as a file claims its size in its header, and a short or cut one would
// otherwise take the whole picture's memory (256 MiB at the limit) before its data runs out.
// Beyond them, an interlaced file's pixels grow with its rows.
std::size_t PixelsToReserve(
    std::span<const std::uint8_t> Bytes, const spng_ihdr& Header, int Channels)
{
    const std::uint64_t RowBytes
        = (std::uint64_t(Header.width) * Channels * Header.bit_depth + 7) / 8 + 1;
    const std::uint64_t Rows = kMaxDeflateRatio * PixelDataBytes(Bytes) / RowBytes + 1;
    return std::size_t(std::min<std::uint64_t>(Header.height, Rows) * Header.width);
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
    [[maybe_unused]] const std::size_t Count = std::size_t(Header.width) * Header.height;
    TPixels Pixels;
    Pixels.reserve(PixelsToReserve(Bytes, Header, Channels));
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

}
