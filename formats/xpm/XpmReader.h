#pragma once

#include "files/TextFiles.h"
#include "formats/Image.h"
#include "formats/xpm/XpmCommon.h"
#include "formats/xpm/XpmDetails.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xpm {

// An XPM text is known by this many of its first bytes.
inline constexpr std::size_t kXpmHeadSize = 4096;

enum class TXpmRules;

// True when Head, the first bytes of a file, begins as an XPM text: "/* XPM */" behind an
// optional UTF-8 byte-order mark, blanks, tabs and line ends, and ending within the first
// kXpmHeadSize bytes; under the converter's rules also "! XPM2" so placed, the header of XPM 2.
// The reader itself needs no such line; throws nothing.
bool HasXpmHeader(std::span<const std::uint8_t> Head);
bool HasXpmHeader(std::span<const std::uint8_t> Head, TXpmRules Rules);

// The four numbers of a values line.
struct TXpmValues {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t ColorCount = 0;
    std::int32_t CharsPerPixel = 0;
};

// Reads the values line, a line that begins with a double quote: its blank-separated integers
// up to the closing quote, of which the first four count (a negative colour count counts as
// 0). Throws EConvertError for a token that is no integer, EInvalidGraphic "XPM image is not
// valid" for fewer than four, a side or key width out of range, or no colour for pixels.
TXpmValues ParseValuesLine(std::string_view Line);

// C in lower case when it is an ASCII capital, as colour names are compared; throws nothing.
inline char LowerCase(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// The colour of the hexadecimal digits behind a "#", up to a blank, a tab or a quote: three
// groups of equal length, of which the first two digits count, one digit standing for itself
// twice ("#f00" is pure red); digits are not checked. Throws EInvalidGraphic "XPM image is not
// valid" for fewer than three digits.
platform::TColor HexColor(std::string_view Digits);

// What the reader asks when a colour line gives its colour other than as "#" digits.
struct TColorRequest {
    // The question shown to the user: "What color does \"" + ColorText + " represent?".
    std::string Question;
    // The colour text behind the "c", lowercased, as the line gives it up to its end (blanks,
    // the closing quote and comma included). Under the converter's rules, the text of the visual
    // that gives the picture its colour (c, else g, g4 or m) exactly as the line gives it, a
    // colour name or "None" in any case.
    std::string ColorText;
};

// The answer to a colour question: a colour, which may be transparent ("None" to the converter).
struct TColorAnswer {
    TColorAnswer(platform::TColor AnswerColor, bool IsTransparent = false)
        : Color(AnswerColor)
        , Transparent(IsTransparent)
    {
    }
    // The colour of the pixels; for transparent ones, the RGB colour beneath their alpha of 0.
    platform::TColor Color;
    bool Transparent;
};

// Returns the answer, or std::nullopt when the user cancelled the reading.
using TColorQuestion = std::function<std::optional<TColorAnswer>(const TColorRequest& Request)>;

// Which texts the reader takes, and what it makes of them.
enum class TXpmRules {
    // The window's: a line that does not begin with a double quote is passed over, and every
    // colour is opaque, so the picture has no alpha.
    Window,
    // The converter's: every text the format's own library reads. Strings stand anywhere, any
    // number to a line, between C comments, or are whole lines in XPM 2 ("! XPM2"); the values
    // line may give a hotspot and "XPMEXT", whose extensions follow the pixel rows; a colour
    // line gives any of the visuals s, m, g4, g and c in any order, and the picture takes c,
    // else g, g4 or m, or the colour given for its symbolic name. A transparent answer gives
    // the picture alpha: 0 at its pixels, 255 elsewhere. A text that ends within its pixel rows
    // is refused.
    Converter,
};

// How ReadXpm reads.
struct TXpmReadOptions {
    TXpmRules Rules = TXpmRules::Window;
    // The colours of symbolic names ("s"), matched exactly; they win over the line's other
    // visuals. Only the converter's rules look at them.
    std::vector<std::pair<std::string, TColorAnswer>> Symbols;
    // Where the converter's rules put what the text holds beyond its pixels (left alone by the
    // window's and when the reading fails or is cancelled).
    TXpmDetails* Details = nullptr;
};

// Reads an XPM text from Source into NewBitmap under Rules, row by row, RowDone(y, height) after
// every row; the pixels are collected apart and handed to NewBitmap at once at the end, the rows
// not read white. Returns after the last row or as soon as RowDone reports a cancel (the rows
// read so far keep their pixels), and then true. Returns false when a question returned
// std::nullopt: no row was read and NewBitmap is unchanged. Throws EInOutError "Read beyond end
// of file", EConvertError, EInvalidGraphic "XPM image is not valid", EListError (window's rules
// only), for a picture of more pixels than formats::kMaxPixels EOutOfResources under the
// window's rules and EPictureTooLarge under the converter's, EOutOfMemory; under the
// converter's rules also EInvalidGraphic naming the pixel row a cut text ends in or a symbolic
// name without a colour; NewBitmap is then unchanged. An exception thrown by AskColor passes
// through unchanged.
bool ReadXpm(platform::TLineSource& Source, formats::TImage& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone,
    TXpmRules Rules = TXpmRules::Window);
// Reads as above under Options.
bool ReadXpm(platform::TLineSource& Source, formats::TImage& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone, const TXpmReadOptions& Options);

// Line from its first character that is neither a blank nor a tab: where the converter's rules
// look for a string's opening quote; throws nothing.
std::string_view WithoutIndent(std::string_view Line);

// The value of a lowercase hexadecimal digit: "a".."f" give 10..15, every other character its
// code minus that of "0", unchecked; throws nothing.
inline std::int16_t HexDigitValue(char C)
{
    // Character codes are 8-bit, 0 to 255.
    const int Code = static_cast<unsigned char>(C);
    return static_cast<std::int16_t>(Code >= 'a' && Code <= 'f' ? Code - 'a' + 10 : Code - '0');
}

}
