#include "lib/bitloom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Any bytes through the library's C interface: recognised, decoded under lowered limits, every
// entry of an icon listed and decoded, and a small picture written in every output and read
// back. A refusal must name its reason, and what is read must be whole and survive its writers.
namespace {

// Pictures beyond this are only read; writing them would slow the search.
constexpr std::uint32_t kMaxRoundTripPixels = 1 << 14;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

struct TImageDeleter {
    void operator()(bitloom_image* Image) const { bitloom_image_free(Image); }
};

// The picture written as Output and decoded again.
bitloom_image* RoundTrip(const bitloom_image& Image, bitloom_output Output,
    const bitloom_encode_options* Options = nullptr)
{
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    const bitloom_error Code = bitloom_encode(
        Image.pixels, Image.width, Image.height, Image.stride, Output, Options, &Data, &Size);
    Check(Code == BITLOOM_OK && Data && Size > 0);
    bitloom_image* Again = nullptr;
    Check(bitloom_decode(Data, Size, nullptr, &Again) == BITLOOM_OK && Again);
    bitloom_free(Data);
    Check(Again->width == Image.width && Again->height == Image.height);
    return Again;
}

bool IsIcon(bitloom_format Format)
{
    return Format == BITLOOM_FORMAT_ICO || Format == BITLOOM_FORMAT_CUR;
}

// Every entry of an icon that the directory lists decodes, or is refused with its reason, and
// each decoded one is the size the directory gives it, its hotspot within it.
void CheckEntries(const std::uint8_t* Data, std::size_t Size, const bitloom_limits& Limits)
{
    std::size_t Count = 0;
    if (bitloom_icon_entries(Data, Size, &Count) != BITLOOM_OK) {
        Check(Count == 0 && *bitloom_last_error() != '\0');
        return;
    }
    Check(Count > 0);
    for (std::size_t Index = 0; Index < Count; ++Index) {
        bitloom_icon_entry Entry {};
        Entry.size = sizeof Entry;
        Check(bitloom_icon_entry_info(Data, Size, Index, &Entry) == BITLOOM_OK);
        bitloom_image* Decoded = nullptr;
        if (bitloom_decode_entry(Data, Size, Index, &Limits, &Decoded) != BITLOOM_OK) {
            Check(!Decoded && *bitloom_last_error() != '\0');
            continue;
        }
        const std::unique_ptr<bitloom_image, TImageDeleter> Image(Decoded);
        Check(Image->width == Entry.width && Image->height == Entry.height);
        Check(Image->has_hotspot == Entry.has_hotspot);
        Check(!Image->has_hotspot
            || (Image->hotspot_x < Image->width && Image->hotspot_y < Image->height));
    }
    bitloom_icon_entry Beyond {};
    Beyond.size = sizeof Beyond;
    Check(bitloom_icon_entry_info(Data, Size, Count, &Beyond) == BITLOOM_ERROR_INVALID_ARGUMENT);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const bitloom_format Format = bitloom_recognise(Data, Size);
    bitloom_limits Limits;
    bitloom_limits_init(&Limits);
    Limits.max_pixels = 1 << 22;
    if (IsIcon(Format)) {
        CheckEntries(Data, Size, Limits);
        // The entry nearest a size that the input's last byte gives.
        Limits.icon_size = Size > 0 ? Data[Size - 1] : 0;
    }
    bitloom_image* Decoded = nullptr;
    const bitloom_error Code = bitloom_decode(Data, Size, &Limits, &Decoded);
    if (Code != BITLOOM_OK) {
        Check(!Decoded && *bitloom_last_error() != '\0');
        Check(Format != BITLOOM_FORMAT_UNKNOWN || Code == BITLOOM_ERROR_UNKNOWN_FORMAT);
        return 0;
    }
    const std::unique_ptr<bitloom_image, TImageDeleter> Image(Decoded);
    Check(Image->format == Format && Image->width > 0 && Image->height > 0);
    Check(std::uint64_t(Image->width) * Image->height <= Limits.max_pixels);
    Check(Image->stride == std::size_t(Image->width) * 4);
    Check(!Image->has_hotspot
        || (Image->hotspot_x < Image->width && Image->hotspot_y < Image->height));
    if (std::uint64_t(Image->width) * Image->height > kMaxRoundTripPixels)
        return 0;
    const std::size_t Bytes = Image->stride * Image->height;
    // PNG keeps every value; a 32-bit BMP keeps every value of a picture with a transparent
    // pixel; the others keep the colours where they are opaque.
    const std::unique_ptr<bitloom_image, TImageDeleter> Png(RoundTrip(*Image, BITLOOM_OUTPUT_PNG));
    Check(std::memcmp(Png->pixels, Image->pixels, Bytes) == 0);
    const std::unique_ptr<bitloom_image, TImageDeleter> Bmp(RoundTrip(*Image, BITLOOM_OUTPUT_BMP));
    for (std::size_t At = 0; At < Bytes; At += 4)
        Check(std::memcmp(Bmp->pixels + At, Image->pixels + At, 3) == 0
            && Bmp->pixels[At + 3] == 255);
    const std::unique_ptr<bitloom_image, TImageDeleter> Alpha(
        RoundTrip(*Image, BITLOOM_OUTPUT_BMP_ALPHA));
    const std::unique_ptr<bitloom_image, TImageDeleter> Xpm(RoundTrip(*Image, BITLOOM_OUTPUT_XPM));
    for (std::size_t At = 0; At < Bytes; At += 4) {
        const bool Transparent = Image->pixels[At + 3] < 128;
        Check(Xpm->pixels[At + 3] == (Transparent ? 0 : 255));
        if (!Transparent)
            Check(std::memcmp(Xpm->pixels + At, Image->pixels + At, 3) == 0);
    }
    // A cursor of the picture's own size keeps every pixel that is not fully transparent (those
    // are stored black), and its hotspot where the picture has one.
    bitloom_encode_options Options {};
    Options.size = sizeof Options;
    Options.has_hotspot = Image->has_hotspot;
    Options.hotspot_x = Image->hotspot_x;
    Options.hotspot_y = Image->hotspot_y;
    const std::unique_ptr<bitloom_image, TImageDeleter> Cursor(
        RoundTrip(*Image, BITLOOM_OUTPUT_CUR, &Options));
    Check(Cursor->format == BITLOOM_FORMAT_CUR && Cursor->has_hotspot);
    Check(Cursor->hotspot_x == Image->hotspot_x && Cursor->hotspot_y == Image->hotspot_y);
    for (std::size_t At = 0; At < Bytes; At += 4) {
        const bool Clear = Image->has_alpha && Image->pixels[At + 3] == 0;
        Check(Clear ? Cursor->pixels[At + 3] == 0
                    : std::memcmp(Cursor->pixels + At, Image->pixels + At, 4) == 0);
    }
    return 0;
}
