// The C functions are the library's only exports; everything else is hidden by default.
#pragma GCC visibility push(default)
#include "lib/bitloom.h"
#pragma GCC visibility pop

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "files/TextFiles.h"
#include "formats/Format.h"
#include "formats/bmp/BmpDecoder.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/bmp/BmpFormat.h"
#include "formats/ico/Ico.h"
#include "formats/png/Png.h"
#include "formats/xpm/ColorNames.h"
#include "formats/xpm/ColorTable.h"
#include "formats/xpm/CountingLineSource.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "lib/Messages.h"
#include "lib/RgbaImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace library {

namespace {

using platform::TBytes;

// The detailed text of the thread's last failure. A fixed buffer, so that reporting a failure
// never needs memory; a longer text is cut.
constexpr std::size_t kLastErrorSize = 1024;
thread_local char LastError[kLastErrorSize];

void SetLastError(std::string_view Text) noexcept
{
    const std::size_t Length = std::min(Text.size(), kLastErrorSize - 1);
    // An empty view may have no data at all, which memcpy may not be given.
    if (Length > 0)
        std::memcpy(LastError, Text.data(), Length);
    LastError[Length] = '\0';
}

// A caller's mistake: a null pointer, a size field too small, a stride too short.
class EInvalidArgument : public platform::Exception {
public:
    using Exception::Exception;
};

// Bytes of no format the library reads.
class EUnknownFormat : public platform::Exception {
public:
    EUnknownFormat()
        : Exception(std::string(messages::kNotAPicture))
    {
    }
};

// Bytes of a format the library reads, but not an icon or a cursor.
class ENotAnIcon : public platform::Exception {
public:
    ENotAnIcon()
        : Exception(std::string(messages::kNotAnIcon))
    {
    }
};

// A picture beyond the caller's limits.
class ETooLarge : public platform::Exception {
public:
    using Exception::Exception;
};

bitloom_error Failed(bitloom_error Code, std::string_view Text) noexcept
{
    SetLastError(Text);
    return Code;
}

// Runs Work, turning every exception into its error code and its text; nothing escapes into
// the caller's C code.
template <typename TWork> bitloom_error Guarded(TWork&& Work) noexcept
{
    try {
        Work();
        SetLastError({});
        return BITLOOM_OK;
    } catch (const EInvalidArgument& Error) {
        return Failed(BITLOOM_ERROR_INVALID_ARGUMENT, Error.what());
    } catch (const EUnknownFormat& Error) {
        return Failed(BITLOOM_ERROR_UNKNOWN_FORMAT, Error.what());
    } catch (const ENotAnIcon& Error) {
        return Failed(BITLOOM_ERROR_UNKNOWN_FORMAT, Error.what());
    } catch (const ETooLarge& Error) {
        return Failed(BITLOOM_ERROR_TOO_LARGE, Error.what());
    } catch (const xpm::EUnknownColor& Error) {
        return Failed(BITLOOM_ERROR_UNKNOWN_COLOR, Error.what());
    } catch (const platform::EListError&) {
        // Only a colour table's capacity throws it, and the library's tables hold a colour for
        // every pixel of the largest picture.
        return Failed(BITLOOM_ERROR_TOO_MANY_COLORS, messages::kTooManyColors);
    } catch (const platform::EOutOfResources& Error) {
        return Failed(BITLOOM_ERROR_TOO_LARGE, Error.what());
    } catch (const platform::EPictureTooLarge& Error) {
        return Failed(BITLOOM_ERROR_TOO_LARGE, Error.what());
    } catch (const platform::EOutOfMemory& Error) {
        return Failed(BITLOOM_ERROR_NO_MEMORY, Error.what());
    } catch (const platform::EInvalidGraphic& Error) {
        return Failed(BITLOOM_ERROR_INVALID_IMAGE, Error.what());
    } catch (const platform::EConvertError& Error) {
        return Failed(BITLOOM_ERROR_INVALID_IMAGE, Error.what());
    } catch (const platform::EInOutError& Error) {
        // A text in memory fails only where it ends too early.
        return Failed(BITLOOM_ERROR_INVALID_IMAGE, Error.what());
    } catch (const platform::Exception& Error) {
        return Failed(BITLOOM_ERROR_INTERNAL, Error.what());
    } catch (const std::bad_alloc&) {
        return Failed(BITLOOM_ERROR_NO_MEMORY, platform::messages::kOutOfMemory);
    } catch (const std::exception& Error) {
        return Failed(BITLOOM_ERROR_INTERNAL, Error.what());
    } catch (...) {
        return Failed(BITLOOM_ERROR_INTERNAL, messages::kUnknownException);
    }
}

// Memory the caller frees with free(), through bitloom_free or bitloom_image_free.
void* AllocateForCaller(std::size_t Size)
{
    void* Memory = std::malloc(std::max<std::size_t>(Size, 1));
    if (!Memory)
        throw std::bad_alloc();
    return Memory;
}

// Whether a caller's struct of Size bytes reaches the field at Offset of FieldSize bytes; the
// fields behind a struct of an older version take their defaults.
bool Holds(std::size_t Size, std::size_t Offset, std::size_t FieldSize)
{
    return Size >= Offset + FieldSize;
}

// The limits of a decode, the library's own unless the caller lowered them.
class TLimits {
public:
    explicit TLimits(const bitloom_limits* Limits)
    {
        if (!Limits)
            return;
        if (Limits->size == 0)
            throw EInvalidArgument(platform::messages::Format(
                messages::kSizeFieldTooSmallFormat, { "bitloom_limits" }));
        auto Lower = [this](std::uint64_t& Bound, std::uint64_t Value) {
            if (Value != 0 && Value < Bound) {
                Bound = Value;
                FLowered = true;
            }
        };
        if (Holds(Limits->size, offsetof(bitloom_limits, max_width), sizeof(Limits->max_width)))
            Lower(FWidth, Limits->max_width);
        if (Holds(Limits->size, offsetof(bitloom_limits, max_height), sizeof(Limits->max_height)))
            Lower(FHeight, Limits->max_height);
        if (Holds(Limits->size, offsetof(bitloom_limits, max_pixels), sizeof(Limits->max_pixels)))
            Lower(FPixels, Limits->max_pixels);
        if (Holds(Limits->size, offsetof(bitloom_limits, icon_size), sizeof(Limits->icon_size))
            && Limits->icon_size != 0)
            FIconSize = int(std::min<std::uint32_t>(Limits->icon_size, formats::kMaxSide));
    }

