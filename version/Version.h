#pragma once

#include <string_view>

namespace bitloom {

// The version of both programs, the window and the converter: the project's, as the build
// gives it ("1.0").
std::string_view Version();

}
