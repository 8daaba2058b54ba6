/*
 * Turns run-time error codes into message texts, falling back to a one-placeholder format that
 * carries the number of a code without its own text.
 */
#include "platform/core/Messages.h"

namespace platform::messages {

std::string FormatMessage(std::string_view Format, std::string_view Argument)
{
    std::string Result(Format);
    auto Position = Result.find('%');
    // Whatever character follows the first '%' goes with it: "a%db" with "7" gives "a7b". A '%' at
    // the very end stays, and later ones are untouched.
    if (Position != std::string::npos && Position + 1 < Result.size())
        Result.replace(Position, 2, Argument);
    return Result;
}

std::string InOutErrorText(int ErrorCode)
{
    switch (ErrorCode) {
    case 2:
        return std::string(kFileNotFound);
    case 3:
        return std::string(kInvalidFilename);
    case 4:
        return std::string(kTooManyOpenFiles);
    case 5:
        return std::string(kFileAccessDenied);
    case 15:
        return std::string(kInvalidDrive);
    case 100:
        return std::string(kReadBeyondEndOfFile);
    case 101:
        return std::string(kDiskFull);
    case 106:
        return std::string(kInvalidNumericInput);
    default:
        return FormatMessage(kInOutErrorFormat, std::to_string(ErrorCode));
    }
}

}