    // The longer side of the icon entry the caller asks for, nothing for the largest.
    std::optional<int> IconSize() const { return FIconSize; }

    // Throws ETooLarge when a picture of Width x Height pixels is beyond limits the caller
    // lowered. The library's own bounds are the decoders', which refuse in their own words.
    void Check(std::int64_t Width, std::int64_t Height) const
    {
        if (!FLowered || Width < 0 || Height < 0)
            return;
        if (std::uint64_t(Width) > FWidth || std::uint64_t(Height) > FHeight
            || std::uint64_t(Width) * std::uint64_t(Height) > FPixels)
            throw ETooLarge(platform::messages::Format(messages::kBeyondLimitsFormat,
                { std::to_string(Width), std::to_string(Height), std::to_string(FWidth),
                    std::to_string(FHeight), std::to_string(FPixels) }));
    }

private:
    std::uint64_t FWidth = std::uint64_t(formats::kMaxSide);
    std::uint64_t FHeight = std::uint64_t(formats::kMaxSide);
    std::uint64_t FPixels = std::uint64_t(formats::kMaxPixels);
    bool FLowered = false;
    std::optional<int> FIconSize;
};

std::uint32_t LittleEndian(std::span<const std::uint8_t> Bytes, std::size_t At, std::size_t Count)
{
    std::uint32_t Value = 0;
    for (std::size_t Index = Count; Index-- > 0;)
        Value = (Value << 8) | Bytes[At + Index];
    return Value;
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> Bytes, std::size_t At)
{
    std::uint32_t Value = 0;
    for (std::size_t Index = 0; Index < 4; ++Index)
        Value = (Value << 8) | Bytes[At + Index];
    return Value;
}

// The size a BMP header gives, checked against the limits before an RLE file is decoded whole.
void CheckBmpHeader(std::span<const std::uint8_t> Bytes, const TLimits& Limits)
{
    constexpr std::size_t kHeader = platform::bmp::kFileHeaderSize;
    if (Bytes.size() < kHeader + platform::bmp::kHeight + 4)
        return;
    if (LittleEndian(Bytes, platform::bmp::kHeaderSizeField, 4) == platform::bmp::kCoreHeaderSize)
        Limits.Check(LittleEndian(Bytes, kHeader + platform::bmp::kCoreWidth, 2),
            LittleEndian(Bytes, kHeader + platform::bmp::kCoreHeight, 2));
    else
        Limits.Check(std::int32_t(LittleEndian(Bytes, kHeader + platform::bmp::kWidth, 4)),
            std::abs(std::int64_t(
                std::int32_t(LittleEndian(Bytes, kHeader + platform::bmp::kHeight, 4)))));
}

// The size a PNG file's header chunk gives, checked before its pixels are decoded.
void CheckPngHeader(std::span<const std::uint8_t> Bytes, const TLimits& Limits)
{
    // The signature, the chunk's length and its type "IHDR", then its width and height.
    constexpr std::size_t kType = 12;
    constexpr std::size_t kWidth = 16;
    constexpr std::size_t kHeight = 20;
    if (Bytes.size() < kHeight + 4 || std::memcmp(Bytes.data() + kType, "IHDR", 4) != 0)
        return;
    Limits.Check(BigEndian32(Bytes, kWidth), BigEndian32(Bytes, kHeight));
}

// The pixels of a picture: 0xAABBGGRR, or 0x00BBGGRR when opaque, into red, green, blue and
// alpha bytes.
void PutRgba(const std::uint32_t* Pixels, std::size_t Count, bool HasAlpha, std::uint8_t* Dest)
{
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const std::uint32_t Pixel = Pixels[Index];
        Dest[0] = std::uint8_t(Pixel);
        Dest[1] = std::uint8_t(Pixel >> 8);
        Dest[2] = std::uint8_t(Pixel >> 16);
        Dest[3] = HasAlpha ? platform::AlphaOf(Pixel) : 0xFF;
        Dest += 4;
    }
}

