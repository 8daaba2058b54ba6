#include "platform/core/Exceptions.h"
#include "platform/core/Graphics.h"
#include "platform/core/TextFiles.h"
#include "xpm/XpmReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Any text reads to a picture or fails with one of the platform's errors, never anything else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    auto Source = platform::TTextReader::FromMemory(Text);
    platform::TBitmap NewBitmap;
    try {
        xpm::ReadXpm(
            Source, NewBitmap, [](const xpm::TColorRequest&) { return platform::TColor(0x336699); },
            [](int, int) { return false; });
    } catch (const platform::Exception&) {
    }
    return 0;
}
