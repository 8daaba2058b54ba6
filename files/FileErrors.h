#pragma once

// How file operations fail: the system's errno values and the platform's error numbers they
// stand for (the one table of this mapping).
namespace platform {

// What a file operation was doing when it failed; the same errno means different things.
// Replace: a file to be replaced whole found no way to be (see TSaveMode::ReplaceWhole).
enum class TFileOperation { Open, Create, Read, Write, Close, Replace };

// Maps an errno value to the platform's I/O error number (the one table of this mapping).
int InOutErrorFromErrno(int Errno, TFileOperation Operation);

// How a file operation failed: the errno value and the step it failed in. Errno 0 is success.
struct TFileError {
    int Errno = 0;
    TFileOperation Operation = TFileOperation::Open;

    explicit operator bool() const { return Errno != 0; }
    // The platform's I/O error number of this failure.
    int InOutError() const { return InOutErrorFromErrno(Errno, Operation); }
};

}
