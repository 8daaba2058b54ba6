#include "files/SaveFile.h"

#include "base/Exceptions.h"

#include <cassert>
#include <cerrno>
#include <utility>

namespace platform {

TSaveFile::~TSaveFile() { Discard(); }

TFileError TSaveFile::Open(const std::string& FileName, TSaveMode Mode)
{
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

TFileError TSaveFile::Commit()
{
    if (FError)
        return FError;
    assert(FTarget);
    if (const TFileError Error = FTarget->Commit()) {
        Discard();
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
        FileName, Mode, [&](const TWriteBytes& Write) { Write(Bytes.data(), Bytes.size()); });
}

void SaveFileStreamed(const std::string& FileName, TSaveMode Mode,
    const std::function<void(const TWriteBytes&)>& Produce)
{
    TSaveFile File;
    CheckSaveStep(File.Open(FileName, Mode), FileName, Mode);
    Produce([&](const void* Data, std::size_t Size) {
        CheckSaveStep(File.Write(Data, Size), FileName, Mode);
    });
    CheckSaveStep(File.Commit(), FileName, Mode);
}

}
