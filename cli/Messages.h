#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The texts that only the command-line converter shows; the platform's own stand in its
// catalogue.
namespace cli::messages {

inline constexpr std::string_view kNotAnImageFile = "Not a BMP, PNG or XPM file";
inline constexpr std::string_view kTooManyColorsFormat
    = "More than %d colours: an XPM file holds at most %d";
inline constexpr std::string_view kUnknownColorFormat = "Unknown colour name \"%s\" in line %d";
inline constexpr std::string_view kSameOutputFormat = "%s is also the output of %s";
inline constexpr std::string_view kOutputIsAnInputFormat = "%s is also an input";
inline constexpr std::string_view kCannotReplaceSafelyFormat
    = "cannot replace %s safely: its folder cannot be written";
inline constexpr std::string_view kInputIsATerminal
    = "standard input is a terminal: give a file, or redirect one into it";
inline constexpr std::string_view kBinaryToTerminal
    = "standard output is a terminal: BMP or PNG bytes would garble it (redirect it, or -o FILE)";
inline constexpr std::string_view kIsAFolder = "is a folder (-r converts the files inside)";
inline constexpr std::string_view kToDisagreesWithExtensionFormat
    = "--to %s disagrees with the output name's extension %s";
inline constexpr std::string_view kNotAColorFormat
    = "%s: '%s' is not a colour (#RGB, #RRGGBB or a colour name)";

// Replaces each "%s" or "%d" of Format, from the left, with the next of Arguments; throws only
// std::bad_alloc.
std::string Format(std::string_view Format, std::initializer_list<std::string_view> Arguments);

}
