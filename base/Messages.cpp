/*
 * Fills the placeholders of message formats and picks the text for an I/O error number. An
 * argument goes in as it stands, so a "%s" inside a file name is not expanded.
 */
#include "base/Messages.h"

#include "base/Exceptions.h"

namespace platform::messages {

std::string FormatMessage(std::string_view Format, std::string_view Argument)
{
    std::string Result(Format);
    auto Position = Result.find('%');
    // The character after the first '%' is replaced whatever it is; a '%' at the very end stays.
    if (Position != std::string::npos && Position + 1 < Result.size())
        Result.replace(Position, 2, Argument);
    return Result;
}

std::string Format(std::string_view Format, std::initializer_list<std::string_view> Arguments)
{
    std::string Result;
    auto Next = Arguments.begin();
    for (std::size_t Position = 0; Position < Format.size(); ++Position) {
        const bool Placeholder = Format[Position] == '%' && Position + 1 < Format.size()
            && (Format[Position + 1] == 's' || Format[Position + 1] == 'd');
        // Once the arguments run out, a later placeholder is copied as plain text; surplus
        // arguments are ignored.
        if (Placeholder && Next != Arguments.end()) {
            Result.append(*Next++);
            ++Position;
        } else {
            Result.push_back(Format[Position]);
        }
    }
    return Result;
}

std::string InOutErrorText(int ErrorCode)
{
    switch (ErrorCode) {
    // The label is the number 2; the text of the same name comes from messages.
    case EInOutError::kFileNotFound:
        return std::string(kFileNotFound);
    case EInOutError::kInvalidFilename:
        return std::string(kInvalidFilename);
    case EInOutError::kTooManyOpenFiles:
        return std::string(kTooManyOpenFiles);
    case EInOutError::kFileAccessDenied:
        return std::string(kFileAccessDenied);
    case EInOutError::kInvalidDrive:
        return std::string(kInvalidDrive);
    case EInOutError::kReadBeyondEndOfFile:
        return std::string(kReadBeyondEndOfFile);
    case EInOutError::kDiskFull:
        return std::string(kDiskFull);
    default:
        return FormatMessage(kInOutErrorFormat, std::to_string(ErrorCode));
    }
}

}
