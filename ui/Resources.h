#pragma once

#include <cstdint>
#include <span>

// Files of the repository built into the program.
namespace resources {

// The picture shown at start: a 153 x 139 BMP, 4 bits per pixel, 16-colour table.
std::span<const std::uint8_t> BuiltInPicture();
// The application's icon: a 32 x 32 BMP in 16 colours.
std::span<const std::uint8_t> ApplicationIcon();

}
