/*
 * Holds the fixed English texts and printf-style patterns the library reports with, as
 * compile-time views of string literals. A name ending in Format marks a pattern, whose %d and %s
 * need arguments of matching type in the order they stand. Being inline, each constant is one
 * object however many sources include it.
 */
#pragma once

#include <string_view>

// The texts that only the library gives; the platform's and the converter's own stand in their
// catalogues.
namespace library::messages {

inline constexpr std::string_view kOk = "Success";
inline constexpr std::string_view kInvalidArgument = "Invalid argument";
inline constexpr std::string_view kInvalidImage = "The picture is damaged or not supported";
inline constexpr std::string_view kUnknownColor = "Unknown colour name";
inline constexpr std::string_view kTooLarge = "The picture is too large";
inline constexpr std::string_view kTooManyColors = "Too many colours for an XPM file";
inline constexpr std::string_view kInternal = "Internal error";
inline constexpr std::string_view kUnknownError = "Unknown error";

inline constexpr std::string_view kNullArgument = "A pointer argument is NULL";
// The formats the library reads, which are fewer than the converter's.
inline constexpr std::string_view kNotAPicture = "Not a BMP, PNG, XPM, ICO or CUR file";
// The entry functions take only icons and cursors.
inline constexpr std::string_view kNotAnIcon = "Not an ICO or CUR file";
// Index first, then count: with 3 entries the last index is 2, so index 3 is refused.
inline constexpr std::string_view kNoSuchEntryFormat
    = "There is no icon entry %d: the file has %d, counted from 0";
inline constexpr std::string_view kBadIconSizeFormat = "An icon size of %d is not from 1 to %d";
inline constexpr std::string_view kSizeFieldTooSmallFormat
    = "The size field of the %s is too small";
// Bytes are set against pixels: at 4 bytes each, 10 pixels need 40, so a stride of 39 falls short.
inline constexpr std::string_view kStrideTooShortFormat
    = "A stride of %d bytes is shorter than a row of %d pixels";
inline constexpr std::string_view kBadSizeFormat
    = "A picture of %d x %d pixels cannot be encoded (1 to %d a side)";
inline constexpr std::string_view kUnknownOutputFormat = "Output format %d is not known";
// The picture's sides, then the three limits: 20000 x 20000 fits 32767 a side, yet its 400 million
// pixels exceed 64 Mi.
inline constexpr std::string_view kBeyondLimitsFormat
    = "A picture of %d x %d pixels is beyond the limits of %d x %d and %d pixels";
inline constexpr std::string_view kNoPixels = "The picture holds no pixels";
inline constexpr std::string_view kUnknownException = "An unknown exception";

// The GdkPixbuf loader's own.
inline constexpr std::string_view kLoaderDescription = "BMP, XPM, ICO and CUR pictures (Bitloom)";
inline constexpr std::string_view kFileTooLarge = "The file is too large for a picture";
inline constexpr std::string_view kFileReadError = "The file could not be read";

}
