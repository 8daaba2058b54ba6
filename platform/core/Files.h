#pragma once

#include "platform/core/Buffers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>

// The one place where the platform opens, reads, writes and closes files and turns the
// system's errno values into its own error numbers. Callers choose the exception and text.
namespace platform {

// What a file operation was doing when it failed; the same errno means different things.
enum class TFileOperation { Open, Create, Read, Write, Close };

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
    // The existing file is replaced, once the new one is completely written.
    Replace,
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

    // Reads up to Size bytes into Data; Count is 0 at the end of the file.
    [[nodiscard]] TFileError Read(void* Data, std::size_t Size, std::size_t& Count);

    // Reads the rest of the file into Bytes. The file's size as it was opened is read into
    // storage of exactly that size, never zero-filled first; a file that has shrunk or grown
    // meanwhile is read to its end as it is now. EFBIG when more than MaxBytes would be read.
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

// A save of one file that never leaves the target half-written. The bytes go to a new
// temporary file beside the target; Commit flushes and closes it and renames it over the
// target, whose permission bits (and owner, where allowed) it takes. A symbolic link stays a
// link: the file it leads to is replaced. A save that may replace nothing writes, where the
// system has them, a file without a name that Commit links in place, so that a crash leaves
// nothing behind. Where no temporary file can be made beside the target (a folder that is not
// writable while the file is), and for a target that is not a regular file (a device, a
// FIFO), the target itself is written in place; it is emptied at the first write, and a new
// file made in place is removed again when the save fails.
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
    // CreateOnly, EEXIST when a file (or link) of that name exists, here or else at Commit.
    [[nodiscard]] TFileError Open(const std::string& FileName, TSaveMode Mode);

    // Writes all of Data (ENOSPC when the system takes no more). After a failure every
    // further call returns the same error.
    [[nodiscard]] TFileError Write(const void* Data, std::size_t Size);

    // Flushes, closes and puts the file in place; on failure the temporary file is removed
    // and the target is as it was. With CreateOnly, EEXIST when a file of the target's name
    // appeared meanwhile (it is never replaced).
    [[nodiscard]] TFileError Commit();

    // Drops the save: the temporary file is removed and the target stays as it was (a target
    // written in place keeps what was written, a new one is removed). Throws nothing.
    void Discard() noexcept;

private:
    enum class TKind { None, Anonymous, Temporary, InPlace, NewInPlace };

    // Starts the save into a file without a name; false where the system cannot make or
    // later link one.
    bool BeginAnonymous(const std::string& Target);
    // Starts the save into a temporary name beside Target; Existing (with its status) is the
    // file it replaces, if any.
    TFileError Begin(
        const std::string& Target, TFileHandle Existing, const struct stat& ExistingStatus);
    // Writes the opened target itself; Truncate: its old content goes at the first write.
    TFileError BeginInPlace(TFileHandle Existing, bool Truncate);
    TFileError Fail(TFileError Error);

    TFileHandle FHandle;
    TKind FKind = TKind::None;
    TSaveMode FMode = TSaveMode::Replace;
    // The name the file is renamed to (or was made under, in place).
    std::string FTarget;
    std::string FTemporary;
    // An existing file is replaced: its data is flushed to the disk before the rename.
    bool FReplacing = false;
    // In place: the old content goes at the first write (or at Commit, if nothing is written).
    bool FTruncatePending = false;
    TFileError FError;
};

// Saves Bytes as the whole of FileName through a TSaveFile: EFileExists when Mode is CreateOnly
// and the file exists, EFCreateError when it cannot be created, EWriteError when not every
// byte could be written or the file could not be put in place. After any error the target is
// as it was.
void SaveFileBytes(
    const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode);

}
