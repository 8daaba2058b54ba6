// The signature test of a BMP file.

#include "formats/bmp/BmpSignature.h"

#include "formats/bmp/BmpFormat.h"

namespace platform {

bool HasBmpSignature(std::span<const std::uint8_t> Head)
{
    return Head.size() >= 2 && (Head[0] | (Head[1] << 8)) == bmp::kSignature;
}

}
