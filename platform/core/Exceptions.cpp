/*
 * Gives the exceptions their message texts and turns errno values into the platform's I/O error
 * numbers. Each constructor hands a finished std::string down to std::runtime_error, so what()
 * needs no further formatting. Texts that name a file or a value are formatted with it first.
 */
#include "platform/core/Exceptions.h"

#include "platform/core/Messages.h"

#include <cerrno>

namespace platform {

using namespace messages;

Exception::Exception(const std::string& Message)
    : std::runtime_error(Message)
{
}

// Code serves twice: it picks the message and stays in ErrorCode, so a handler can test the number
// without parsing the text.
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

EOutOfResources::EOutOfResources()
    : Exception(std::string(kOutOfSystemResources))
{
}

int InOutErrorFromErrno(int Errno, TFileOperation Operation)
{
    // Numbers without a platform equivalent are shown as "I/O error N" with N above 1000, so
    // they can never be mistaken for one of the platform's own numbers.
    constexpr int kUnmappedBase = 1000;
    switch (Errno) {
    // Operation matters only here: opening a missing file gives 2, but creating one fails with
    // ENOENT when its folder is missing, hence 3.
    case ENOENT:
        return Operation == TFileOperation::Open ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    // TInputFile::Open's own refusals, EISDIR for a directory and EACCES for a FIFO or device,
    // also end up as 5.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return 5;
    case ENXIO:
    case ENODEV:
        return 15;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 101;
    default:
        // On Linux, for example, EIO is 5 and becomes 1005, distinct from the 5 returned for
        // EACCES.
        return kUnmappedBase + Errno;
    }
}

}
