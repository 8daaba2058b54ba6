// The signature test of a BMP file.

#include "platform/core/BmpCodec.h"

#include "platform/core/BmpFormat.h"

namespace platform {

bool HasBmpSignature(std::span<const std::uint8_t> Head)
{
    return Head.size() >= 2 && (Head[0] | (Head[1] << 8)) == bmp::kSignature;
}

}
