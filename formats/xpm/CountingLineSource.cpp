#include "formats/xpm/CountingLineSource.h"

#include "base/Exceptions.h"

#include <optional>
#include <utility>

namespace xpm {

TCountingLineSource::TCountingLineSource(platform::TLineSource& Source, TValuesCheck ValuesCheck)
    : FSource(Source)
    , FValuesCheck(std::move(ValuesCheck))
{
}

bool TCountingLineSource::ReadLine(std::string_view& Line, std::size_t MaxChars)
{
    const bool More = FSource.ReadLine(Line, MaxChars);
    if (More)
        ++FNumber;
    if (!FValuesCheck || FValuesLineRead)
        return More;
    // Under the converter's rules the reader takes a string line whose quote follows an indent,
    // and the first such line is the values line.
    const std::string_view String = WithoutIndent(Line);
    if (String.empty() || String.front() != '"')
        return More;
    FValuesLineRead = true;
    std::optional<TXpmValues> Values;
    // A values line the reader refuses ends the reading with the reader's own text.
    try {
        Values = ParseValuesLine(String);
    } catch (const platform::Exception&) {
    }
    if (Values)
        FValuesCheck(*Values);
    return More;
}

}
