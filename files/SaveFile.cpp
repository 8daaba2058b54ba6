/*
 * Runs one save as a sequence of steps on a target that ChooseSaveTarget picks: Open takes it,
 * Write and WriteAt pass it bytes, and Commit or Discard lets it go. The first failure stays in
 * FError, so later writes and Commit return it without reaching the target, until another Open
 * clears it. SaveFileBytes and SaveFileStreamed drive these steps in order and turn a returned
 * error into an exception.
 */
#include "files/SaveFile.h"

#include "base/Exceptions.h"

#include <cassert>
#include <cerrno>
#include <utility>

namespace platform {

TSaveFile::~TSaveFile() { Discard(); }

TFileError TSaveFile::Open(const std::string& FileName, TSaveMode Mode)
{
    // A failed Write keeps its target, so Discard must come before another Open; a failed Commit
    // has already dropped it.
    assert(!FTarget);
    FError = {};
    TSaveChoice Choice = ChooseSaveTarget(FileName, Mode);
    if (Choice.Error)
        return Fail(Choice.Error);
    FTarget = std::move(Choice.Target);
    return {};
}

TFileError TSaveFile::Write(const void* Data, std::size_t Size)
{
    if (FError)
        return FError;
    assert(FTarget);
    if (const TFileError Error = FTarget->Write(Data, Size))
        return Fail(Error);
    return {};
}

bool TSaveFile::CanWriteAt() const { return FTarget && !FError && FTarget->CanWriteAt(); }

TFileError TSaveFile::WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size)
{
    if (FError)
        return FError;
    assert(FTarget);
    if (const TFileError Error = FTarget->WriteAt(Offset, Data, Size))
        return Fail(Error);
    return {};
}

TFileError TSaveFile::Commit()
{
    if (FError)
        return FError;
    assert(FTarget);
    if (const TFileError Error = FTarget->Commit()) {
        Discard();
        // Discard leaves FError alone, so a later Write returns this error before it gets to the
        // missing target.
        return Fail(Error);
    }
    FTarget.reset();
    return {};
}

void TSaveFile::Discard() noexcept
{
    if (FTarget)
        FTarget->Discard();
    FTarget.reset();
}

TFileError TSaveFile::Fail(TFileError Error)
{
    FError = Error;
    return Error;
}

namespace {

// Throws for a failed step of a save as SaveFileBytes says.
void CheckSaveStep(const TFileError& Error, const std::string& FileName, TSaveMode Mode)
{
    if (!Error)
        return;
    // Tested before the operation, as the name may turn out to be taken only at Commit: EEXIST on
    // a Close step would otherwise end as EWriteError.
    if (Mode == TSaveMode::CreateOnly && Error.Errno == EEXIST)
        throw EFileExists();
    if (Error.Operation == TFileOperation::Replace)
        throw EUnsafeReplace();
    if (Error.Operation == TFileOperation::Create)
        throw EFCreateError(FileName);
    throw EWriteError();
}

}

void SaveFileBytes(const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode)
{
    SaveFileStreamed(
        FileName, Mode, [&](TStreamedFile& File) { File.Write(Bytes.data(), Bytes.size()); });
}

void SaveFileStreamed(
    const std::string& FileName, TSaveMode Mode, const std::function<void(TStreamedFile&)>& Produce)
{
    // The save's file, each write checked.
    class TChecked final : public TStreamedFile {
    public:
        TChecked(const std::string& Name, TSaveMode SaveMode)
            : FName(Name)
            , FMode(SaveMode)
        {
        }
        void Write(const void* Data, std::size_t Size) override
        {
            CheckSaveStep(Save.Write(Data, Size), FName, FMode);
        }
        bool CanWriteAt() const override { return Save.CanWriteAt(); }
        void WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size) override
        {
            CheckSaveStep(Save.WriteAt(Offset, Data, Size), FName, FMode);
        }

        TSaveFile Save;

    private:
        // A reference is enough, since File does not outlive the call that FileName was passed to.
        const std::string& FName;
        TSaveMode FMode;
    };
    TChecked File(FileName, Mode);
    CheckSaveStep(File.Save.Open(FileName, Mode), FileName, Mode);
    // An exception from here skips Commit, and the destructor of File.Save discards the save. If
    // Produce swallows a failed write, Commit still returns the stored error.
    Produce(File);
    CheckSaveStep(File.Save.Commit(), FileName, Mode);
}

}