// A picture for the caller, its pixels not yet set.
struct TImageDeleter {
    void operator()(bitloom_image* Image) const { bitloom_image_free(Image); }
};
using TImagePointer = std::unique_ptr<bitloom_image, TImageDeleter>;

TImagePointer NewImage(
    bitloom_format Format, std::uint32_t Width, std::uint32_t Height, bool HasAlpha)
{
    // An XPM text may give a side of 0; no caller could show such a picture, nor write it.
    if (Width == 0 || Height == 0)
        throw platform::EInvalidGraphic(messages::kNoPixels);
    TImagePointer Image(static_cast<bitloom_image*>(AllocateForCaller(sizeof(bitloom_image))));
    *Image = bitloom_image {};
    Image->format = Format;
    Image->width = Width;
    Image->height = Height;
    Image->stride = std::size_t(Width) * 4;
    Image->has_alpha = HasAlpha ? 1 : 0;
    Image->pixels = static_cast<std::uint8_t*>(AllocateForCaller(Image->stride * Height));
    return Image;
}

TImagePointer FromPicture(bitloom_format Format, const TRgbaImage& Picture, const TLimits& Limits)
{
    Limits.Check(Picture.Width(), Picture.Height());
    TImagePointer Image = NewImage(Format, Picture.Width(), Picture.Height(), Picture.HasAlpha());
    PutRgba(Picture.ScanLines(Picture.Height()), std::size_t(Picture.Width()) * Picture.Height(),
        Picture.HasAlpha(), Image->pixels);
    return Image;
}

