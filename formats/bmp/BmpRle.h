#pragma once

// Decodes the RLE8 and RLE4 codes of a BMP file into a whole picture at once, as its codes can be
// checked only by decoding them.

#include "formats/bmp/BmpHeader.h"

#include <cstdint>
#include <span>

namespace platform::bmp {

// Writes the Width x Height pixels (top row first) that the codes of Bytes give, Header being its
// checked header. Pixels that the codes pass over keep palette entry 0. A run that passes the end
// of its row is clipped there; a delta or a run past the last row ends the picture. Throws
// EInvalidGraphic when the codes end before the last row, a delta passes the end of its row, or a
// pixel's index lies beyond the colour table.
void DecodeRle(
    std::span<const std::uint8_t> Bytes, const TBmpHeader& Header, std::uint32_t* Pixels);

}
