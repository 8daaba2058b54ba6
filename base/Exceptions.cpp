/*
 * Gives each error class its message as it is constructed, taken or formatted from the texts in
 * messages, and passes it up to std::runtime_error, so a handler for Exception can read what() of
 * them all.
 */
#include "base/Exceptions.h"

#include "base/Messages.h"

namespace platform {

using namespace messages;

Exception::Exception(const std::string& Message)
    : std::runtime_error(Message)
{
}

// The text is made from Code because the ErrorCode member is set only after the base.
EInOutError::EInOutError(int Code)
    : Exception(InOutErrorText(Code))
    , ErrorCode(Code)
{
}

EConvertError::EConvertError(std::string_view Text)
    : Exception(FormatMessage(kInvalidIntegerFormat, Text))
{
}

EListError::EListError()
    : Exception(std::string(kListIndexOutOfBounds))
{
}

EOutOfMemory::EOutOfMemory()
    : Exception(std::string(kOutOfMemory))
{
}

EInvalidOp::EInvalidOp()
    : Exception(std::string(kInvalidFloatingPointOperation))
{
}

EFOpenError::EFOpenError(std::string_view FileName)
    : Exception(FormatMessage(kCannotOpenFileFormat, FileName))
{
}

EFCreateError::EFCreateError(std::string_view FileName)
    : Exception(FormatMessage(kCannotCreateFileFormat, FileName))
{
}

EWriteError::EWriteError()
    : Exception(std::string(kStreamWriteError))
{
}

EInvalidGraphic::EInvalidGraphic(std::string_view Message)
    : Exception(std::string(Message))
{
}

// The name finds the inherited number 5 before the text in messages, so ErrorCode is 5 and what()
// is "File access denied".
EUnsafeReplace::EUnsafeReplace()
    : EInOutError(kFileAccessDenied)
{
}

EFileExists::EFileExists()
    : Exception(std::string(kFileAlreadyExists))
{
}

EOutOfResources::EOutOfResources()
    : Exception(std::string(kOutOfSystemResources))
{
}

EPictureTooLarge::EPictureTooLarge()
    : EInvalidGraphic(kPictureTooLarge)
{
}

}
