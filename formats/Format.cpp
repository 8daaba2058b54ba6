#include "formats/Format.h"

#include "formats/bmp/BmpSignature.h"
#include "formats/ico/Ico.h"
#include "formats/png/Png.h"
#include "formats/xpm/XpmReader.h"

#include <algorithm>

namespace platform {

// Beside the recognition of the other formats rather than in the PNG unit, which links the
// PNG library.
bool HasPngSignature(std::span<const std::uint8_t> Head)
{
    return Head.size() >= kPngSignature.size()
        && std::equal(kPngSignature.begin(), kPngSignature.end(), Head.begin());
}

}

namespace formats {

namespace {

constexpr TFormat kFormats[]
    = { TFormat::Bmp, TFormat::Xpm, TFormat::Png, TFormat::Ico, TFormat::Cur };

// The extension of the last part of a path; a name that only begins with a dot has none.
std::string_view ExtensionOfName(std::string_view FileName)
{
    const std::string_view Name = FileName.substr(FileName.find_last_of('/') + 1);
    const std::size_t Dot = Name.find_last_of('.');
    if (Dot == std::string_view::npos || Dot == 0 || Name == "..")
        return {};
    return Name.substr(Dot);
}

bool SameIgnoringCase(std::string_view Left, std::string_view Right)
{
    const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    return Left.size() == Right.size()
        && std::equal(Left.begin(), Left.end(), Right.begin(),
            [&](char L, char R) { return Lower(L) == Lower(R); });
}

}

std::optional<TFormat> RecogniseFormat(std::span<const std::uint8_t> Head)
{
    return RecogniseFormat(Head, false);
}

std::optional<TFormat> RecogniseFormat(std::span<const std::uint8_t> Head, bool WithXpm2)
{
    // A large BMP file need hold no line end at all, so its signature is asked first, as the
    // window always did; the three signatures exclude each other.
    if (platform::HasBmpSignature(Head))
        return TFormat::Bmp;
    if (platform::HasPngSignature(Head))
        return TFormat::Png;
    if (xpm::HasXpmHeader(Head, WithXpm2 ? xpm::TXpmRules::Converter : xpm::TXpmRules::Window))
        return TFormat::Xpm;
    if (ico::HasIcoSignature(Head))
        return Head[2] == std::uint8_t(ico::TIconKind::Cursor) ? TFormat::Cur : TFormat::Ico;
    return std::nullopt;
}

std::string_view ExtensionOf(TFormat Format)
{
    switch (Format) {
    case TFormat::Bmp:
        return ".bmp";
    case TFormat::Xpm:
        return ".xpm";
    case TFormat::Png:
        return ".png";
    case TFormat::Ico:
        return ".ico";
    case TFormat::Cur:
        return ".cur";
    }
    return {};
}

std::optional<TFormat> FormatNamed(std::string_view Name)
{
    for (const TFormat Format : kFormats)
        if (SameIgnoringCase(Name, ExtensionOf(Format).substr(1)))
            return Format;
    return std::nullopt;
}

std::optional<TFormat> FormatOfExtension(std::string_view FileName)
{
    const std::string_view Extension = ExtensionOfName(FileName);
    for (const TFormat Format : kFormats)
        if (SameIgnoringCase(Extension, ExtensionOf(Format)))
            return Format;
    return std::nullopt;
}

TFormat OutputFormat(std::optional<TFormat> To, std::string_view OutputName, TFormat InputFormat)
{
    if (To)
        return *To;
    if (const std::optional<TFormat> Named = FormatOfExtension(OutputName))
        return *Named;
    return InputFormat == TFormat::Xpm ? TFormat::Bmp : TFormat::Xpm;
}

}