TImagePointer DecodeBmp(std::span<const std::uint8_t> Bytes, const TLimits& Limits)
{
    CheckBmpHeader(Bytes, Limits);
    auto Copy = std::make_shared<TBytes>(Bytes.begin(), Bytes.end());
    const platform::TBmpImage Bmp
        = platform::DecodeBmp(std::move(Copy), platform::TBmpRules::Converter);
    Limits.Check(Bmp.Width, Bmp.Height);
    TImagePointer Image = NewImage(BITLOOM_FORMAT_BMP, Bmp.Width, Bmp.Height, Bmp.HasAlpha);
    if (!Bmp.Rows) {
        PutRgba(Bmp.Pixels.data(), Bmp.Pixels.size(), Bmp.HasAlpha, Image->pixels);
        return Image;
    }
    platform::TPixels Row(std::size_t(Bmp.Width));
    for (std::int64_t Y = 0; Y < Bmp.Height; ++Y) {
        Bmp.Rows->DecodeRow(Y, Row.data());
        PutRgba(Row.data(), Row.size(), Bmp.HasAlpha, Image->pixels + Y * Image->stride);
    }
    return Image;
}

TImagePointer DecodePng(std::span<const std::uint8_t> Bytes, const TLimits& Limits)
{
    CheckPngHeader(Bytes, Limits);
    TRgbaImage Picture;
    platform::DecodePng(Bytes, Picture);
    return FromPicture(BITLOOM_FORMAT_PNG, Picture, Limits);
}

bitloom_format Recognise(std::span<const std::uint8_t> Head)
{
    const std::optional<formats::TFormat> Format = formats::RecogniseFormat(Head, true);
    if (!Format)
        return BITLOOM_FORMAT_UNKNOWN;
    switch (*Format) {
    case formats::TFormat::Bmp:
        return BITLOOM_FORMAT_BMP;
    case formats::TFormat::Png:
        return BITLOOM_FORMAT_PNG;
    case formats::TFormat::Xpm:
        return BITLOOM_FORMAT_XPM;
    case formats::TFormat::Ico:
        return BITLOOM_FORMAT_ICO;
    case formats::TFormat::Cur:
        return BITLOOM_FORMAT_CUR;
    }
    return BITLOOM_FORMAT_UNKNOWN;
}

// The converter's colour names: the X11 ones and "None"; read-only once made.
const xpm::TColorNames& ColorNames()
{
    static const xpm::TColorNames Names;
    return Names;
}

TImagePointer DecodeXpm(std::span<const std::uint8_t> Bytes, const TLimits& Limits)
{
    auto Text = platform::TTextReader::FromMemory(
        { reinterpret_cast<const char*>(Bytes.data()), Bytes.size() });
    // A picture beyond the limits is refused before its pixels are read.
    xpm::TCountingLineSource Source(Text,
        [&Limits](const xpm::TXpmValues& Values) { Limits.Check(Values.Width, Values.Height); });
    auto AskColor = [&](const xpm::TColorRequest& Request) -> std::optional<xpm::TColorAnswer> {
        return xpm::AnswerColor(Request, ColorNames(), std::nullopt, Source.LineNumber());
    };
    TRgbaImage Picture;
    xpm::TXpmDetails Details;
    xpm::TXpmReadOptions Options;
    Options.Rules = xpm::TXpmRules::Converter;
    Options.Details = &Details;
    xpm::ReadXpm(
        Source, Picture, AskColor, [](int, int) { return false; }, Options);
    TImagePointer Image = FromPicture(BITLOOM_FORMAT_XPM, Picture, Limits);
    if (Details.Hotspot) {
        Image->has_hotspot = 1;
        Image->hotspot_x = std::uint32_t(Details.Hotspot->X);
        Image->hotspot_y = std::uint32_t(Details.Hotspot->Y);
    }
    return Image;
}

