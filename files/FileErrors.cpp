#include "files/FileErrors.h"

#include "base/Exceptions.h"

#include <cerrno>

namespace platform {

int InOutErrorFromErrno(int Errno, TFileOperation Operation)
{
    // Numbers without a platform equivalent are shown as "I/O error N" with N above 1000, so
    // they can never be mistaken for one of the platform's own numbers.
    constexpr int kUnmappedBase = 1000;
    switch (Errno) {
    case ENOENT:
        return Operation == TFileOperation::Open ? EInOutError::kFileNotFound
                                                 : EInOutError::kInvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return EInOutError::kInvalidFilename;
    case EMFILE:
    case ENFILE:
        return EInOutError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return EInOutError::kFileAccessDenied;
    case ENXIO:
    case ENODEV:
        return EInOutError::kInvalidDrive;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return EInOutError::kDiskFull;
    default:
        return kUnmappedBase + Errno;
    }
}

}
