#pragma once

#include "files/FileErrors.h"

#include <cstddef>
#include <string>
#include <string_view>

// The loops that read and write a descriptor to the end, and the descriptor that closes itself.
namespace platform {

// Owns one open file descriptor and closes it when it goes.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int Descriptor) noexcept
        : FDescriptor(Descriptor)
    {
    }
    TFileHandle(TFileHandle&& Other) noexcept;
    TFileHandle& operator=(TFileHandle&& Other) noexcept;
    ~TFileHandle();

    int Get() const { return FDescriptor; }
    bool IsOpen() const { return FDescriptor >= 0; }

    // Closes the descriptor now; returns 0 or the errno of the failing close. EINTR counts as a
    // failure: the descriptor is gone, but whether the data reached the file is not known.
    int Close() noexcept;

private:
    int FDescriptor = -1;
};

// Writes all of Data to the open Descriptor (a pipe, a terminal, a file), as far as the system
// takes it: EPIPE when the reader has gone, ENOSPC when nothing more goes.
[[nodiscard]] TFileError WriteAll(int Descriptor, const void* Data, std::size_t Size);

// Writes all of Bytes at the start of the file; 0 or the errno of the failing write.
int WriteAllAt(int Descriptor, std::string_view Bytes);

// Writes all of Data at Offset of the file open as Descriptor, without moving on in it; ENOSPC
// when nothing more goes.
[[nodiscard]] TFileError WriteAllAt(
    int Descriptor, std::uint64_t Offset, const void* Data, std::size_t Size);

// Reads every byte of the file open for reading as Descriptor into Bytes; 0 or an errno.
int ReadAllOf(int Descriptor, std::string& Bytes);

// Flushes the file to the disk; a file that cannot be flushed (EINVAL) needs no flush. 0 or the
// errno of the failing flush.
int Sync(int Descriptor);

// Lets reads and writes wait as usual once the file is known to be one that takes them. The
// file was opened with no status flag but O_NONBLOCK, so setting none clears just that.
void ClearNonBlocking(int Descriptor);

}