// Entry Index of an icon or a cursor, or else the one the converter takes under the caller's
// icon size, checked against the limits before its pixels are decoded.
TImagePointer DecodeIcon(std::span<const std::uint8_t> Bytes, bitloom_format Format,
    const TLimits& Limits, std::optional<std::size_t> Index = std::nullopt)
{
    const formats::ico::TIconDirectory Directory = formats::ico::ReadIconDirectory(Bytes);
    const std::size_t Chosen
        = Index.value_or(formats::ico::ChooseIconEntry(Directory, Limits.IconSize()));
    const formats::ico::TIconEntry& Entry = Directory.Entries[Chosen];
    Limits.Check(Entry.Width, Entry.Height);
    TRgbaImage Picture;
    formats::ico::DecodeIconEntry(Bytes, Directory, Chosen, Picture);
    TImagePointer Image = FromPicture(Format, Picture, Limits);
    if (Entry.Hotspot) {
        Image->has_hotspot = 1;
        Image->hotspot_x = std::uint32_t(Entry.Hotspot->X);
        Image->hotspot_y = std::uint32_t(Entry.Hotspot->Y);
    }
    return Image;
}

// The checked directory of an icon or a cursor; throws EUnknownFormat or ENotAnIcon for other
// bytes.
formats::ico::TIconDirectory IconDirectory(std::span<const std::uint8_t> Bytes)
{
    const bitloom_format Format = Recognise(Bytes);
    if (Format == BITLOOM_FORMAT_UNKNOWN)
        throw EUnknownFormat();
    if (Format != BITLOOM_FORMAT_ICO && Format != BITLOOM_FORMAT_CUR)
        throw ENotAnIcon();
    return formats::ico::ReadIconDirectory(Bytes);
}

// Index, checked against the entries of Directory.
std::size_t EntryIndex(const formats::ico::TIconDirectory& Directory, std::size_t Index)
{
    if (Index >= Directory.Entries.size())
        throw EInvalidArgument(platform::messages::Format(messages::kNoSuchEntryFormat,
            { std::to_string(Index), std::to_string(Directory.Entries.size()) }));
    return Index;
}

std::span<const std::uint8_t> BytesOf(const void* Data, std::size_t Size)
{
    if (!Data)
        return {};
    return { static_cast<const std::uint8_t*>(Data), Size };
}

// The caller's rows as a picture of 0xAABBGGRR pixels with alpha.
TRgbaImage PictureOf(
    const std::uint8_t* Pixels, std::uint32_t Width, std::uint32_t Height, std::size_t Stride)
{
    if (!Pixels)
        throw EInvalidArgument(std::string(messages::kNullArgument));
    const std::string Largest = std::to_string(formats::kMaxSide);
    if (Width == 0 || Height == 0 || Width > std::uint32_t(formats::kMaxSide)
        || Height > std::uint32_t(formats::kMaxSide))
        throw EInvalidArgument(platform::messages::Format(
            messages::kBadSizeFormat, { std::to_string(Width), std::to_string(Height), Largest }));
    if (Stride / 4 < Width)
        throw EInvalidArgument(platform::messages::Format(
            messages::kStrideTooShortFormat, { std::to_string(Stride), std::to_string(Width) }));
    formats::CheckPictureSize(Width, Height);
    platform::TPixels Values(std::size_t(Width) * Height);
    std::uint32_t* Dest = Values.data();
    for (std::uint32_t Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Source = Pixels + Y * Stride;
        for (std::uint32_t X = 0; X < Width; ++X, Source += 4)
            *Dest++ = std::uint32_t(Source[0]) | std::uint32_t(Source[1]) << 8
                | std::uint32_t(Source[2]) << 16 | std::uint32_t(Source[3]) << 24;
    }
    TRgbaImage Picture;
    Picture.SetPixelData(std::int16_t(Width), std::int16_t(Height), std::move(Values), {}, true);
    return Picture;
}

