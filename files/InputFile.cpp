#include "files/InputFile.h"

#include "base/Parts.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Bytes that a file read to its end may have beyond the size it had when it was opened.
constexpr std::size_t kProbeSize = 16 * 1024;
// What a part of a read in parts prefaults and then reads at a time: its pages are made just
// before the copy writes them, while the other parts make theirs.
constexpr std::size_t kReadPieceBytes = 1 << 20;

// Reads Size bytes from Offset on of the file open as Descriptor into Data, in Parts parts side
// by side. Returns how many bytes from the start were read without a gap: fewer than Size where
// the file ends sooner (it shrank meanwhile) or a read fails, whose errno is then in Error.
std::size_t ReadInParts(
    int Descriptor, off_t Offset, std::uint8_t* Data, std::size_t Size, int Parts, int& Error)
{
    struct TPart {
        std::size_t Done = 0;
        std::size_t End = 0;
        int Error = 0;
    };
    std::vector<TPart> Spans(static_cast<std::size_t>(Parts));
    for (int Index = 0; Index < Parts; ++Index) {
        Spans[Index].Done = Size / Parts * Index;
        Spans[Index].End = Index + 1 == Parts ? Size : Size / Parts * (Index + 1);
    }
    RunInParts(Parts, [&](int Index) {
        TPart& Part = Spans[Index];
        while (Part.Done < Part.End) {
            const std::size_t PieceEnd = std::min(Part.End, Part.Done + kReadPieceBytes);
            Prefault(Data + Part.Done, PieceEnd - Part.Done);
            while (Part.Done < PieceEnd) {
                const ssize_t Done = ::pread(Descriptor, Data + Part.Done, PieceEnd - Part.Done,
                    Offset + static_cast<off_t>(Part.Done));
                if (Done > 0)
                    Part.Done += static_cast<std::size_t>(Done);
                else if (Done == 0)
                    return;
                else if (errno != EINTR) {
                    Part.Error = errno;
                    return;
                }
            }
        }
    });
    std::size_t Read = 0;
    for (const TPart& Part : Spans) {
        Read = Part.Done;
        Error = Part.Error;
        if (Error != 0 || Part.Done < Part.End)
            break;
    }
    return Read;
}

}

TFileError TInputFile::Open(const std::string& FileName)
{
    assert(!FHandle.IsOpen());
    // Looking first means a FIFO or a device is never opened at all; the second look at the
    // opened file catches a name that was swapped in between.
    struct stat Status;
    if (::stat(FileName.c_str(), &Status) != 0)
        return { errno, TFileOperation::Open };
    auto Refusal = [](const struct stat& Checked) {
        return S_ISREG(Checked.st_mode) ? 0 : S_ISDIR(Checked.st_mode) ? EISDIR : EACCES;
    };
    if (const int Error = Refusal(Status))
        return { Error, TFileOperation::Open };
    TFileHandle File(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!File.IsOpen())
        return { errno, TFileOperation::Open };
    if (::fstat(File.Get(), &Status) != 0)
        return { errno, TFileOperation::Open };
    if (const int Error = Refusal(Status))
        return { Error, TFileOperation::Open };
    ClearNonBlocking(File.Get());
    FSize = static_cast<std::uint64_t>(Status.st_size);
    FRegular = true;
    FHandle = std::move(File);
    return {};
}

TFileError TInputFile::OpenStandardInput()
{
    assert(!FHandle.IsOpen());
    TFileHandle File(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!File.IsOpen())
        return { errno, TFileOperation::Open };
    struct stat Status;
    if (::fstat(File.Get(), &Status) != 0)
        return { errno, TFileOperation::Open };
    if (S_ISDIR(Status.st_mode))
        return { EISDIR, TFileOperation::Open };
    // A pipe has no size to read up to: it is read to its end.
    FRegular = S_ISREG(Status.st_mode);
    FSize = FRegular ? static_cast<std::uint64_t>(Status.st_size) : 0;
    FHandle = std::move(File);
    return {};
}

