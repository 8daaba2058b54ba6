#pragma once

#include "files/FileErrors.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The ways a save can put its bytes in place, behind one interface, and the one place that
// chooses among them.
namespace platform {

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

// One way of saving a file: where the bytes go while they are written and how they are put
// in place. Dropped without Discard after a successful Commit.
class TSaveTarget {
public:
    virtual ~TSaveTarget() = default;

    // Writes all of Data; ENOSPC when the system takes no more.
    [[nodiscard]] virtual TFileError Write(const void* Data, std::size_t Size) = 0;

    // True where bytes may also be written at any offset (WriteAt): a new file on the disk.
    virtual bool CanWriteAt() const { return false; }
    // Writes all of Data at Offset of the new file; ESPIPE where CanWriteAt is false.
    [[nodiscard]] virtual TFileError WriteAt(
        std::uint64_t Offset, const void* Data, std::size_t Size)
    {
        (void)Offset;
        (void)Data;
        (void)Size;
        return { ESPIPE, TFileOperation::Write };
    }

    // Puts the written bytes in place. After a failure the target is as it was once Discard
    // has run.
    [[nodiscard]] virtual TFileError Commit() = 0;

    // Drops the save: whatever it made is removed and the target stays as it was (a device
    // keeps what it was given). Throws nothing.
    virtual void Discard() noexcept = 0;
};

// The way chosen for a save, or why none could be started.
struct TSaveChoice {
    std::unique_ptr<TSaveTarget> Target;
    TFileError Error;
};

// Chooses how FileName is saved in Mode, from what the name is now (nothing, a link, a regular
// file, a device or a FIFO) and what its folder allows, and starts that save. The errors are
// those of TSaveFile::Open.
TSaveChoice ChooseSaveTarget(const std::string& FileName, TSaveMode Mode);

}
