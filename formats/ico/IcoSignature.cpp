// The signature of icon and cursor files, beside the recognition of the other formats rather
// than in the icon unit, which links the PNG library.

#include "formats/bmp/BmpHeader.h"
#include "formats/ico/Ico.h"

namespace formats::ico {

bool HasIcoSignature(std::span<const std::uint8_t> Head)
{
    // The directory's header: a reserved 0, the type, and the entry count.
    constexpr std::size_t kHeaderSize = 6;
    constexpr std::size_t kTypeField = 2;
    if (Head.size() < kHeaderSize || platform::bmp::LoadU16(&Head[0]) != 0)
        return false;
    const std::uint16_t Type = platform::bmp::LoadU16(&Head[kTypeField]);
    return Type == std::uint16_t(TIconKind::Icon) || Type == std::uint16_t(TIconKind::Cursor);
}

}
