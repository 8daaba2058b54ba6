#pragma once

#include "platform/core/TextFiles.h"

#include <string>
#include <string_view>

namespace support {

// Keeps written lines in memory as a text file holds them, each followed by CR LF.
class TMemorySink final : public platform::TLineSink {
public:
    void WriteLine(std::string_view Line) override { Text.append(Line).append("\r\n"); }
    std::string Text;
};

}
