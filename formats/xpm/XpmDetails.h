#pragma once

#include "formats/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xpm {

// One colour line as the file gives it: the text of each of its visuals, an empty text where the
// line has none.
struct TXpmColorVisuals {
    // The pixel value the line gives the picture, alpha included when the picture has alpha.
    std::uint32_t Pixel = 0;
    // The symbolic name ("s"), by which a caller may give the colour.
    std::string Symbol;
    // The colour on monochrome ("m"), four-level grey ("g4") and grey ("g") displays.
    std::string Mono;
    std::string Grey4;
    std::string Grey;
    // The colour on colour displays ("c").
    std::string Color;
    bool operator==(const TXpmColorVisuals&) const = default;
};

// An extension block: the text behind "XPMEXT" in its first string, and the strings that follow.
struct TXpmExtension {
    std::string Name;
    std::vector<std::string> Lines;
    bool operator==(const TXpmExtension&) const = default;
};

// What an XPM file holds beyond its pixels, in the file's order, so that an XPM written from the
// same picture gives it back whole.
struct TXpmDetails {
    std::optional<formats::THotspot> Hotspot;
    // Every colour line, in the order of the colour table.
    std::vector<TXpmColorVisuals> Colors;
    std::vector<TXpmExtension> Extensions;
    bool operator==(const TXpmDetails&) const = default;

    // True when a colour has a symbolic name; throws nothing.
    bool HasSymbols() const;
    // True when a colour has a monochrome or grey visual; throws nothing.
    bool HasOtherVisuals() const;
};

inline bool TXpmDetails::HasSymbols() const
{
    for (const TXpmColorVisuals& Entry : Colors)
        if (!Entry.Symbol.empty())
            return true;
    return false;
}

inline bool TXpmDetails::HasOtherVisuals() const
{
    for (const TXpmColorVisuals& Entry : Colors)
        if (!Entry.Mono.empty() || !Entry.Grey4.empty() || !Entry.Grey.empty())
            return true;
    return false;
}

}
