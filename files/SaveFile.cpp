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

void SaveFileBytes(const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode)
{
    TSaveFile File;
    auto Check = [&](const TFileError& Error) {
        if (!Error)
            return;
        if (Mode == TSaveMode::CreateOnly && Error.Errno == EEXIST)
            throw EFileExists();
        if (Error.Operation == TFileOperation::Replace)
            throw EUnsafeReplace();
        if (Error.Operation == TFileOperation::Create)
            throw EFCreateError(FileName);
        throw EWriteError();
    };
    Check(File.Open(FileName, Mode));
    Check(File.Write(Bytes.data(), Bytes.size()));
    Check(File.Commit());
}

}
