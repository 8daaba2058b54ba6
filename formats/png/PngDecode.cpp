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
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <spng.h>
#include <string_view>
#include <utility>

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

// Where the pixels of each Adam7 pass lie: the first row and column and their steps.
constexpr int kPasses = 7;
constexpr std::array<int, kPasses> kPassFirstRow = { 0, 0, 4, 0, 2, 0, 1 };
constexpr std::array<int, kPasses> kPassRowStep = { 8, 8, 8, 4, 4, 2, 2 };
constexpr std::array<int, kPasses> kPassFirstColumn = { 0, 4, 0, 2, 0, 1, 0 };
constexpr std::array<int, kPasses> kPassColumnStep = { 8, 8, 4, 4, 2, 2, 1 };

// The pixels of one pass in a row of Width: its columns First, First + Step, ...
constexpr std::size_t PassWidth(std::size_t Width, int Pass)
{
    const std::size_t First = kPassFirstColumn[Pass];
    return Width > First ? (Width - First + kPassColumnStep[Pass] - 1) / kPassColumnStep[Pass] : 0;
}

// The library asks for the file a few bytes at a time (a chunk's head, then its data in pieces),
// so the byte source is read in blocks of this size, and requests as large are read straight
// into the library's buffer.
constexpr std::size_t kReadBlockBytes = 64 << 10;

// The read callback that gives the library the bytes of a TByteSource. It keeps the byte
// source's exception, which must not pass through the library, to be thrown again once the
// library has returned; and it notes the heads of the chunks before the pixel data as they go
// by, as the library drops a tRNS chunk it finds invalid without a word.
class TStreamReader {
public:
    explicit TStreamReader(formats::TByteSource& File)
        : FFile(&File)
        , FBlock(new std::uint8_t[kReadBlockBytes])
        , FData(FBlock.get())
    {
    }

    // The whole file in memory, given from where it lies without a copy.
    explicit TStreamReader(std::span<const std::uint8_t> Whole)
        : FData(Whole.data())
        , FEnd(Whole.size())
    {
    }

    static int Read(spng_ctx*, void* User, void* Dest, std::size_t Length)
    {
        return static_cast<TStreamReader*>(User)->Fill(static_cast<std::uint8_t*>(Dest), Length);
    }

    // Throws what the byte source threw while the library read, if it did; then the library's
    // error Error as CheckRead does.
    void Check(int Error)
    {
        if (FFailure)
            std::rethrow_exception(FFailure);
        CheckRead(Error);
    }

    // True when the file's first bytes are not the PNG signature, read ahead of the library,
    // which reads them with the header and finds a short file cut before it looks at them.
    // Called before the library reads; throws EInOutError when the byte source does.
    bool LacksSignature()
    {
        assert(FServed == 0 && FAt == 0);
        while (FFile && FEnd < kPngSignature.size()) {
            const std::size_t Count = FFile->Read(FBlock.get() + FEnd, kReadBlockBytes - FEnd);
            if (Count == 0)
                return false;
            FEnd += Count;
        }
        return FEnd >= kPngSignature.size() && !HasPngSignature({ FData, FEnd });
    }

