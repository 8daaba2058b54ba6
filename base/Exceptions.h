#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The root of every error the platform raises; what() is the message without the final ".".
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message);
};

// A failed file operation, carrying the platform's I/O error number.
class EInOutError : public Exception {
public:
    // The numbers that have a text of their own; the file layer maps errno values to them, and
    // any other number is shown as "I/O error N".
    static constexpr int kFileNotFound = 2;
    static constexpr int kInvalidFilename = 3;
    static constexpr int kTooManyOpenFiles = 4;
    static constexpr int kFileAccessDenied = 5;
    static constexpr int kInvalidDrive = 15;
    static constexpr int kReadBeyondEndOfFile = 100;
    static constexpr int kDiskFull = 101;

    explicit EInOutError(int ErrorCode);
    int ErrorCode;
};

// "File access denied" from a save that may only replace a file whole (TSaveMode::ReplaceWhole)
// where no new file can be made beside it.
class EUnsafeReplace : public EInOutError {
public:
    EUnsafeReplace();
};

// A text that is not a valid integer: "'%s' is not a valid integer value".
class EConvertError : public Exception {
public:
    explicit EConvertError(std::string_view Text);
};

// A list beyond its capacity: "List index out of bounds".
class EListError : public Exception {
public:
    EListError();
};

// "Out of memory"; std::bad_alloc is reported with the same text.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// "Invalid floating point operation".
class EInvalidOp : public Exception {
public:
    EInvalidOp();
};

// "Cannot open file %s" with the file name.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string_view FileName);
};

// "Cannot create file %s" with the file name.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(std::string_view FileName);
};

// "Stream write error".
class EWriteError : public Exception {
public:
    EWriteError();
};

// A picture that cannot be read or taken; the message is one of the catalogue's graphic texts.
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(std::string_view Message);
};

// "File already exists": a save that may only create a file found one of that name.
class EFileExists : public Exception {
public:
    EFileExists();
};

// "Out of system resources".
class EOutOfResources : public Exception {
public:
    EOutOfResources();
};

// "Picture is larger than 32767 pixels a side or 67108864 pixels in all": a picture beyond
// the limit that every picture keeps (formats::kMaxSide, formats::kMaxPixels).
class EPictureTooLarge : public EInvalidGraphic {
public:
    EPictureTooLarge();
};

}
