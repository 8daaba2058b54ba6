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
    return ::close(std::exchange(FDescriptor, -1)) == 0 ? 0 : errno;
}

TFileError WriteAll(int Descriptor, const void* Data, std::size_t Size)
{
    const auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t Done = ::write(Descriptor, Bytes, Size);
        if (Done > 0) {
            Bytes += Done;
            Size -= static_cast<std::size_t>(Done);
        } else if (Done == 0) {
            return { ENOSPC, TFileOperation::Write };
        } else if (errno != EINTR) {
            return { errno, TFileOperation::Write };
        }
    }
    return {};
}

TFileError WriteAllAt(int Descriptor, std::uint64_t Offset, const void* Data, std::size_t Size)
{
    const auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t Done = ::pwrite(Descriptor, Bytes, Size, static_cast<off_t>(Offset));
        if (Done > 0) {
            Bytes += Done;
            Offset += static_cast<std::uint64_t>(Done);
            Size -= static_cast<std::size_t>(Done);
        } else if (Done == 0) {
            return { ENOSPC, TFileOperation::Write };
        } else if (errno != EINTR) {
            return { errno, TFileOperation::Write };
        }
    }
    return {};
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