    // The length of the first tRNS chunk before the pixel data, or -1 when none has been read.
    std::int64_t TransparencyLength() const { return FTransparencyLength; }

private:
    int Fill(std::uint8_t* Dest, std::size_t Length)
    {
        if (FFailure)
            return SPNG_IO_ERROR;
        try {
            std::uint8_t* const Start = Dest;
            const std::size_t Wanted = Length;
            while (Length > 0) {
                if (FAt == FEnd) {
                    if (!FFile)
                        return SPNG_IO_EOF;
                    if (Length >= kReadBlockBytes) {
                        const std::size_t Count = FFile->Read(Dest, Length);
                        if (Count == 0)
                            return SPNG_IO_EOF;
                        Dest += Count;
                        Length -= Count;
                        continue;
                    }
                    FAt = 0;
                    FEnd = FFile->Read(FBlock.get(), kReadBlockBytes);
                    if (FEnd == 0)
                        return SPNG_IO_EOF;
                }
                const std::size_t Count = std::min(Length, FEnd - FAt);
                std::memcpy(Dest, FData + FAt, Count);
                FAt += Count;
                Dest += Count;
                Length -= Count;
            }
            if (!FPixelDataBegun)
                Watch(Start, Wanted);
            return 0;
        } catch (...) {
            FFailure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // Notes the chunk heads among the Length bytes at Bytes, the next ones of the file.
    void Watch(const std::uint8_t* Bytes, std::size_t Length)
    {
        const std::uint64_t End = FServed + Length;
        while (!FPixelDataBegun && FNextChunk < End) {
            const std::uint64_t HeadEnd = FNextChunk + FHead.size();
            const std::uint64_t From = std::max(FServed, FNextChunk + FHeadBytes);
            const std::uint64_t To = std::min(End, HeadEnd);
            if (From >= To)
                break;
            std::memcpy(&FHead[FHeadBytes], Bytes + (From - FServed), To - From);
            FHeadBytes += To - From;
            if (FHeadBytes < FHead.size())
                break;
            const std::uint32_t ChunkBytes = std::uint32_t(FHead[0]) << 24
                | std::uint32_t(FHead[1]) << 16 | std::uint32_t(FHead[2]) << 8 | FHead[3];
            const std::string_view Type(reinterpret_cast<const char*>(&FHead[4]), 4);
            if (Type == "IDAT")
                FPixelDataBegun = true;
            else if (Type == "tRNS" && FTransparencyLength < 0)
                FTransparencyLength = ChunkBytes;
            FNextChunk += 12 + std::uint64_t(ChunkBytes);
            FHeadBytes = 0;
        }
        FServed = End;
    }

    // The byte source and the block read from it, or no source and the whole file.
    formats::TByteSource* FFile = nullptr;
    std::unique_ptr<std::uint8_t[]> FBlock;
    const std::uint8_t* FData = nullptr;
    std::size_t FAt = 0;
    std::size_t FEnd = 0;
    std::exception_ptr FFailure;
    // The bytes given to the library so far, where the next chunk begins (after the signature
    // at first), and what has come of its length and type.
    std::uint64_t FServed = 0;
    std::uint64_t FNextChunk = kPngSignature.size();
    std::array<std::uint8_t, 8> FHead {};
    std::size_t FHeadBytes = 0;
    bool FPixelDataBegun = false;
    std::int64_t FTransparencyLength = -1;
};

}

namespace {

// Reads the 32-bit big-endian number at At.
std::uint32_t WordAt(std::span<const std::uint8_t> Bytes, std::size_t At)
{
    return std::uint32_t(Bytes[At]) << 24 | std::uint32_t(Bytes[At + 1]) << 16
        | std::uint32_t(Bytes[At + 2]) << 8 | Bytes[At + 3];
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
// Beyond them, the pixels grow with the rows.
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
// TransparencyLength is that of the file's tRNS chunk, -1 without one.
std::uint32_t MarkIndexesPastPalette(
    spng_ctx* Context, const spng_ihdr& Header, std::int64_t TransparencyLength)
{
    spng_plte Table {};
    CheckRead(spng_get_plte(Context, &Table));
    if (TransparencyLength > std::int64_t(Table.n_entries))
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

// The rows of a PNG file, decoded as they are asked for; an interlaced file's are decoded at
// open, each pass kept as its own small picture, so that its memory too grows only with the
// rows its data holds. Of a file held whole in memory, an interlaced picture is decoded into
// one picture instead, to be taken whole, whose memory its file's length bounds.
class TPngRows final : public formats::TRowSource {
public:
    // Reads the file's header and the chunks before its pixel data. Whole is the file where
    // it is held in memory: its length refuses a file too short for its pixels at once.
    TPngRows(TStreamReader Reader, std::optional<std::span<const std::uint8_t>> Whole)
        : FReader(std::move(Reader))
        , FOwner(NewContext(0))
        , FWholePicture(Whole.has_value())
    {
        spng_ctx* Context = FOwner.get();
        spng_set_image_limits(Context, formats::kMaxSide, formats::kMaxSide);
        spng_set_chunk_limits(Context, kMaxChunkBytes, kMaxCachedChunkBytes);
        // A damaged chunk of any kind refuses the file: a tRNS chunk is ancillary, yet without
        // it the transparent pixels would be lost without a word.
        spng_set_crc_action(Context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
        if (FReader.LacksSignature())
            throw EInvalidGraphic(messages::kPngHeaderIsNotValid);
        CheckRead(spng_set_png_stream(Context, &TStreamReader::Read, &FReader));

        FReader.Check(spng_get_ihdr(Context, &FHeader));
        formats::CheckPictureSize(FHeader.width, FHeader.height);
        FChannels = FHeader.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3
            : FHeader.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
            : FHeader.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                    : 1;
        const std::uint64_t PixelBits
            = std::uint64_t(FHeader.width) * FHeader.height * FChannels * FHeader.bit_depth;
        if (Whole && PixelBits / 8 > kMaxDeflateRatio * Whole->size())
            throw EInvalidGraphic(messages::kPngEndsEarly);
        spng_trns Transparency {};
        const int TrnsError = spng_get_trns(Context, &Transparency);
        if (TrnsError != SPNG_ECHUNKAVAIL)
            FReader.Check(TrnsError);
        FWithAlpha = TrnsError == SPNG_OK || FHeader.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA
            || FHeader.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        FPastPalette = FHeader.color_type == SPNG_COLOR_TYPE_INDEXED
            ? MarkIndexesPastPalette(Context, FHeader, FReader.TransparencyLength())
            : 0;
        if (Wide() || Interlaced() || Rgb())
            FScratch.resize(FHeader.width);
        if (Interlaced()) {
            if (FWholePicture)
                FPicture.reserve(PixelsToReserve(*Whole, FHeader, FChannels));
            StartPixels();
            DecodePasses();
        }
    }

    // The library holds the address of the reader.
    TPngRows(const TPngRows&) = delete;
    TPngRows& operator=(const TPngRows&) = delete;

    std::int16_t Width() const override { return static_cast<std::int16_t>(FHeader.width); }
    std::int16_t Height() const override { return static_cast<std::int16_t>(FHeader.height); }
    bool HasAlpha() const override { return FWithAlpha; }
    bool RandomAccess() const override { return Interlaced(); }

    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        ReadPixels(Y, Dest);
        if (!FWithAlpha) {
            for (std::size_t X = 0; X < FHeader.width; ++X)
                Dest[X] &= kRgbBits;
        }
    }

    // Writes row Y to Dest as ReadRow does, but leaves bits 24-31 as the library made them
    // (opaque) in a picture without alpha, for a caller that drops them itself.
    void ReadPixels(int Y, std::uint32_t* Dest)
    {
        assert(Y >= 0 && std::uint32_t(Y) < FHeader.height);
        if (FFailure)
            std::rethrow_exception(FFailure);
        try {
            if (Interlaced())
                GatherRow(Y, Dest);
            else
                DecodeRow(Y, Dest);
            if (FPastPalette != 0
                && std::find(Dest, Dest + FHeader.width, FPastPalette) != Dest + FHeader.width)
                throw EInvalidGraphic(messages::kPngIndexPastPalette);
        } catch (...) {
            FFailure = std::current_exception();
            throw;
        }
    }

    // The whole interlaced picture of a file held in memory, as ReadPixels gives its rows;
    // throws EInvalidGraphic for an index past the palette. Called once, and no row is read
    // after it.
    TPixels TakePicture()
    {
        assert(FWholePicture && Interlaced());
        if (FPastPalette != 0
            && std::find(FPicture.begin(), FPicture.end(), FPastPalette) != FPicture.end())
            throw EInvalidGraphic(messages::kPngIndexPastPalette);
        return std::move(FPicture);
    }

    const spng_ihdr& Header() const { return FHeader; }
    int Channels() const { return FChannels; }

private:
    bool Wide() const { return FHeader.bit_depth == 16; }
    // Opaque 8-bit red, green and blue rows, which the library copies as they are stored and
    // which are widened here: its own widening to four bytes costs a third of the decoding.
    bool Rgb() const
    {
        return FHeader.color_type == SPNG_COLOR_TYPE_TRUECOLOR && FHeader.bit_depth == 8
            && !FWithAlpha && !Interlaced();
    }
    bool Interlaced() const { return FHeader.interlace_method != SPNG_INTERLACE_NONE; }

    // Begins the pixel data, whose first piece the library reads and inflates at once: a file
    // cut there fails on its first row, as on any other.
    void StartPixels()
    {
        const int Format = Wide() ? SPNG_FMT_RGBA16 : Rgb() ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
        FReader.Check(spng_decode_image(
            FOwner.get(), nullptr, 0, Format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    }

    // Decodes the next row, Y, into Dest. 8-bit samples go straight into Dest, 16-bit ones
    // through the scratch row. After the last row come the chunks behind the pixels: the
    // checksum of the last pixel chunk is only checked there.
    void DecodeRow([[maybe_unused]] int Y, std::uint32_t* Dest)
    {
        assert(std::uint32_t(Y) == FNextRow && FNextRow < FHeader.height);
        if (FNextRow == 0)
            StartPixels();
        const std::size_t Width = FHeader.width;
        int Error = Wide() ? spng_decode_row(FOwner.get(), FScratch.data(), Width * 8)
            : Rgb()        ? spng_decode_row(FOwner.get(), FScratch.data(), Width * 3)
                           : spng_decode_row(FOwner.get(), Dest, Width * 4);
        if (Error != SPNG_EOI)
            FReader.Check(Error);
        if (Wide())
            RoundRow(FScratch.data(), Dest, 1, 0, 1, Width);
        else if (Rgb())
            WidenRgb(reinterpret_cast<const std::uint8_t*>(FScratch.data()), Dest, Width);
        else
            ToPixels(Dest, Width);
        if (++FNextRow == FHeader.height) {
            if (Error != SPNG_EOI)
                throw EInvalidGraphic(messages::kPngDataIsCorrupt);
            CheckTail();
        }
    }

    // Decodes every pass, keeping each pass row's own pixels.
    void DecodePasses()
    {
        const std::size_t Width = FHeader.width;
        for (;;) {
            spng_row_info Row {};
            int Error = spng_get_row_info(FOwner.get(), &Row);
            if (Error == SPNG_EOI)
                break;
            FReader.Check(Error);
            // The library writes the pass's pixels at their places in the scratch row.
            Error = spng_decode_row(FOwner.get(), FScratch.data(), Width * (Wide() ? 8 : 4));
            if (Error != SPNG_EOI)
                FReader.Check(Error);
            const int Pass = Row.pass;
            const std::size_t First = kPassFirstColumn[Pass];
            const std::size_t Step = kPassColumnStep[Pass];
            const std::size_t Count = PassWidth(Width, Pass);
            if (FWholePicture) {
                // The picture grows to the lowest row a pass has reached.
                const std::size_t RowEnd = (std::size_t(Row.row_num) + 1) * Width;
                if (FPicture.size() < RowEnd)
                    FPicture.resize(RowEnd);
                StorePass(&FPicture[Row.row_num * Width + First], Step, First, Step, Count);
            } else {
                TPixels& Pixels = FPasses[Pass];
                const std::size_t At = Pixels.size();
                Pixels.resize(At + Count);
                StorePass(&Pixels[At], 1, First, Step, Count);
            }
            ++FPassRows[Pass];
            if (Error == SPNG_EOI)
                break;
        }
        for (int Pass = 0; Pass < kPasses; ++Pass) {
            const std::size_t Rows = FHeader.height > std::uint32_t(kPassFirstRow[Pass])
                ? (FHeader.height - kPassFirstRow[Pass] + kPassRowStep[Pass] - 1)
                    / kPassRowStep[Pass]
                : 0;
            // A pass without columns has no rows in the file either.
            if (FPassRows[Pass] != (PassWidth(Width, Pass) > 0 ? Rows : 0))
                throw EInvalidGraphic(messages::kPngDataIsCorrupt);
        }
        CheckTail();
    }

    // Writes the Count pixels of a pass in the scratch row, from column First on at steps of
    // Step, to Dest at steps of DestStep.
    void StorePass(std::uint32_t* Dest, std::size_t DestStep, std::size_t First, std::size_t Step,
        std::size_t Count) const
    {
        if (Wide()) {
            RoundRow(FScratch.data(), Dest, DestStep, First, Step, Count);
            return;
        }
        const auto* Loaded = reinterpret_cast<const std::uint32_t*>(FScratch.data());
        for (std::size_t I = 0; I < Count; ++I)
            Dest[I * DestStep] = AsPixel(Loaded[First + I * Step]);
    }

    // Writes row Y of an interlaced picture from the passes that hold its pixels.
    void GatherRow(int Y, std::uint32_t* Dest) const
    {
        const std::size_t Width = FHeader.width;
        if (FWholePicture) {
            std::copy_n(&FPicture[std::size_t(Y) * Width], Width, Dest);
            return;
        }
        for (int Pass = 0; Pass < kPasses; ++Pass) {
            if (Y < kPassFirstRow[Pass] || (Y - kPassFirstRow[Pass]) % kPassRowStep[Pass] != 0)
                continue;
            const std::size_t Count = PassWidth(Width, Pass);
            const std::uint32_t* Source = FPasses[Pass].data()
                + std::size_t((Y - kPassFirstRow[Pass]) / kPassRowStep[Pass]) * Count;
            for (std::size_t I = 0; I < Count; ++I)
                Dest[kPassFirstColumn[Pass] + I * kPassColumnStep[Pass]] = Source[I];
        }
    }

    // Rounds Count pixels of 16-bit samples, from column First of Wide on at steps of Step,
    // into Dest at steps of DestStep.
    static void RoundRow(const std::uint64_t* Wide, std::uint32_t* Dest, std::size_t DestStep,
        std::size_t First, std::size_t Step, std::size_t Count)
    {
        const auto* Samples = reinterpret_cast<const std::uint16_t*>(Wide);
        for (std::size_t I = 0; I < Count; ++I) {
            const std::uint16_t* Sample = &Samples[(First + I * Step) * 4];
            Dest[I * DestStep] = RoundTo8(Sample[0]) | RoundTo8(Sample[1]) << 8
                | RoundTo8(Sample[2]) << 16 | RoundTo8(Sample[3]) << 24;
        }
    }

    // A pixel whose bytes the library wrote in the order R, G, B, A, loaded as a number, as
    // the bitmap's 0xAABBGGRR.
    static constexpr std::uint32_t AsPixel(std::uint32_t Loaded)
    {
        if constexpr (kRgbaBytesLoadAsPixels)
            return Loaded;
        return (Loaded >> 24) | (Loaded >> 8 & 0xFF00) | (Loaded << 8 & 0xFF0000) | Loaded << 24;
    }

    // Count pixels of red, green and blue bytes as the bitmap's 0x00BBGGRR, with bits 24-31
    // set as the library sets them for an opaque picture.
    static void WidenRgb(const std::uint8_t* Source, std::uint32_t* Dest, std::size_t Count)
    {
        for (std::size_t X = 0; X < Count; ++X, Source += 3)
            Dest[X] = std::uint32_t(Source[0]) | std::uint32_t(Source[1]) << 8
                | std::uint32_t(Source[2]) << 16 | kAlphaBits;
    }

    // Makes Count pixels that the library wrote the bitmap's.
    static void ToPixels([[maybe_unused]] std::uint32_t* Pixels, [[maybe_unused]] std::size_t Count)
    {
        if constexpr (!kRgbaBytesLoadAsPixels) {
            for (std::size_t X = 0; X < Count; ++X)
                Pixels[X] = AsPixel(Pixels[X]);
        }
    }

    // The chunks behind the pixels. A file that ends right after its pixels has lost nothing
    // but its end chunk.
    void CheckTail()
    {
        const int TailError = spng_decode_chunks(FOwner.get());
        if (TailError != SPNG_IO_EOF && TailError != SPNG_EOF)
            FReader.Check(TailError);
    }

    TStreamReader FReader;
    TContext FOwner;
    spng_ihdr FHeader {};
    int FChannels = 1;
    bool FWithAlpha = false;
    std::uint32_t FPastPalette = 0;
    std::uint32_t FNextRow = 0;
    // A row as the library writes it, eight bytes a pixel at most: a whole interlaced row, or
    // 16-bit samples.
    std::vector<std::uint64_t> FScratch;
    // An interlaced picture: its passes, or the whole picture, and the rows of each pass.
    bool FWholePicture = false;
    std::array<TPixels, kPasses> FPasses;
    TPixels FPicture;
    std::array<std::size_t, kPasses> FPassRows {};
    std::exception_ptr FFailure;
};

}

std::unique_ptr<formats::TRowSource> OpenPngRows(formats::TByteSource& File)
{
    return std::make_unique<TPngRows>(TStreamReader(File), std::nullopt);
}

void DecodePng(std::span<const std::uint8_t> Bytes, formats::TImage& Picture)
{
    TPngRows Rows(TStreamReader(Bytes), Bytes);
    const std::size_t Width = Rows.Header().width;
    const std::size_t Height = Rows.Header().height;
    TPixels Pixels;
    if (Rows.RandomAccess()) {
        Pixels = Rows.TakePicture();
    } else {
        // A short or cut file claims its size in its header, and would otherwise take the whole
        // picture's memory before its data runs out; beyond the reserve, the pixels grow with
        // the rows.
        Pixels.reserve(PixelsToReserve(Bytes, Rows.Header(), Rows.Channels()));
        for (std::size_t Y = 0; Y < Height; ++Y) {
            Pixels.resize((Y + 1) * Width);
            Rows.ReadPixels(int(Y), Pixels.data() + Y * Width);
        }
    }
    Picture.SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        std::move(Pixels), {}, Rows.HasAlpha());
}

}
