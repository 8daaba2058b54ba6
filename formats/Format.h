#pragma once

// Which picture format a file holds, found by its content, and which one an output is written
// in: the one place where the window and the converter tell the formats apart.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace formats {

// Ico and Cur are Windows icons and cursors, which only the converter reads and writes.
enum class TFormat { Bmp, Xpm, Png, Ico, Cur };

// The format that Head, the first bytes of a file (xpm::kXpmHeadSize of them are enough),
// shows: the BMP signature "BM", the PNG signature, an XPM header line, or the directory
// header of an icon or a cursor; nothing for any other content. Throws nothing.
std::optional<TFormat> RecogniseFormat(std::span<const std::uint8_t> Head);
// As above, where the converter's rules also know an XPM 2 header ("! XPM2").
std::optional<TFormat> RecogniseFormat(std::span<const std::uint8_t> Head, bool WithXpm2);

// The format a name on the command line gives: "bmp", "png", "xpm", "ico" or "cur", in any case;
// nothing for any other. Throws nothing.
std::optional<TFormat> FormatNamed(std::string_view Name);

// The file-name extension of a format, with its dot (".bmp"); throws nothing.
std::string_view ExtensionOf(TFormat Format);

// The format that the extension of FileName names (".bmp", ".png", ".xpm", ".ico" or ".cur", in any
// case), or nothing for any other extension or none; throws nothing.
std::optional<TFormat> FormatOfExtension(std::string_view FileName);

// The format of an output: To when it is given, else the one that OutputName's extension
// names, else the other format than the input's (a BMP, PNG, ICO or CUR file becomes XPM, an
// XPM file BMP). OutputName may be empty or "-" when the output has no name of its own. Throws
// nothing.
TFormat OutputFormat(std::optional<TFormat> To, std::string_view OutputName, TFormat InputFormat);

}
