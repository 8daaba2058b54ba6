#include "formats/xpm/ColorNames.h"

#include "formats/xpm/XpmReader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace xpm {

namespace {

constexpr std::string_view kBlanks = " \t";
// The visuals a colour line may give, by their key words; c is the one shown on colour screens.
constexpr std::array<std::string_view, 5> kVisualKeys = { "c", "m", "g4", "g", "s" };
// Where a line has no c visual, the visuals that stand in for it, best first.
constexpr std::array<std::string_view, 3> kFallbackVisuals = { "g", "g4", "m" };

std::string_view Trim(std::string_view Text)
{
    const std::size_t First = Text.find_first_not_of(kBlanks);
    if (First == std::string_view::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(kBlanks) - First + 1);
}

}

std::string NormalizeColorName(std::string_view Name)
{
    std::string Result;
    Result.reserve(Name.size());
    for (char C : Name)
        if (kBlanks.find(C) == std::string_view::npos)
            Result.push_back(LowerCase(C));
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
    if (Found == Table.end() || Found->Name != Key)
        return std::nullopt;
    return Found->Color;
}

std::string ColorOfColorLine(std::string_view Line, std::size_t CharsPerPixel)
{
    // Behind the key, up to the closing quote.
    std::string_view Body = Line.substr(std::min(Line.size(), 1 + CharsPerPixel));
    Body = Body.substr(0, Body.find('"'));

    // The words of the line grouped by the visual key word that comes before them; words
    // before the first key word belong to none.
    std::vector<std::pair<std::string_view, std::string>> Visuals;
    for (std::size_t Position = 0; Position < Body.size();) {
        const std::size_t Start = Body.find_first_not_of(kBlanks, Position);
        if (Start == std::string_view::npos)
            break;
        const std::size_t End = std::min(Body.find_first_of(kBlanks, Start), Body.size());
        const std::string_view Word = Body.substr(Start, End - Start);
        Position = End;
        if (std::find(kVisualKeys.begin(), kVisualKeys.end(), Word) != kVisualKeys.end()) {
            Visuals.emplace_back(Word, std::string());
        } else if (!Visuals.empty()) {
            std::string& Value = Visuals.back().second;
            if (!Value.empty())
                Value.push_back(' ');
            Value.append(Word);
        }
    }
    auto Visual = [&Visuals](std::string_view Key) -> const std::string* {
        for (const auto& [Name, Value] : Visuals)
            if (Name == Key && !Value.empty())
                return &Value;
        return nullptr;
    };
    if (const std::string* Color = Visual("c"))
        return *Color;
    for (std::string_view Key : kFallbackVisuals)
        if (const std::string* Color = Visual(Key))
            return *Color;
    return std::string(Trim(Body));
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

}