// The converter's --sizes take no larger entry.
constexpr std::uint32_t kMaxIconSize = 256;

// A field of the caller's options, or nothing where they are NULL or end before it.
template <typename TField>
const TField* OptionField(const bitloom_encode_options* Options, std::size_t Offset)
{
    if (!Options || !Holds(Options->size, Offset, sizeof(TField)))
        return nullptr;
    return reinterpret_cast<const TField*>(reinterpret_cast<const char*>(Options) + Offset);
}

// The hotspot the caller's options give, if any.
std::optional<formats::THotspot> HotspotOption(const bitloom_encode_options* Options)
{
    const auto* HasHotspot
        = OptionField<int>(Options, offsetof(bitloom_encode_options, has_hotspot));
    const auto* X
        = OptionField<std::uint32_t>(Options, offsetof(bitloom_encode_options, hotspot_x));
    const auto* Y
        = OptionField<std::uint32_t>(Options, offsetof(bitloom_encode_options, hotspot_y));
    if (!HasHotspot || !*HasHotspot || !X || !Y)
        return std::nullopt;
    // Beyond any picture's side either way; the writer then names the point it refuses.
    const auto Coordinate = [](std::uint32_t Value) {
        return std::int32_t(std::min<std::uint32_t>(Value, INT32_MAX));
    };
    return formats::THotspot { Coordinate(*X), Coordinate(*Y) };
}

// The icon or cursor file of the caller's sizes and hotspot, as the converter writes it.
std::vector<std::uint8_t> EncodeIcon(
    const TRgbaImage& Picture, bitloom_output Output, const bitloom_encode_options* Options)
{
    formats::ico::TIconWriteOptions Write;
    Write.Kind = Output == BITLOOM_OUTPUT_CUR ? formats::ico::TIconKind::Cursor
                                              : formats::ico::TIconKind::Icon;
    const auto* Sizes
        = OptionField<const std::uint32_t*>(Options, offsetof(bitloom_encode_options, icon_sizes));
    const auto* Count
        = OptionField<std::size_t>(Options, offsetof(bitloom_encode_options, icon_size_count));
    if (Sizes && Count && *Count > 0) {
        if (!*Sizes)
            throw EInvalidArgument(std::string(messages::kNullArgument));
        for (std::size_t Index = 0; Index < *Count; ++Index) {
            const std::uint32_t Side = (*Sizes)[Index];
            if (Side == 0 || Side > kMaxIconSize)
                throw EInvalidArgument(platform::messages::Format(messages::kBadIconSizeFormat,
                    { std::to_string(Side), std::to_string(kMaxIconSize) }));
            Write.Sizes.push_back(int(Side));
        }
    }
    if (const auto* Enlarge
        = OptionField<int>(Options, offsetof(bitloom_encode_options, icon_enlarge)))
        Write.Enlarge = *Enlarge != 0;
    Write.Hotspot = HotspotOption(Options);
    try {
        return formats::ico::EncodeIcon(Picture, Write).Bytes;
    } catch (const platform::EInvalidGraphic& Error) {
        // A hotspot outside the picture or no size that fits it: the caller's own choice.
        throw EInvalidArgument(Error.what());
    }
}

