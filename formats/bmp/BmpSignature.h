#pragma once

// What marks a BMP file and bounds its size: the test by which the window, the converter and the
// decoder tell a BMP file by its first bytes.

#include "formats/Image.h"

#include <cstdint>
#include <span>

namespace platform {

// No valid BMP file is larger: four bytes for each pixel of the largest bitmap, plus 1 MiB for
// the headers, the colour table and any gap before the pixels.
inline constexpr std::uint64_t kMaxBmpFileBytes
    = 4 * std::uint64_t(formats::kMaxPixels) + (1 << 20);

// True when Head, the first bytes of a file, begins with the signature "BM" of a BMP file;
// throws nothing.
bool HasBmpSignature(std::span<const std::uint8_t> Head);

}
