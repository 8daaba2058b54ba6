#pragma once

#include "base/Color.h"
#include "base/Exceptions.h"
#include "formats/xpm/XpmReader.h"

#include <cstddef>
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

// A colour name that neither the X11 names nor the names added know.
class EUnknownColor : public platform::Exception {
public:
    // "Unknown colour name "Name" in line Line"; throws only std::bad_alloc.
    EUnknownColor(std::string_view Name, std::size_t Line);
};

// The converter's answer to the reader's colour question: the colour that Names give
// Request.ColorText, transparent for "None", else Unknown when it is given. Line is the number
// of the line asked about. Throws EUnknownColor, std::bad_alloc.
TColorAnswer AnswerColor(const TColorRequest& Request, const TColorNames& Names,
    const std::optional<platform::TColor>& Unknown, std::size_t Line);

}
