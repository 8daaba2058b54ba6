#pragma once

#include "base/Color.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace xpm {

// One entry of the built-in colour-name table.
struct TColorName {
    std::string_view Name;
    platform::TColor Color;
};

// The X11 colour names, normalised (see NormalizeColorName), in ascending order of name, each
// once; throws nothing.
std::span<const TColorName> X11ColorNames();

// A colour name as it is looked up: ASCII letters in lower case, blanks and tabs removed,
// every "grey" spelt "gray"; throws only std::bad_alloc.
std::string NormalizeColorName(std::string_view Name);

// The X11 colour of Name (case and blanks ignored), or nothing; throws only std::bad_alloc.
std::optional<platform::TColor> FindX11Color(std::string_view Name);

// The colour that the c visual of an XPM colour line gives, as written (not normalised):
// Line is the whole quoted line, CharsPerPixel the width of its key. Without a c visual the
// g, g4 and then m visual stands in; without any of them, all the text behind the key. Throws
// only std::bad_alloc.
std::string ColorOfColorLine(std::string_view Line, std::size_t CharsPerPixel);

// The names that XPM files give their colours, resolved to colours: the X11 names, "None"
// and the names added on the command line. Read-only once set up, so threads may share it.
class TColorNames {
public:
    // The X11 names, and "None" as white.
    TColorNames();

    // Makes Name (case and blanks ignored) stand for Color, over an X11 name or "None".
    void Set(std::string_view Name, platform::TColor Color);

    // The colour of Name (case and blanks ignored), or nothing when the name is unknown.
    std::optional<platform::TColor> Find(std::string_view Name) const;

private:
    std::map<std::string, platform::TColor, std::less<>> FAdded;
};

}
