#pragma once

#include "files/TextFiles.h"
#include "formats/xpm/XpmReader.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace xpm {

// Looks at the values line of an XPM text as the reader is given it; what it throws ends the
// reading.
using TValuesCheck = std::function<void(const TXpmValues& Values)>;

// A line source that counts the lines read, so that a colour question can tell in which line it
// stands, and shows the values line to a check before the reader takes it.
class TCountingLineSource final : public platform::TLineSource {
public:
    // Reads from Source, from its first line on; ValuesCheck, when given, sees the values of
    // the first string line (whose quote may follow an indent). Throws nothing.
    explicit TCountingLineSource(platform::TLineSource& Source, TValuesCheck ValuesCheck = {});

    // Reads as Source does; throws what Source and the values check throw.
    bool ReadLine(std::string_view& Line, std::size_t MaxChars) override;

    // The number of the line read last, counted from 1; throws nothing.
    std::size_t LineNumber() const { return FNumber; }

private:
    platform::TLineSource& FSource;
    TValuesCheck FValuesCheck;
    std::size_t FNumber = 0;
    bool FValuesLineRead = false;
};

}
