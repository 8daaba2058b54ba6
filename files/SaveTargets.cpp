#include "files/SaveTargets.h"

#include "files/FileNames.h"
#include "files/LinkAndRename.h"
#include "files/SaveBatch.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Temporary names are random; a clash with an existing name is tried again this often.
constexpr int kMaxNameAttempts = 100;

// Links the file open as Descriptor under Name; 0 or the errno of the failing link.
int LinkAs(int Descriptor, const std::string& Name)
{
    return ::linkat(AT_FDCWD, DescriptorPath(Descriptor).c_str(), AT_FDCWD, Name.c_str(),
               AT_SYMLINK_FOLLOW)
            == 0
        ? 0
        : errno;
}

}

TFileError TDescriptorTarget::Write(const void* Data, std::size_t Size)
{
    return WriteAll(FHandle.Get(), Data, Size);
}

TFileError TDescriptorTarget::WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size)
{
    if (!CanWriteAt())
        return { ESPIPE, TFileOperation::Write };
    return WriteAllAt(FHandle.Get(), Offset, Data, Size);
}

TUnnamedFile::TUnnamedFile(
    TFileHandle Handle, std::string Target, TSaveMode Mode, bool Replacing, TFileHandle Old)
    : TDescriptorTarget(std::move(Handle))
    , FTarget(std::move(Target))
    , FMode(Mode)
    , FReplacing(Replacing)
    , FOld(std::move(Old))
{
}

