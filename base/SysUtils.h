#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Converts optional leading blanks, an optional sign and decimal digits (or "$" and hexadecimal
// digits) to a signed 32-bit value; throws EConvertError for anything else or out of range.
std::int32_t StrToInt(std::string_view Text);

// The file-name part of a path: what follows its last "/", "\" or ":".
std::string_view ExtractFileName(std::string_view Path);

}
