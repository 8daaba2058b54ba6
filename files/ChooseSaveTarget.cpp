#include "files/Exists.h"
#include "files/FileNames.h"
#include "files/SaveBatch.h"
#include "files/SaveTarget.h"
#include "files/SaveTargets.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Temporary names are random; a clash with an existing name is tried again this often.
constexpr int kMaxNameAttempts = 100;

TSaveChoice Failed(TFileError Error) { return { nullptr, Error }; }

TSaveChoice Chosen(std::unique_ptr<TSaveTarget> Target) { return { std::move(Target), {} }; }

// A new file without a name in Target's folder, or none where the system cannot make or later
// link one.
TFileHandle OpenUnnamed(const std::string& Target)
{
    const std::string Folder = FolderOf(Target);
    if (!IsRenamable(Target.substr(Folder.size())))
        return {};
    // The file has no name until Commit links it in place: nothing is left behind by a crash,
    // and a save that may replace nothing is one change to the folder, a link that fails on a
    // name that exists by then. The mode goes to open, so that the umask applies as to any new
    // file.
    TFileHandle File(
        ::open(Folder.empty() ? "." : Folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    // Any failure (a file system or a kernel without such files, a folder that may not be
    // written) leaves it to the named temporary file, which fails, or not, as it always did.
    // The link goes through /proc, so without it the file could never be put in place.
    if (!File.IsOpen() || ::access(DescriptorPath(File.Get()).c_str(), F_OK) != 0)
        return {};
    return File;
}

// The existing regular file Name, open for writing as Existing, to be written in place at
// Commit; its bytes are kept.
TSaveChoice InPlace(const std::string& Name, TSaveMode Mode, TFileHandle Existing,
    const struct stat& ExistingStatus)
{
    if (Mode == TSaveMode::ReplaceWhole)
        return Failed({ EACCES, TFileOperation::Replace });
    // The old bytes are kept, to be put back if writing the new ones fails: the file must be
    // the one opened for writing, and readable.
    TFileHandle Reading(::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat Status;
    if (!Reading.IsOpen())
        return Failed({ errno, TFileOperation::Create });
    if (::fstat(Reading.Get(), &Status) != 0)
        return Failed({ errno, TFileOperation::Create });
    if (Status.st_dev != ExistingStatus.st_dev || Status.st_ino != ExistingStatus.st_ino)
        return Failed({ EACCES, TFileOperation::Create });
    ClearNonBlocking(Reading.Get());
    std::string OldBytes;
    if (const int Error = ReadAllOf(Reading.Get(), OldBytes))
        return Failed({ Error, TFileOperation::Create });
    ClearNonBlocking(Existing.Get());
    return Chosen(
        std::make_unique<TInPlaceFile>(std::move(Existing), Name, Status, std::move(OldBytes)));
}

// Gives the new file that replaces one of Existing's status its owner and group, where the
// system allows it (for another user's file it does not, and the replacement is the saver's
// own), then its mode, since a change of owner clears the set-ID bits.
TFileError TakeOwnerAndMode(int Descriptor, const struct stat& Existing)
{
    [[maybe_unused]] const int Owned = ::fchown(Descriptor, Existing.st_uid, Existing.st_gid);
    if (::fchmod(Descriptor, Existing.st_mode & 07777) != 0)
        return { errno, TFileOperation::Create };
    return {};
}

// The save of Target (a name without links) through a new file beside it; Existing (with its
// status) is the file it replaces, if any. Where no file can be made beside it, the existing
// file is written in place, or a new one is made under Target's own name.
TSaveChoice Beside(const std::string& Target, TSaveMode Mode, TFileHandle Existing,
    const struct stat& ExistingStatus)
{
    const bool Replacing = Existing.IsOpen();
    std::unique_ptr<TDescriptorTarget> Chose;
    if (TFileHandle Unnamed = OpenUnnamed(Target); Unnamed.IsOpen()) {
        // A batch keeps the replaced file open until its new one is in place, so that the
        // blocks are freed at its close, after the rename, and not within it.
        TFileHandle Old;
        if (Replacing && TSaveBatch::Current())
            Old = TFileHandle(::dup(Existing.Get()));
        Chose = std::make_unique<TUnnamedFile>(
            std::move(Unnamed), Target, Mode, Replacing, std::move(Old));
    }
    const std::string Folder = FolderOf(Target);
    const std::string Name = Target.substr(Folder.size());
    const bool Renamable = IsRenamable(Name);
    int Error = 0;
    if (!Chose) {
        const unsigned FileMode = Replacing ? ExistingStatus.st_mode & 07777 : 0666;
        const std::string Stem = TemporaryStem(Folder, Name);
        for (int Attempt = 0; Renamable && Attempt < kMaxNameAttempts; ++Attempt) {
            std::string Temporary = TemporaryName(Folder, Stem);
            // The mode goes to open, so that a new file gets it less the umask, exactly as
            // when the file itself is created.
            TFileHandle File(::open(Temporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, FileMode));
            if (File.IsOpen()) {
                Chose = std::make_unique<TTemporaryFile>(
                    std::move(File), std::move(Temporary), Target, Mode, Replacing);
                break;
            }
            Error = errno;
            if (Error != EEXIST)
                break;
        }
    }
    if (Chose) {
        if (Replacing) {
            if (const TFileError Failure = TakeOwnerAndMode(Chose->Descriptor(), ExistingStatus)) {
                Chose->Discard();
                return Failed(Failure);
            }
        }
        return Chosen(std::move(Chose));
    }
    const bool InPlaceOnly = !Renamable || Error == EACCES || Error == EPERM || Error == EROFS
        || Error == ENAMETOOLONG;
    if (!InPlaceOnly) {
        // A full disk that leaves no room for the copy fails like a write to the old file.
        const bool Full = Replacing && (Error == ENOSPC || Error == EDQUOT);
        return Failed({ Error, Full ? TFileOperation::Write : TFileOperation::Create });
    }
    // The file may be written but its folder not.
    if (Replacing)
        return InPlace(Target, Mode, std::move(Existing), ExistingStatus);
    TFileHandle File(
        ::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!File.IsOpen())
        return Failed({ errno, TFileOperation::Create });
    return Chosen(std::make_unique<TNewFile>(std::move(File), Target));
}

}

TSaveChoice ChooseSaveTarget(const std::string& FileName, TSaveMode Mode)
{
    if (Mode == TSaveMode::CreateOnly) {
        if (TFileHandle Unnamed = OpenUnnamed(FileName); Unnamed.IsOpen())
            return Chosen(
                std::make_unique<TUnnamedFile>(std::move(Unnamed), FileName, Mode, false));
        // Any name that exists counts, a link that leads nowhere included; it is refused
        // before a temporary name is made for nothing.
        if (const int Found = LookForName(FileName); Found == 0)
            return Failed({ EEXIST, TFileOperation::Create });
        else if (Found != ENOENT)
            return Failed({ Found, TFileOperation::Create });
        return Beside(FileName, Mode, {}, {});
    }
    // Opening the existing file for writing tells, as the save in place always did, whether
    // it may be written; without O_NONBLOCK a FIFO without a reader would wait for ever.
    TFileHandle Existing(::open(FileName.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string Target;
    std::optional<struct stat> Final;
    if (!Existing.IsOpen()) {
        if (errno != ENOENT)
            return Failed({ errno, TFileOperation::Create });
        // No file yet, or a link that leads to none: the new file goes where the links lead.
        if (const TFileError Error = FollowLinks(FileName, Target, Final))
            return Failed(Error);
        return Beside(Target, Mode, {}, {});
    }
    struct stat Status;
    if (::fstat(Existing.Get(), &Status) != 0)
        return Failed({ errno, TFileOperation::Create });
    if (!S_ISREG(Status.st_mode)) {
        // A device or a FIFO takes the bytes as they come; there is nothing to replace.
        ClearNonBlocking(Existing.Get());
        return Chosen(std::make_unique<TStreamFile>(std::move(Existing)));
    }
    // The links must lead to the very file that was opened; where they do not (a name that
    // the system resolves in its own way, a change meanwhile), the file is written in place.
    if (FollowLinks(FileName, Target, Final) || !Final || Final->st_dev != Status.st_dev
        || Final->st_ino != Status.st_ino)
        return InPlace(FileName, Mode, std::move(Existing), Status);
    return Beside(Target, Mode, std::move(Existing), Status);
}

}
