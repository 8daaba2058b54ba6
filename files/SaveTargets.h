#pragma once

#include "files/FileIo.h"
#include "files/KeptBytes.h"
#include "files/SaveTarget.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <utility>

// Each way of saving a file, chosen by ChooseSaveTarget.
namespace platform {

// A save whose bytes go to one descriptor as they come.
class TDescriptorTarget : public TSaveTarget {
public:
    explicit TDescriptorTarget(TFileHandle Handle)
        : FHandle(std::move(Handle))
    {
    }

    [[nodiscard]] TFileError Write(const void* Data, std::size_t Size) override;
    [[nodiscard]] TFileError WriteAt(
        std::uint64_t Offset, const void* Data, std::size_t Size) override;

    int Descriptor() const { return FHandle.Get(); }

protected:
    TFileHandle FHandle;
};

// A new file without a name in the target's folder. Commit links it in place: under the
// target's name where it may replace nothing or nothing is there, else under a temporary name
// renamed over the target once it is flushed (when it replaces a file). A crash while it is
// written leaves nothing behind. On a thread bound to a TSaveBatch, a file that replaces one
// goes to the batch at Commit, which flushes and renames it with others.
class TUnnamedFile final : public TDescriptorTarget {
public:
    // Replacing: an existing file is replaced, so the new one is flushed before the rename.
    // Old: the file replaced, held open for a batch (its blocks are freed when it closes).
    TUnnamedFile(TFileHandle Handle, std::string Target, TSaveMode Mode, bool Replacing,
        TFileHandle Old = {});

    bool CanWriteAt() const override { return true; }
    [[nodiscard]] TFileError Commit() override;
    void Discard() noexcept override;

private:
    // Gives the file a temporary name beside the target and renames it over the target.
    TFileError ReplaceByLink();

    std::string FTarget;
    TSaveMode FMode;
    bool FReplacing;
    TFileHandle FOld;
    // Linked under the target's name as a new file, which a failing close removes again.
    bool FLinked = false;
};

// A new file under a temporary name beside the target, renamed over it at Commit (or, where it
// may replace nothing, put in place only if the name is still free).
class TTemporaryFile final : public TDescriptorTarget {
public:
    // Replacing: an existing file is replaced, so the new one is flushed before the rename.
    TTemporaryFile(TFileHandle Handle, std::string Temporary, std::string Target, TSaveMode Mode,
        bool Replacing);

    bool CanWriteAt() const override { return true; }
    [[nodiscard]] TFileError Commit() override;
    void Discard() noexcept override;

private:
    // Empty once the file is in place.
    std::string FTemporary;
    std::string FTarget;
    TSaveMode FMode;
    bool FReplacing;
};

// The existing regular file itself, written over at Commit, where no new file can be made
// beside it. Its new bytes are held until then. Before the file is touched its old bytes are
// kept in a copy of their own, which a kill cannot reach; they are put back when a write fails,
// else at the next start of the window program (RestoreCutSaves).
class TInPlaceFile final : public TSaveTarget {
public:
    // Handle is the file Path of Status open for writing, OldBytes all it holds.
    TInPlaceFile(
        TFileHandle Handle, std::string Path, const struct stat& Status, std::string OldBytes);

    [[nodiscard]] TFileError Write(const void* Data, std::size_t Size) override;
    [[nodiscard]] TFileError Commit() override;
    void Discard() noexcept override;

private:
    TFileHandle FHandle;
    std::string FPath;
    struct stat FStatus;
    std::string FOldBytes;
    std::string FNewBytes;
    TKeptBytes FKept;
};

// A device or a FIFO, which takes the bytes as they come; there is nothing to replace.
class TStreamFile final : public TDescriptorTarget {
public:
    using TDescriptorTarget::TDescriptorTarget;

    [[nodiscard]] TFileError Commit() override;
    void Discard() noexcept override;
};

// A new file made under the target's name itself, where no other name can be made beside it;
// removed again when the save is dropped.
class TNewFile final : public TDescriptorTarget {
public:
    TNewFile(TFileHandle Handle, std::string Target);

    bool CanWriteAt() const override { return true; }
    [[nodiscard]] TFileError Commit() override;
    void Discard() noexcept override;

private:
    std::string FTarget;
};

}
