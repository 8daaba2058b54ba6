#pragma once

#include "base/Messages.h"

#include <string_view>

// The texts that only the command-line converter shows; the platform's own stand in its
// catalogue.
namespace cli::messages {

inline constexpr std::string_view kNotAnImageFile = "Not a BMP, PNG, XPM, ICO or CUR file";
// The window's limit, which --as-window keeps.
inline constexpr std::string_view kTooManyColorsFormat
    = "More than %d colours: an XPM file holds at most %d";
inline constexpr std::string_view kSameOutputFormat = "%s is also the output of %s";
inline constexpr std::string_view kOutputIsAnInputFormat = "%s is also an input";
inline constexpr std::string_view kCannotReplaceSafelyFormat
    = "cannot replace %s safely: its folder cannot be written";
inline constexpr std::string_view kInputIsATerminal
    = "standard input is a terminal: give a file, or redirect one into it";
inline constexpr std::string_view kBinaryToTerminal
    = "standard output is a terminal: BMP or PNG bytes would garble it (redirect it, or -o FILE)";
inline constexpr std::string_view kIsAFolder = "is a folder (-r converts the files inside)";
inline constexpr std::string_view kOutputIsAFolder = "is a folder, not a file to write";
inline constexpr std::string_view kNameTooLong = "File name too long for the file system";
// The converter's one text for a cut XPM file, as "BMP pixel data ends early" is for a BMP file.
inline constexpr std::string_view kXpmDataEndsEarly = "XPM data ends early";
inline constexpr std::string_view kToDisagreesWithExtensionFormat
    = "--to %s disagrees with the output name's extension %s";
inline constexpr std::string_view kOutputNotNamedFormat
    = "%s does not exist; to write it, name it with -o: bitloom -o %s %s";
inline constexpr std::string_view kOptionDoesNotApplyFormat
    = "%s applies to %s only, and this run writes %s";
inline constexpr std::string_view kOptionTakenByNoneFormat
    = "%s applies to %s only, and this run converts %s";
inline constexpr std::string_view kBothWaysFormat
    = "%s holds both BMP or PNG files and XPM files, so its outputs would go both ways: "
      "say --to xpm or --to bmp";
inline constexpr std::string_view kNotAColorFormat
    = "%s: '%s' is not a colour (#RGB, #RRGGBB or a colour name)";

inline constexpr std::string_view kSizeLeftOutFormat
    = "%s: size %d is larger than the picture's %s pixels and is left out (--enlarge makes it)";

// The catalogue's own placeholder filling, shared with the formats and the library.
using platform::messages::Format;

}
