#pragma once

#include "base/Buffers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>

// The one place where the platform opens, reads, writes and closes files and turns the
// system's errno values into its own error numbers. Callers choose the exception and text.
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

// What a save does when a file of the target's name exists.
enum class TSaveMode {
    // The existing file is replaced, once the new one is completely written. Where no new file
    // can be made beside it, it is written in place instead (see TSaveFile).
    Replace,
    // As Replace, but never in place: where no new file can be made beside the existing one,
    // the save fails with EACCES on the Replace step and the file stays as it was.
    ReplaceWhole,
    // An existing file is never touched: the save fails with EEXIST.
    CreateOnly,
};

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

// A regular file opened for reading.
class TInputFile {
public:
    // Opens FileName without ever blocking. Anything but a regular file is refused without
    // being opened: a directory with EISDIR, a FIFO, a device or a socket with EACCES.
    [[nodiscard]] TFileError Open(const std::string& FileName);

    // Reads the process's standard input, whatever it is (a pipe, a file, a device), through a
    // descriptor of its own; standard input itself stays open.
    [[nodiscard]] TFileError OpenStandardInput();

    // Reads up to Size bytes into Data; Count is 0 at the end of the file.
    [[nodiscard]] TFileError Read(void* Data, std::size_t Size, std::size_t& Count);

    // Reads the rest of the file into Bytes. The file's size as it was opened is read into
    // storage of exactly that size, never zero-filled first; a file that has shrunk or grown
    // meanwhile is read to its end as it is now. A large file that can be read at any offset is
    // read in parts side by side. EFBIG when more than MaxBytes would be read.
    [[nodiscard]] TFileError ReadAll(TBytes& Bytes, std::uint64_t MaxBytes);

    // Reads the next Size bytes into Bytes, fewer only where the file ends: what a file's first
    // bytes say of it.
    [[nodiscard]] TFileError ReadHead(TBytes& Bytes, std::size_t Size);

    // Closes the file; a reading file has nothing to lose, so an interrupted close succeeds.
    [[nodiscard]] TFileError Close();

    bool IsOpen() const { return FHandle.IsOpen(); }

private:
    TFileHandle FHandle;
    std::uint64_t FSize = 0;
};

// Writes all of Data to the open Descriptor (a pipe, a terminal, a file), as far as the system
// takes it: EPIPE when the reader has gone, ENOSPC when nothing more goes.
[[nodiscard]] TFileError WriteAll(int Descriptor, const void* Data, std::size_t Size);

// A save of one file that never leaves the target half-written. The bytes go to a new file
// beside the target, without a name where the system has such files (so that a crash leaves
// nothing behind), else under a temporary name; Commit flushes it (when it replaces a file),
// gives it a temporary name only then and renames it over the target, whose permission bits
// (and owner, where allowed) it takes. A save that may replace nothing links the file under the
// target's name instead. A symbolic link stays a link: the file it leads to is replaced.
// Where no new file can be made beside an existing target (a folder that is not writable while
// the file is), Replace writes the target in place at Commit: it keeps the old bytes, reserves
// the new length first (so that a full disk fails before anything changes) and puts the old
// bytes back when a write fails. Only a power cut or a kill during that write can leave it cut.
// A target that is not a regular file (a device, a FIFO) takes the bytes as they come.
// Safe to use from several threads on different files: it keeps no shared state.
class TSaveFile {
public:
    TSaveFile() = default;
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;
    // Discards a save that was not committed.
    ~TSaveFile();

    // Starts the save of FileName. Errors on the Create step are those of creating the file
    // (ENOENT for a missing folder, EACCES for a read-only file, EISDIR, ...); with
    // CreateOnly, EEXIST when a file (or link) of that name exists, here or else at Commit;
    // with ReplaceWhole, EACCES on the Replace step where the file cannot be replaced whole.
    // A file to be written in place that cannot be read (so its bytes cannot be kept) is
    // refused with EACCES.
    [[nodiscard]] TFileError Open(const std::string& FileName, TSaveMode Mode);

    // Writes all of Data (ENOSPC when the system takes no more). After a failure every
    // further call returns the same error.
    [[nodiscard]] TFileError Write(const void* Data, std::size_t Size);

    // Flushes, closes and puts the file in place; on failure the temporary file is removed
    // and the target is as it was. With CreateOnly, EEXIST when a file of the target's name
    // appeared meanwhile (it is never replaced).
    [[nodiscard]] TFileError Commit();

    // Drops the save: the temporary file is removed and the target stays as it was (a device
    // keeps what it was given, a new file made in place is removed). Throws nothing.
    void Discard() noexcept;

private:
    // Anonymous: a file without a name, linked at Commit. Temporary: a file under a temporary
    // name. InPlace: the target itself, its new bytes held until Commit. Stream: a device or a
    // FIFO, written as the bytes come. NewInPlace: a new file made under the target's name.
    // Placed: renamed over the target, to be closed.
    enum class TKind { None, Anonymous, Temporary, InPlace, Stream, NewInPlace, Placed };

    // Starts the save into a file without a name in Target's folder; false where the system
    // cannot make or later link one.
    bool BeginAnonymous(const std::string& Target);
    // Starts the save of Target (a name without links); Existing (with its status) is the file
    // it replaces, if any.
    TFileError Begin(
        const std::string& Target, TFileHandle Existing, const struct stat& ExistingStatus);
    // Takes the existing regular file to be written in place at Commit, keeping its bytes.
    TFileError BeginInPlace(TFileHandle Existing, const struct stat& ExistingStatus);
    // Gives the file without a name a temporary name beside the target and renames it over
    // the target.
    TFileError ReplaceByLink();
    // Writes the held bytes over the target, or puts its old bytes back.
    TFileError CommitInPlace();
    TFileError Fail(TFileError Error);

    TFileHandle FHandle;
    TKind FKind = TKind::None;
    TSaveMode FMode = TSaveMode::Replace;
    // The name the file is put in place as (or was made under, in place).
    std::string FTarget;
    std::string FTemporary;
    // An existing file is replaced: its data is flushed to the disk before the rename.
    bool FReplacing = false;
    // In place: the new bytes, and the target's bytes as they were.
    std::string FNewBytes;
    std::string FOldBytes;
    TFileError FError;
};

// Saves Bytes as the whole of FileName through a TSaveFile: EFileExists when Mode is CreateOnly
// and the file exists, EUnsafeReplace when Mode is ReplaceWhole and the file cannot be replaced
// whole, EFCreateError when it cannot be created, EWriteError when not every
// byte could be written or the file could not be put in place. After any error the target is
// as it was.
void SaveFileBytes(
    const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode);

}
