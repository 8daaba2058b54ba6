#pragma once

#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/XpmCommon.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace xpm {

// An XPM text is known by this many of its first bytes.
inline constexpr std::size_t kXpmHeadSize = 4096;

// True when Head, the first bytes of a file, begins as an XPM text: "/* XPM */" behind an
// optional UTF-8 byte-order mark, blanks, tabs and line ends, and ending within the first
// kXpmHeadSize bytes. The reader itself needs no such line; throws nothing.
bool HasXpmHeader(std::span<const std::uint8_t> Head);

// What the reader asks when a colour line gives its colour other than as "#" digits.
struct TColorRequest {
    // The question shown to the user: "What color does \"" + ColorText + " represent?".
    std::string Question;
    // The colour text behind the "c", lowercased, as the line gives it up to its end (blanks,
    // the closing quote and comma included).
    std::string ColorText;
};

// Returns the colour, or std::nullopt when the user cancelled the reading.
using TColorQuestion = std::function<std::optional<platform::TColor>(const TColorRequest& Request)>;

// Reads an XPM text from Source into NewBitmap, row by row, RowDone(y, height) after every row;
// the pixels are collected apart and handed to NewBitmap at once at the end, the rows not read
// white. Returns after the last row or as soon as RowDone reports a cancel (the rows read so far
// keep their pixels), and then true. Returns false when a question returned std::nullopt: no
// row was read and NewBitmap is unchanged. Throws EInOutError "Read beyond end of file",
// EConvertError, EInvalidGraphic "XPM image is not valid", EListError, EOutOfResources,
// EOutOfMemory, and NewBitmap is then unchanged; an exception thrown by AskColor passes through
// unchanged.
bool ReadXpm(platform::TLineSource& Source, platform::TBitmap& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone);

// The value of a lowercase hexadecimal digit: "a".."f" give 10..15, every other character its
// code minus that of "0", unchecked; throws nothing.
std::int16_t HexDigitValue(char C);

}
