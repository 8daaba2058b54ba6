#pragma once

#include "files/FileErrors.h"
#include "files/SaveTarget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

// A save of one file that never leaves the target half-written. The bytes go to a new file
// beside the target, without a name where the system has such files (so that a crash leaves
// nothing behind), else under a temporary name; Commit flushes it (when it replaces a file),
// gives it a temporary name only then and renames it over the target, whose permission bits
// (and owner, where allowed) it takes. A save that may replace nothing links the file under the
// target's name instead. A symbolic link stays a link: the file it leads to is replaced.
// Where no new file can be made beside an existing target (a folder that is not writable while
// the file is), Replace writes the target in place at Commit: it keeps the old bytes, reserves
// the new length first (so that a full disk fails before anything changes) and puts the old
// bytes back when a write fails. Before the file is touched the old bytes are kept in a copy of
// their own (see TKeptBytes), which the window's next start puts back after a kill during that
// write (see RestoreCutSaves); where no copy can be kept, the save fails on the Write step and
// the file stays. Only a power cut during that write can leave it cut.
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

    // True where bytes may also be written at any offset of the new file (a file on the disk,
    // not a device or a FIFO, nor a file written in place).
    bool CanWriteAt() const;
    // Writes all of Data at Offset of the new file, as Write with its errors; ESPIPE where
    // CanWriteAt is false.
    [[nodiscard]] TFileError WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size);

    // Flushes, closes and puts the file in place; on failure the temporary file is removed
    // and the target is as it was. With CreateOnly, EEXIST when a file of the target's name
    // appeared meanwhile (it is never replaced).
    [[nodiscard]] TFileError Commit();

    // Drops the save: the temporary file is removed and the target stays as it was (a device
    // keeps what it was given, a new file made in place is removed). Throws nothing.
    void Discard() noexcept;

private:
    TFileError Fail(TFileError Error);

    // The way this save was started in; none between saves.
    std::unique_ptr<TSaveTarget> FTarget;
    TFileError FError;
};

// Saves Bytes as the whole of FileName through a TSaveFile: EFileExists when Mode is CreateOnly
// and the file exists, EUnsafeReplace when Mode is ReplaceWhole and the file cannot be replaced
// whole, EFCreateError when it cannot be created, EWriteError when not every
// byte could be written or the file could not be put in place. After any error the target is
// as it was.
void SaveFileBytes(
    const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode);

// The new file of a streamed save, whose writes throw as SaveFileBytes does.
class TStreamedFile {
public:
    // Takes all of Data, behind what was written before.
    virtual void Write(const void* Data, std::size_t Size) = 0;
    // True where bytes may be written at any offset (see TSaveFile::CanWriteAt).
    virtual bool CanWriteAt() const = 0;
    // Writes all of Data at Offset; only where CanWriteAt.
    virtual void WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size) = 0;

protected:
    ~TStreamedFile() = default;
};

// Saves the bytes that Produce writes, as it makes them, to the file it is given, as the whole
// of FileName: as SaveFileBytes saves its bytes, with its exceptions. Whatever Produce throws
// leaves the target as it was and goes on.
void SaveFileStreamed(const std::string& FileName, TSaveMode Mode,
    const std::function<void(TStreamedFile&)>& Produce);

}