std::vector<std::uint8_t> Encode(
    const TRgbaImage& Picture, bitloom_output Output, const bitloom_encode_options* Options)
{
    if (Options && Options->size == 0)
        throw EInvalidArgument(platform::messages::Format(
            messages::kSizeFieldTooSmallFormat, { "bitloom_encode_options" }));
    const std::span<const std::uint32_t> Pixels(
        Picture.ScanLines(Picture.Height()), std::size_t(Picture.Width()) * Picture.Height());
    switch (Output) {
    case BITLOOM_OUTPUT_BMP:
        return platform::EncodeBmp24(Picture.Width(), Picture.Height(), Pixels);
    case BITLOOM_OUTPUT_BMP_ALPHA:
        // As the converter's --alpha writes: a picture without a transparent pixel as before.
        if (std::ranges::any_of(Pixels, platform::IsTransparent))
            return platform::EncodeBmp32Alpha(Picture.Width(), Picture.Height(), Pixels);
        return platform::EncodeBmp24(Picture.Width(), Picture.Height(), Pixels);
    case BITLOOM_OUTPUT_PNG:
        return platform::EncodePng(Picture);
    case BITLOOM_OUTPUT_XPM: {
        std::string Name = "image";
        if (const auto* Given
            = OptionField<const char*>(Options, offsetof(bitloom_encode_options, xpm_name));
            Given && *Given)
            Name = *Given;
        // As the converter writes: any number of colours, and the hotspot where one is given.
        xpm::TWideXpmExport Export;
        Export.Scan(Picture, nullptr, xpm::kWholePicture, xpm::kPortableLayout);
        xpm::TXpmDetails Details;
        Details.Hotspot = HotspotOption(Options);
        platform::TTextBuilder Text(xpm::kPortableLayout.LineEnd);
        Export.WriteNamed(xpm::CIdentifier(Name), Text, &Details);
        return { Text.Text().begin(), Text.Text().end() };
    }
    case BITLOOM_OUTPUT_ICO:
    case BITLOOM_OUTPUT_CUR:
        return EncodeIcon(Picture, Output, Options);
    case BITLOOM_OUTPUT_WIDTH:
        break;
    }
    throw EInvalidArgument(platform::messages::Format(
        messages::kUnknownOutputFormat, { std::to_string(static_cast<int>(Output)) }));
}

}

}

using namespace library;

