#pragma once

#include <string_view>

namespace app {

// The program's version, as the build gives it ("1.0").
std::string_view Version();

}
