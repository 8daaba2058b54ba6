#pragma once

#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/XpmCommon.h"

#include <cstdint>
#include <functional>
#include <string>

namespace xpm {

// Asks the user which colour a colour text stands for; takes the question's text.
using TColorQuestion = std::function<platform::TColor(const std::string& Text)>;

// Reads an XPM text from Source into NewBitmap: sized height first, then width, all white,
// then filled row by row, RowDone(y, height) after every row. Returns after the last row or
// as soon as RowDone reports a cancel (the rows read so far keep their pixels). Throws
// EInOutError 100 "Read beyond end of file", EConvertError, EInvalidGraphic "XPM image is
// not valid", EListError, EOutOfResources, EOutOfMemory.
void ReadXpm(platform::TLineSource& Source, platform::TBitmap& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone);

// The value of a lowercase hexadecimal digit: "a".."f" give 10..15, every other character its
// code minus that of "0", unchecked; throws nothing.
std::int16_t HexDigitValue(char C);

}