extern "C" {

const char* bitloom_error_message(bitloom_error code)
{
    switch (code) {
    case BITLOOM_OK:
        return messages::kOk.data();
    case BITLOOM_ERROR_INVALID_ARGUMENT:
        return messages::kInvalidArgument.data();
    case BITLOOM_ERROR_UNKNOWN_FORMAT:
        return messages::kNotAPicture.data();
    case BITLOOM_ERROR_INVALID_IMAGE:
        return messages::kInvalidImage.data();
    case BITLOOM_ERROR_UNKNOWN_COLOR:
        return messages::kUnknownColor.data();
    case BITLOOM_ERROR_TOO_LARGE:
        return messages::kTooLarge.data();
    case BITLOOM_ERROR_TOO_MANY_COLORS:
        return messages::kTooManyColors.data();
    case BITLOOM_ERROR_NO_MEMORY:
        return platform::messages::kOutOfMemory.data();
    case BITLOOM_ERROR_INTERNAL:
        return messages::kInternal.data();
    case BITLOOM_ERROR_WIDTH:
        break;
    }
    return messages::kUnknownError.data();
}

const char* bitloom_last_error(void) { return LastError; }

bitloom_format bitloom_recognise(const void* data, size_t size)
{
    SetLastError({});
    return Recognise(BytesOf(data, size));
}

void bitloom_limits_init(bitloom_limits* limits)
{
    SetLastError({});
    if (!limits)
        return;
    *limits = bitloom_limits {};
    limits->size = sizeof(bitloom_limits);
    limits->max_width = std::uint32_t(formats::kMaxSide);
    limits->max_height = std::uint32_t(formats::kMaxSide);
    limits->max_pixels = std::uint64_t(formats::kMaxPixels);
}

bitloom_error bitloom_decode(
    const void* data, size_t size, const bitloom_limits* limits, bitloom_image** image)
{
    if (image)
        *image = nullptr;
    return Guarded([&] {
        if (!image || (!data && size != 0))
            throw EInvalidArgument(std::string(messages::kNullArgument));
        const TLimits Limits(limits);
        const std::span<const std::uint8_t> Bytes = BytesOf(data, size);
        TImagePointer Result;
        switch (Recognise(Bytes)) {
        case BITLOOM_FORMAT_BMP:
            Result = DecodeBmp(Bytes, Limits);
            break;
        case BITLOOM_FORMAT_PNG:
            Result = DecodePng(Bytes, Limits);
            break;
        case BITLOOM_FORMAT_XPM:
            Result = DecodeXpm(Bytes, Limits);
            break;
        case BITLOOM_FORMAT_ICO:
        case BITLOOM_FORMAT_CUR:
            Result = DecodeIcon(Bytes, Recognise(Bytes), Limits);
            break;
        case BITLOOM_FORMAT_UNKNOWN:
        case BITLOOM_FORMAT_WIDTH:
            throw EUnknownFormat();
        }
        *image = Result.release();
    });
}

bitloom_error bitloom_icon_entries(const void* data, size_t size, size_t* count)
{
    if (count)
        *count = 0;
    return Guarded([&] {
        if (!count || (!data && size != 0))
            throw EInvalidArgument(std::string(messages::kNullArgument));
        *count = IconDirectory(BytesOf(data, size)).Entries.size();
    });
}

bitloom_error bitloom_icon_entry_info(
    const void* data, size_t size, size_t index, bitloom_icon_entry* entry)
{
    return Guarded([&] {
        if (!entry || (!data && size != 0))
            throw EInvalidArgument(std::string(messages::kNullArgument));
        if (entry->size == 0)
            throw EInvalidArgument(platform::messages::Format(
                messages::kSizeFieldTooSmallFormat, { "bitloom_icon_entry" }));
        const formats::ico::TIconDirectory Directory = IconDirectory(BytesOf(data, size));
        const formats::ico::TIconEntry& Entry = Directory.Entries[EntryIndex(Directory, index)];
        bitloom_icon_entry Info {};
        Info.size = entry->size;
        Info.width = std::uint32_t(Entry.Width);
        Info.height = std::uint32_t(Entry.Height);
        Info.bit_count = std::uint32_t(Entry.BitCount);
        Info.is_png = Entry.IsPng ? 1 : 0;
        if (Entry.Hotspot) {
            Info.has_hotspot = 1;
            Info.hotspot_x = std::uint32_t(Entry.Hotspot->X);
            Info.hotspot_y = std::uint32_t(Entry.Hotspot->Y);
        }
        // Only the fields of the caller's version of the struct.
        std::memcpy(entry, &Info, std::min(entry->size, sizeof Info));
    });
}

bitloom_error bitloom_decode_entry(const void* data, size_t size, size_t index,
    const bitloom_limits* limits, bitloom_image** image)
{
    if (image)
        *image = nullptr;
    return Guarded([&] {
        if (!image || (!data && size != 0))
            throw EInvalidArgument(std::string(messages::kNullArgument));
        const TLimits Limits(limits);
        const std::span<const std::uint8_t> Bytes = BytesOf(data, size);
        const formats::ico::TIconDirectory Directory = IconDirectory(Bytes);
        *image
            = DecodeIcon(Bytes, Recognise(Bytes), Limits, EntryIndex(Directory, index)).release();
    });
}

void bitloom_image_free(bitloom_image* image)
{
    if (!image)
        return;
    std::free(image->pixels);
    std::free(image);
}

bitloom_error bitloom_encode(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
    bitloom_output output, const bitloom_encode_options* options, uint8_t** data, size_t* size)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    return Guarded([&] {
        if (!data || !size)
            throw EInvalidArgument(std::string(messages::kNullArgument));
        const std::vector<std::uint8_t> Bytes
            = Encode(PictureOf(pixels, width, height, stride), output, options);
        auto* Result = static_cast<std::uint8_t*>(AllocateForCaller(Bytes.size()));
        std::memcpy(Result, Bytes.data(), Bytes.size());
        *data = Result;
        *size = Bytes.size();
    });
}

void bitloom_free(void* data) { std::free(data); }
}
