#pragma once

#include <string>
#include <string_view>

namespace cli {

// Name as a message shows it. A name that holds control characters or bytes that are not
// UTF-8 is quoted the way a shell takes it back, as ls quotes it ('a'$'\033''b', 'x'$'\n''y'),
// so that it can neither drive the terminal nor forge a line; any other name is shown as it
// is. Throws only std::bad_alloc.
std::string ShownName(std::string_view Name);

}