TFileError TUnnamedFile::Commit()
{
    if (FMode == TSaveMode::CreateOnly) {
        // Linked in place, it is a new file under its own name: a close that fails removes it.
        if (const int Error = LinkAs(FHandle.Get(), FTarget))
            return { Error, TFileOperation::Close };
        FLinked = true;
    } else if (FReplacing) {
        if (TSaveBatch* Batch = TSaveBatch::Current()) {
            // The batch flushes it with others before it renames any; its writeback starts
            // now, while the next files are made.
            ::sync_file_range(FHandle.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            Batch->Hold(std::move(FHandle), FTarget, std::move(FOld));
            return {};
        }
        if (const int Error = Sync(FHandle.Get()))
            return { Error, TFileOperation::Write };
    } else if (const int Error = LinkAs(FHandle.Get(), FTarget); Error == 0) {
        // Nothing to replace: linked in place at once, as a new file.
        FLinked = true;
    } else if (Error != EEXIST) {
        return { Error, TFileOperation::Close };
    }
    // A name only at the rename: a kill while the file was written leaves nothing.
    if (!FLinked) {
        if (const TFileError Error = ReplaceByLink())
            return Error;
    }
    if (const int Error = FHandle.Close())
        return { Error, TFileOperation::Close };
    return {};
}

TFileError TUnnamedFile::ReplaceByLink()
{
    const std::string Folder = FolderOf(FTarget);
    const std::string Stem = TemporaryStem(Folder, FTarget.substr(Folder.size()));
    const std::string Source = DescriptorPath(FHandle.Get());
    for (int Attempt = 0; Attempt < kMaxNameAttempts; ++Attempt) {
        const std::string Name = TemporaryName(Folder, Stem);
        const int Error = LinkAndRename(Source.c_str(), Name.c_str(), FTarget.c_str());
        if (Error == 0)
            return {};
        if (Error != EEXIST)
            return { Error, TFileOperation::Close };
    }
    return { EEXIST, TFileOperation::Close };
}

void TUnnamedFile::Discard() noexcept
{
    FHandle.Close();
    if (FLinked)
        ::unlink(FTarget.c_str());
    FLinked = false;
}

TTemporaryFile::TTemporaryFile(
    TFileHandle Handle, std::string Temporary, std::string Target, TSaveMode Mode, bool Replacing)
    : TDescriptorTarget(std::move(Handle))
    , FTemporary(std::move(Temporary))
    , FTarget(std::move(Target))
    , FMode(Mode)
    , FReplacing(Replacing)
{
}

TFileError TTemporaryFile::Commit()
{
    // Only a file that replaces another waits for the disk: a crash right after the rename
    // must not leave an empty file where the old one was. A new file risks nothing that
    // existed, so it spares the wait.
    if (const int Error = FReplacing ? Sync(FHandle.Get()) : 0)
        return { Error, TFileOperation::Write };
    if (const int Error = FHandle.Close())
        return { Error, TFileOperation::Close };
    const int Error = FMode == TSaveMode::CreateOnly
        ? RenameNoReplace(FTemporary, FTarget)
        : (::rename(FTemporary.c_str(), FTarget.c_str()) == 0 ? 0 : errno);
    if (Error != 0)
        return { Error, TFileOperation::Close };
    FTemporary.clear();
    return {};
}

void TTemporaryFile::Discard() noexcept
{
    FHandle.Close();
    if (!FTemporary.empty())
        ::unlink(FTemporary.c_str());
    FTemporary.clear();
}

TInPlaceFile::TInPlaceFile(
    TFileHandle Handle, std::string Path, const struct stat& Status, std::string OldBytes)
    : FHandle(std::move(Handle))
    , FPath(std::move(Path))
    , FStatus(Status)
    , FOldBytes(std::move(OldBytes))
{
}

TFileError TInPlaceFile::Write(const void* Data, std::size_t Size)
{
    FNewBytes.append(static_cast<const char*>(Data), Size);
    return {};
}

TFileError TInPlaceFile::Commit()
{
    const int Descriptor = FHandle.Get();
    auto Put = [&](const std::string& Bytes) {
        int Error = WriteAllAt(Descriptor, Bytes);
        if (Error == 0 && ::ftruncate(Descriptor, static_cast<off_t>(Bytes.size())) != 0)
            Error = errno;
        return Error != 0 ? Error : Sync(Descriptor);
    };
    // The new length is reserved first, without changing the file's size, so that a full
    // disk fails before a byte changes. A file system without reservations goes on: a failing
    // write then puts the old bytes back, which fit where they were.
    if (!FNewBytes.empty()) {
        int Reserved;
        do
            Reserved = ::fallocate(
                Descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(FNewBytes.size()));
        while (Reserved != 0 && errno == EINTR);
        if (Reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return { errno, TFileOperation::Write };
    }
    // From here on a kill would leave the file cut: the old bytes are kept first.
    if (const int Error = FKept.Keep(FPath, FStatus, FOldBytes))
        return { Error, TFileOperation::Write };
    if (const int Error = Put(FNewBytes)) {
        // Old bytes that could not be put back stay kept, for the next start.
        if (Put(FOldBytes) == 0)
            FKept.Remove();
        return { Error, TFileOperation::Write };
    }
    FKept.Remove();
    if (const int Error = FHandle.Close())
        return { Error, TFileOperation::Close };
    return {};
}

void TInPlaceFile::Discard() noexcept
{
    FHandle.Close();
    FNewBytes.clear();
    FOldBytes.clear();
}

TFileError TStreamFile::Commit()
{
    if (const int Error = FHandle.Close())
        return { Error, TFileOperation::Close };
    return {};
}

void TStreamFile::Discard() noexcept { FHandle.Close(); }

TNewFile::TNewFile(TFileHandle Handle, std::string Target)
    : TDescriptorTarget(std::move(Handle))
    , FTarget(std::move(Target))
{
}

TFileError TNewFile::Commit()
{
    if (const int Error = FHandle.Close())
        return { Error, TFileOperation::Close };
    return {};
}

void TNewFile::Discard() noexcept
{
    // Discard may run after a failing Commit has closed the file already; the name is still
    // this save's own.
    FHandle.Close();
    if (!FTarget.empty())
        ::unlink(FTarget.c_str());
    FTarget.clear();
}

}
