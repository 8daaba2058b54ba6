#include "cli/Convert.h"

#include "cli/Messages.h"
#include "platform/core/BmpCodec.h"
#include "platform/core/Files.h"
#include "platform/core/Graphics.h"
#include "platform/core/Messages.h"
#include "platform/core/Png.h"
#include "platform/core/SysUtils.h"
#include "xpm/ColorTable.h"
#include "xpm/XpmReader.h"

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace cli {

using platform::TColor;

namespace {

// Runs Work; a failure of any kind leaves it as an EFileError that names FileName.
template <typename TWork> auto NamingFile(const std::string& FileName, TWork&& Work)
{
    try {
        return Work();
    } catch (const EFileError&) {
        throw;
    } catch (const platform::EListError&) {
        // The window's text for this ("List index out of bounds") tells a user nothing.
        const std::string Limit = std::to_string(xpm::kMaxColors);
        throw EFileError(
            FileName, messages::Format(messages::kTooManyColorsFormat, { Limit, Limit }));
    } catch (const platform::Exception& Error) {
        throw EFileError(FileName, Error.what());
    } catch (const std::bad_alloc&) {
        throw EFileError(FileName, std::string(platform::messages::kOutOfMemory));
    }
}

platform::TBytes ReadWholeFile(const std::string& FileName)
{
    platform::TInputFile File;
    platform::TBytes Bytes;
    platform::TFileError Error = File.Open(FileName);
    if (!Error)
        Error = File.ReadAll(Bytes, platform::kMaxBmpFileBytes);
    if (Error.Errno == EFBIG)
        throw platform::EOutOfMemory();
    if (Error)
        throw platform::EInOutError(Error.InOutError());
    // A file that was only read loses nothing when its closing fails.
    [[maybe_unused]] auto Closed = File.Close();
    return Bytes;
}

// The format the first bytes give, as the window decides it: a large BMP file need hold no
// line end at all. Throws "Not a BMP, PNG or XPM file" for none of them.
TFormat FormatOf(const platform::TBytes& Bytes)
{
    if (platform::HasBmpSignature(Bytes))
        return TFormat::Bmp;
    if (platform::HasPngSignature(Bytes))
        return TFormat::Png;
    if (xpm::HasXpmHeader(Bytes))
        return TFormat::Xpm;
    throw platform::Exception(std::string(messages::kNotAnImageFile));
}

std::string_view AsText(const platform::TBytes& Bytes)
{
    return { reinterpret_cast<const char*>(Bytes.data()), Bytes.size() };
}

// The fourth value of a values line, as the reader takes it: tokens between blanks, up to the
// closing quote.
std::optional<std::size_t> CharsPerPixelOf(std::string_view Line)
{
    const std::size_t Close = Line.find('"', 1);
    if (Close == std::string_view::npos)
        return std::nullopt;
    std::string_view Values = Line.substr(1, Close - 1);
    int Index = 0;
    for (std::size_t Position = 0; Position < Values.size();) {
        const std::size_t Start = Values.find_first_not_of(' ', Position);
        if (Start == std::string_view::npos)
            break;
        const std::size_t End = std::min(Values.find(' ', Start), Values.size());
        if (++Index == 4) {
            try {
                const std::int32_t Chars = platform::StrToInt(Values.substr(Start, End - Start));
                if (Chars >= 0)
                    return static_cast<std::size_t>(Chars);
            } catch (const platform::EConvertError&) {
            }
            return std::nullopt;
        }
        Position = End;
    }
    return std::nullopt;
}

// A copy of the picture's pixels, alpha included, without the bytes it was read from, so that
// it is written as a fresh BMP.
void DropStoredImage(platform::TBitmap& Picture)
{
    if (!Picture.StoredImage())
        return;
    const std::size_t Width = Picture.Width();
    platform::TPixels Pixels;
    Pixels.reserve(Width * Picture.Height());
    for (int Y = 0; Y < Picture.Height(); ++Y)
        Pixels.insert(Pixels.end(), Picture.ScanLine(Y), Picture.ScanLine(Y) + Width);
    Picture.SetPixelData(
        Picture.Width(), Picture.Height(), std::move(Pixels), {}, Picture.HasAlpha());
}

void ReadXpmFile(
    platform::TTextReader& File, platform::TBitmap& Picture, const TConvertSettings& Settings)
{
    TCountingLineSource Source(File);
    auto AskColor = [&](const xpm::TColorRequest& Request) -> std::optional<xpm::TColorAnswer> {
        // The line itself shows which word is the c visual; the colour text alone begins at the
        // first "c" behind the key, which may lie within another visual's word.
        const std::string Name = Source.CharsPerPixel()
            ? ColorOfColorLine(xpm::WithoutIndent(Source.LastLine()), *Source.CharsPerPixel())
            : ColorOfColorLine("\"c" + Request.ColorText, 0);
        // "None" is transparent, over the colour that --none gives it.
        const bool Transparent = NormalizeColorName(Name) == "none";
        if (std::optional<TColor> Color = Settings.Names->Find(Name))
            return xpm::TColorAnswer(*Color, Transparent);
        if (Settings.Unknown)
            return *Settings.Unknown;
        throw EUnknownColor(Name, Source.LineNumber());
    };
    xpm::ReadXpm(
        Source, Picture, AskColor, [](int, int) { return false; }, xpm::TXpmRules::Converter);
}

// Decodes the bytes of a file of the format they have, as a conversion reads them.
void DecodePicture(const platform::TBytes& Bytes, TFormat Format, platform::TBitmap& Picture,
    const TConvertSettings& Settings)
{
    if (Format == TFormat::Bmp) {
        Picture.LoadFromBytes({ Bytes.begin(), Bytes.end() }, platform::TBmpRules::Converter);
    } else if (Format == TFormat::Png) {
        platform::DecodePng(Bytes, Picture);
    } else {
        auto File = platform::TTextReader::FromMemory(AsText(Bytes));
        ReadXpmFile(File, Picture, Settings);
    }
}

void WriteXpmFile(const std::string& Output, const xpm::TXpmExport& Export,
    const xpm::TXpmLayout& Layout, platform::TSaveMode Mode)
{
    platform::TTextWriter File(Output, Mode, Layout.LineEnd);
    Export.Write(Output, File);
    File.Close();
}

}

TFormat OtherFormat(TFormat Format) { return Format == TFormat::Xpm ? TFormat::Bmp : TFormat::Xpm; }

std::string_view ExtensionOf(TFormat Format)
{
    switch (Format) {
    case TFormat::Bmp:
        return ".bmp";
    case TFormat::Xpm:
        return ".xpm";
    case TFormat::Png:
        return ".png";
    }
    return {};
}

EFileError::EFileError(std::string Name, const std::string& Message)
    : Exception(Message)
    , FileName(std::move(Name))
{
}

EUnknownColor::EUnknownColor(std::string_view Name, std::size_t Line)
    : Exception(messages::Format(messages::kUnknownColorFormat, { Name, std::to_string(Line) }))
{
}

TCountingLineSource::TCountingLineSource(platform::TLineSource& LineSource)
    : Source(LineSource)
{
}

bool TCountingLineSource::ReadLine(std::string_view& Line, std::size_t MaxChars)
{
    const bool More = Source.ReadLine(Line, MaxChars);
    if (More)
        ++Number;
    Last = Line;
    // The reader takes a string line whose quote follows an indent.
    const std::string_view String = xpm::WithoutIndent(Line);
    if (!ValuesLineRead && !String.empty() && String.front() == '"') {
        ValuesLineRead = true;
        Chars = CharsPerPixelOf(String);
    }
    return More;
}

TFormat DetectFormat(const std::string& FileName)
{
    return NamingFile(FileName, [&] { return FormatOf(ReadWholeFile(FileName)); });
}

TFormat ReadPicture(
    const std::string& Input, platform::TBitmap& Picture, const TConvertSettings& Settings)
{
    return NamingFile(Input, [&] {
        const platform::TBytes Bytes = ReadWholeFile(Input);
        const TFormat Format = FormatOf(Bytes);
        DecodePicture(Bytes, Format, Picture, Settings);
        return Format;
    });
}

TConversion ConvertFile(
    const std::string& Input, const TOutputNamer& OutputFor, const TConvertSettings& Settings)
{
    TConversion Result;
    platform::TBitmap Picture;
    xpm::TXpmExport Export;
    NamingFile(Input, [&] {
        // The file is read once, whatever it turns out to be: for a batch of small files the
        // opening and reading is much of the work.
        const platform::TBytes Bytes = ReadWholeFile(Input);
        Result.From = FormatOf(Bytes);
        DecodePicture(Bytes, Result.From, Picture, Settings);
        Result.To = Settings.To.value_or(OtherFormat(Result.From));
        if (Result.To == TFormat::Xpm)
            Export.Scan(Picture, nullptr, Settings.Area, Settings.Layout);
        else if (Result.To == TFormat::Bmp && !(Result.From == TFormat::Bmp && Settings.KeepBytes))
            DropStoredImage(Picture);
    });
    Result.Output = OutputFor(Result.To);
    // Without --force the file layer refuses an existing name, also one that appears while the
    // output is written.
    const auto Mode
        = Settings.Force ? platform::TSaveMode::Replace : platform::TSaveMode::CreateOnly;
    NamingFile(Result.Output, [&] {
        if (Result.To == TFormat::Xpm)
            WriteXpmFile(Result.Output, Export, Settings.Layout, Mode);
        else if (Result.To == TFormat::Png)
            platform::SavePngFile(Picture, Result.Output, Mode);
        else
            Picture.SaveToFile(Result.Output, Mode, Settings.Alpha);
    });
    return Result;
}

}
