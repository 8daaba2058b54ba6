/*
 * Moves whole buffers through descriptors although one system call may take or give fewer bytes
 * than asked, and keeps one owner for each descriptor held in a handle. The read and write loops
 * go on after a partial transfer and repeat a call that a signal interrupted. A write that takes
 * nothing ends as ENOSPC, so that no loop spins for ever. Failed system calls come back as values,
 * not as exceptions.
 */
#include "files/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// What a read to the end takes at a time.
constexpr std::size_t kReadChunk = 16 * 1024;

}

TFileHandle::TFileHandle(TFileHandle&& Other) noexcept
    : FDescriptor(std::exchange(Other.FDescriptor, -1))
{
}

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept
{
    // Without this test a move onto itself would close the descriptor and leave the handle empty.
    if (this != &Other) {
        Close();
        FDescriptor = std::exchange(Other.FDescriptor, -1);
    }
    return *this;
}

TFileHandle::~TFileHandle() { Close(); }

int TFileHandle::Close() noexcept
{
    if (FDescriptor < 0)
        return 0;
    // The member becomes -1 before the close, even one that fails, so a later Close or the
    // destructor cannot close a number the system has since given to another file.
    return ::close(std::exchange(FDescriptor, -1)) == 0 ? 0 : errno;
}

namespace {

// Writes all of Data with WriteSome(Bytes, Size, Done), which writes some of the Size bytes at
// Bytes, Done bytes into Data, as write(2) does.
template <typename TWriteSome>
TFileError WriteAllWith(const void* Data, std::size_t Size, TWriteSome&& WriteSome)
{
    const auto* Bytes = static_cast<const char*>(Data);
    std::size_t Done = 0;
    while (Done < Size) {
        // With Size 10 and a first call that takes 4, the next gets Bytes + 4, 6 and Done 4, which
        // WriteAllAt turns into Offset + 4.
        const ssize_t Count = WriteSome(Bytes + Done, Size - Done, Done);
        if (Count > 0)
            Done += static_cast<std::size_t>(Count);
        else if (Count == 0)
            return { ENOSPC, TFileOperation::Write };
        else if (errno != EINTR)
            return { errno, TFileOperation::Write };
    }
    return {};
}

}

TFileError WriteAll(int Descriptor, const void* Data, std::size_t Size)
{
    return WriteAllWith(Data, Size, [&](const char* Bytes, std::size_t Count, std::size_t) {
        return ::write(Descriptor, Bytes, Count);
    });
}

TFileError WriteAllAt(int Descriptor, std::uint64_t Offset, const void* Data, std::size_t Size)
{
    return WriteAllWith(Data, Size, [&](const char* Bytes, std::size_t Count, std::size_t Done) {
        return ::pwrite(Descriptor, Bytes, Count, static_cast<off_t>(Offset + Done));
    });
}

int WriteAllAt(int Descriptor, std::string_view Bytes)
{
    off_t Offset = 0;
    while (!Bytes.empty()) {
        const ssize_t Done = ::pwrite(Descriptor, Bytes.data(), Bytes.size(), Offset);
        if (Done > 0) {
            Bytes.remove_prefix(static_cast<std::size_t>(Done));
            Offset += Done;
        } else if (Done == 0) {
            return ENOSPC;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int ReadAllOf(int Descriptor, std::string& Bytes)
{
    // Reading starts at the descriptor's current position; after an error Bytes keeps what was
    // read before it.
    Bytes.clear();
    char Chunk[kReadChunk];
    for (;;) {
        const ssize_t Done = ::read(Descriptor, Chunk, sizeof Chunk);
        if (Done == 0)
            return 0;
        if (Done > 0)
            Bytes.append(Chunk, static_cast<std::size_t>(Done));
        else if (errno != EINTR)
            return errno;
    }
}

int Sync(int Descriptor) { return ::fsync(Descriptor) == 0 || errno == EINVAL ? 0 : errno; }

void ClearNonBlocking(int Descriptor) { ::fcntl(Descriptor, F_SETFL, 0); }

}
