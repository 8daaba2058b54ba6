// Writes pictures as PNG files.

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
