/*
 * Resolves colour names by reducing them to one normalised key. The names set on a table come
 * first, then a binary search of the sorted X11 table, so an added name hides an X11 name with the
 * same key. The reader's colour question goes through the same lookup, with a fallback colour or
 * an exception for a name found in neither.
 */
#include "formats/xpm/ColorNames.h"

#include "base/Messages.h"

#include <algorithm>
#include <string>

namespace xpm {

namespace {

constexpr std::string_view kBlanks = " \t";

}

std::string NormalizeColorName(std::string_view Name)
{
    std::string Result;
    Result.reserve(Name.size());
    for (char C : Name)
        if (kBlanks.find(C) == std::string_view::npos)
            Result.push_back(LowerCase(C));
    // Position need not move past a hit, because the changed word no longer matches: "Light Grey"
    // is "lightgrey" here and leaves as "lightgray".
    for (std::size_t Position = 0; (Position = Result.find("grey", Position)) != std::string::npos;)
        Result[Position + 2] = 'a';
    return Result;
}

std::optional<platform::TColor> FindX11Color(std::string_view Name)
{
    const std::string Key = NormalizeColorName(Name);
    const auto Table = X11ColorNames();
    const auto Found = std::lower_bound(Table.begin(), Table.end(), Key,
        [](const TColorName& Entry, std::string_view Wanted) { return Entry.Name < Wanted; });
    // The search stops at the first name not below Key, which may be a different one.
    if (Found == Table.end() || Found->Name != Key)
        return std::nullopt;
    return Found->Color;
}

TColorNames::TColorNames() { Set("None", platform::clWhite); }

void TColorNames::Set(std::string_view Name, platform::TColor Color)
{
    FAdded.insert_or_assign(NormalizeColorName(Name), Color);
}

std::optional<platform::TColor> TColorNames::Find(std::string_view Name) const
{
    const std::string Key = NormalizeColorName(Name);
    if (const auto Found = FAdded.find(Key); Found != FAdded.end())
        return Found->second;
    return FindX11Color(Key);
}

EUnknownColor::EUnknownColor(std::string_view Name, std::size_t Line)
    : Exception(platform::messages::Format(
        platform::messages::kUnknownColorFormat, { Name, std::to_string(Line) }))
{
}

TColorAnswer AnswerColor(const TColorRequest& Request, const TColorNames& Names,
    const std::optional<platform::TColor>& Unknown, std::size_t Line)
{
    // The reader asks with the text of the one visual that gives the colour.
    const std::string& Name = Request.ColorText;
    // "None" is transparent, over the colour that Names give it.
    const bool Transparent = NormalizeColorName(Name) == "none";
    if (const std::optional<platform::TColor> Color = Names.Find(Name))
        return TColorAnswer(*Color, Transparent);
    // "None" never gets here: the constructor sets it and nothing removes it.
    if (Unknown)
        return *Unknown;
    throw EUnknownColor(Name, Line);
}

}
