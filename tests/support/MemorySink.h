#pragma once

#include "files/TextFiles.h"

#include <string>
#include <string_view>

namespace support {

// Keeps written lines in memory as a text file holds them, each followed by its line end.
class TMemorySink final : public platform::TLineSink {
public:
    explicit TMemorySink(platform::TLineEnd End = platform::TLineEnd::CrLf)
        : LineEnd(End == platform::TLineEnd::CrLf ? "\r\n" : "\n")
    {
    }
    void WriteLine(std::string_view Line) override { Text.append(Line).append(LineEnd); }
    std::string Text;

private:
    std::string_view LineEnd;
};

}
