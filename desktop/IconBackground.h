#pragma once

// The background of the program's icon, which the BMP file cannot mark: the desktop's icons
// make it transparent.

#include "platform/core/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace desktop {

// Which pixels of Icon are background, row by row (Width x Height flags, top row first): those
// of the top-left corner's colour that can be reached from the icon's edge through pixels of
// that colour, each step to a pixel beside, above or below, so that the same colour enclosed
// by the drawing stays part of it. Throws only std::bad_alloc.
inline std::vector<bool> BackgroundOf(const platform::TBitmap& Icon)
{
    const int Width = Icon.Width();
    const int Height = Icon.Height();
    std::vector<bool> Background(std::size_t(Width) * Height, false);
    if (Width <= 0 || Height <= 0)
        return Background;
    const std::uint32_t Colour = Icon.ScanLine(0)[0];
    const std::uint32_t* Pixels = Icon.ScanLines(Height);
    std::vector<std::pair<int, int>> Pending;
    const auto Reach = [&](int X, int Y) {
        const std::size_t At = std::size_t(Y) * Width + X;
        if (!Background[At] && Pixels[At] == Colour) {
            Background[At] = true;
            Pending.emplace_back(X, Y);
        }
    };
    for (int X = 0; X < Width; ++X) {
        Reach(X, 0);
        Reach(X, Height - 1);
    }
    for (int Y = 0; Y < Height; ++Y) {
        Reach(0, Y);
        Reach(Width - 1, Y);
    }
    while (!Pending.empty()) {
        const auto [X, Y] = Pending.back();
        Pending.pop_back();
        if (X > 0)
            Reach(X - 1, Y);
        if (X + 1 < Width)
            Reach(X + 1, Y);
        if (Y > 0)
            Reach(X, Y - 1);
        if (Y + 1 < Height)
            Reach(X, Y + 1);
    }
    return Background;
}

}
