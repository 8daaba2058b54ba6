/*
 * Turns colours into plain RGB values, asking one replaceable function, shared by the whole
 * process, for the system ones.
 */
#include "base/Color.h"

#include <utility>

namespace platform {

namespace {

TSystemColorResolver& Resolver()
{
    static TSystemColorResolver Instance;
    return Instance;
}

}

void SetSystemColorResolver(TSystemColorResolver NewResolver)
{
    Resolver() = std::move(NewResolver);
}

std::uint32_t ColorToRGB(TColor Color)
{
    if (Color >= 0)
        return static_cast<std::uint32_t>(Color) & kRgbBits;
    const auto& Resolve = Resolver();
    // clWindow, -6, asks for index 5; with no resolver, -1 leads to black.
    std::int32_t Value = Resolve ? Resolve(SystemColorIndex(Color)) : -1;
    return Value < 0 ? 0 : static_cast<std::uint32_t>(Value) & kRgbBits;
}

}