TFileError TInputFile::Read(void* Data, std::size_t Size, std::size_t& Count)
{
    Count = 0;
    for (;;) {
        const ssize_t Done = ::read(FHandle.Get(), Data, Size);
        if (Done >= 0) {
            Count = static_cast<std::size_t>(Done);
            return {};
        }
        if (errno != EINTR)
            return { errno, TFileOperation::Read };
    }
}

TFileError TInputFile::ReadAll(TBytes& Bytes, std::uint64_t MaxBytes)
{
    Bytes.clear();
    return ReadRest(Bytes, MaxBytes);
}

TFileError TInputFile::ReadRest(TBytes& Bytes, std::uint64_t MaxBytes)
{
    // What a regular file holds beyond where it was read to; a stream tells nothing.
    const off_t Position = FRegular ? ::lseek(FHandle.Get(), 0, SEEK_CUR) : -1;
    const std::uint64_t Rest
        = Position >= 0 && FSize > std::uint64_t(Position) ? FSize - std::uint64_t(Position) : 0;
    std::size_t Used = Bytes.size();
    if (Used + Rest > MaxBytes)
        return { EFBIG, TFileOperation::Read };
    Bytes.resize(Used + static_cast<std::size_t>(Rest));
    // A large file read in parts from where it stands, which a pipe has not; whatever part ends
    // short, because the file shrank meanwhile, is read on from there as it is now.
    const int Parts = PartsFor(Bytes.size() - Used);
    if (Parts > 1 && Position >= 0) {
        int Errno = 0;
        const std::size_t Done = ReadInParts(
            FHandle.Get(), Position, Bytes.data() + Used, Bytes.size() - Used, Parts, Errno);
        if (Errno != 0)
            return { Errno, TFileOperation::Read };
        Used += Done;
        if (::lseek(FHandle.Get(), Position + static_cast<off_t>(Done), SEEK_SET) < 0)
            return { errno, TFileOperation::Read };
    } else if (Bytes.size() - Used >= kLargeBufferBytes) {
        Prefault(Bytes.data() + Used, Bytes.size() - Used);
    }
    while (Used < Bytes.size()) {
        std::size_t Count = 0;
        if (auto Error = Read(Bytes.data() + Used, Bytes.size() - Used, Count))
            return Error;
        if (Count == 0) {
            Bytes.resize(Used);
            return {};
        }
        Used += Count;
    }
    // Whatever follows the size known at the opening was added since, or belongs to a file
    // that does not know its size (those of /proc).
    std::uint8_t Probe[kProbeSize];
    for (;;) {
        std::size_t Count = 0;
        if (auto Error = Read(Probe, sizeof Probe, Count))
            return Error;
        if (Count == 0)
            return {};
        if (Bytes.size() + Count > MaxBytes)
            return { EFBIG, TFileOperation::Read };
        Bytes.insert(Bytes.end(), Probe, Probe + Count);
    }
}

TFileError TInputFile::ReadAt(
    std::uint64_t Offset, void* Data, std::size_t Size, std::size_t& Count)
{
    Count = 0;
    auto* Dest = static_cast<std::uint8_t*>(Data);
    while (Count < Size) {
        const ssize_t Done = ::pread(
            FHandle.Get(), Dest + Count, Size - Count, static_cast<off_t>(Offset + Count));
        if (Done > 0)
            Count += static_cast<std::size_t>(Done);
        else if (Done == 0)
            break;
        else if (errno != EINTR)
            return { errno, TFileOperation::Read };
    }
    return {};
}

TFileError TInputFile::ReadHead(TBytes& Bytes, std::size_t Size)
{
    Bytes.resize(Size);
    std::size_t Used = 0;
    while (Used < Size) {
        std::size_t Count = 0;
        if (auto Error = Read(Bytes.data() + Used, Size - Used, Count)) {
            Bytes.clear();
            return Error;
        }
        if (Count == 0)
            break;
        Used += Count;
    }
    Bytes.resize(Used);
    return {};
}

TFileError TInputFile::Close()
{
    const int Error = FHandle.Close();
    if (Error != 0 && Error != EINTR)
        return { Error, TFileOperation::Close };
    return {};
}

}
