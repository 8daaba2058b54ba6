#pragma once

#include "cli/ColorNames.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/XpmWriter.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

enum class TFormat { Bmp, Xpm, Png };

// What a file is converted to unless told otherwise: a BMP or PNG file to XPM, an XPM file to
// BMP; throws nothing.
TFormat OtherFormat(TFormat Format);

// The file-name extension of a format, with its dot (".bmp"); throws nothing.
std::string_view ExtensionOf(TFormat Format);

// How every input of a run is converted.
struct TConvertSettings {
    // The output format; by default the other format than the input's.
    std::optional<TFormat> To;
    // The most columns and rows an XPM output takes from the picture's top-left corner.
    xpm::TExportArea Area = xpm::kWholePicture;
    // How an XPM output is laid out: by default so that every reader takes it.
    xpm::TXpmLayout Layout = xpm::kPortableLayout;
    // A BMP output of a picture with transparent pixels keeps them, in a 32-bit file with alpha.
    bool Alpha = false;
    // Replace an existing output; without it an existing file is never touched.
    bool Force = false;
    // A BMP converted to BMP keeps the exact bytes it was read from.
    bool KeepBytes = false;
    // The colours of named colours; shared read-only by all threads.
    const TColorNames* Names = nullptr;
    // The colour of a name that is not known; without it such a name fails the input.
    std::optional<platform::TColor> Unknown;
};

// A failure that concerns one file, named in its report.
class EFileError : public platform::Exception {
public:
    EFileError(std::string FileName, const std::string& Message);
    std::string FileName;
};

// A colour name that neither the X11 names nor the command line know.
class EUnknownColor : public platform::Exception {
public:
    EUnknownColor(std::string_view Name, std::size_t Line);
};

// A line source that counts the lines read and keeps the last one and the values line, so that
// a colour question can tell where it stands.
class TCountingLineSource final : public platform::TLineSource {
public:
    // Reads from Source, from its first line on.
    explicit TCountingLineSource(platform::TLineSource& Source);

    bool ReadLine(std::string_view& Line, std::size_t MaxChars) override;

    // The number of the line read last, counted from 1; throws nothing.
    std::size_t LineNumber() const { return Number; }
    // The line read last, valid until the next read; throws nothing.
    std::string_view LastLine() const { return Last; }
    // The key width that the values line gives, or nothing before it was read or when it
    // gives none; throws nothing.
    std::optional<std::size_t> CharsPerPixel() const { return Chars; }

private:
    platform::TLineSource& Source;
    std::size_t Number = 0;
    std::string_view Last;
    std::optional<std::size_t> Chars;
    bool ValuesLineRead = false;
};

// What a file holds, found by its first bytes as the window finds it (HasBmpSignature,
// xpm::HasXpmHeader), or by the PNG signature. Throws EFileError naming the file when it cannot
// be read ("File not found", ...) or is none of them ("Not a BMP, PNG or XPM file").
TFormat DetectFormat(const std::string& FileName);

// Reads Input, by its content, into Picture, as a conversion reads it; returns its format.
// Every failure is an EFileError naming Input.
TFormat ReadPicture(
    const std::string& Input, platform::TBitmap& Picture, const TConvertSettings& Settings);

// Names the output of an input for the format it is written in.
using TOutputNamer = std::function<std::string(TFormat To)>;

// What a conversion did.
struct TConversion {
    TFormat From = TFormat::Bmp;
    TFormat To = TFormat::Xpm;
    std::string Output;
};

// Converts Input, by its content, to the format Settings.To or else the other one, into the file
// that OutputFor names. Every failure is an EFileError: those of reading the input and of the
// picture name Input, those of writing name the output. An existing output is refused with
// "File already exists" unless Settings.Force, and left as it was.
TConversion ConvertFile(
    const std::string& Input, const TOutputNamer& OutputFor, const TConvertSettings& Settings);

}
