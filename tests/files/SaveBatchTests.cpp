#include "files/SaveBatch.h"
#include "files/SaveFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Seen in FilesTests.cpp, where the wraps of fsync and rename are.
extern std::function<void(const char* From, const char* To)> OnRename;
extern int RenameFailsWith;

// The test program is linked with --wrap=syncfs: a test sees every flush of a file system, or
// makes it fail with SyncfsFailsWith.
std::function<void()> OnSyncfs;
int SyncfsFailsWith = 0;

extern "C" int __real_syncfs(int Descriptor);

extern "C" int __wrap_syncfs(int Descriptor)
{
    if (OnSyncfs)
        OnSyncfs();
    if (SyncfsFailsWith != 0) {
        errno = SyncfsFailsWith;
        return -1;
    }
    return __real_syncfs(Descriptor);
}

namespace {

using namespace platform;
using support::InChild;
using support::Names;
using support::ReadFile;
using support::WriteFile;

// Ten files that exist, replaced through a batch of groups of four, as the converter's
// workers replace their outputs; each file is an item of its own.
class TSaveBatchTest : public testing::Test {
protected:
    static constexpr int kFiles = 10;
    static constexpr std::size_t kGroup = 4;

    void SetUp() override
    {
        Folder = support::FreshFolder("save-batch");
        for (int Index = 0; Index < kFiles; ++Index)
            WriteFile(Target(Index), OldBytes(Index));
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string Target(int Index) const
    {
        return (Folder / ("out" + std::to_string(Index))).string();
    }
    static std::string OldBytes(int Index) { return "old " + std::to_string(Index); }
    // Longer than the old bytes, so that a cut or empty file shows.
    static std::string NewBytes(int Index)
    {
        return std::string(5000, 'n') + std::to_string(Index);
    }

    // Replaces every file through Batch; each item's outcome, by item, as
    // "item: ok", "item: target errno" when it failed late or "item: failed at once".
    std::string ReplaceAll(TSaveBatch& Batch)
    {
        // The batch's threads tell the items, in any order.
        std::mutex Lock;
        std::map<int, std::string> Outcomes;
        for (int Index = 0; Index < kFiles; ++Index) {
            std::string Failed;
            {
                const TSaveBatch::TJoin Join(Batch, static_cast<std::size_t>(Index));
                const std::string Bytes = NewBytes(Index);
                try {
                    SaveFileBytes(Target(Index),
                        { reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size() },
                        TSaveMode::Replace);
                } catch (const std::exception&) {
                    Failed = " failed at once";
                }
            }
            Batch.Finish(static_cast<std::size_t>(Index),
                [&, Index, Failed](const std::string& Output, TFileError Error) {
                    const std::lock_guard Guard(Lock);
                    std::string& Told = Outcomes[Index];
                    Told += std::to_string(Index) + ":" + Failed;
                    if (Error)
                        Told += " " + fs::path(Output).filename().string() + " "
                            + std::to_string(Error.Errno);
                    else if (Failed.empty())
                        Told += " ok";
                    Told += ";";
                });
        }
        Batch.Settle();
        std::string Told;
        for (const auto& [Index, Outcome] : Outcomes)
            Told += Outcome;
        return Told;
    }

    // Which files hold their new bytes ("n"), their old ones ("o") or anything else ("?"), and
    // the names in the folder beyond the targets.
    std::string State() const
    {
        std::string Shown;
        for (int Index = 0; Index < kFiles; ++Index) {
            const std::string Bytes = ReadFile(Target(Index));
            Shown += Bytes == NewBytes(Index) ? 'n' : Bytes == OldBytes(Index) ? 'o' : '?';
        }
        for (const std::string& Name : Names(Folder))
            if (Name.rfind("out", 0) != 0)
                Shown += " " + Name;
        return Shown;
    }

    fs::path Folder;
};

// A kill at any stage of a group leaves each file old or new and no temporary name: the
// files of a group are renamed only after its flush, all together, and only those. The first
// group is the first four files; the later ones grow while a thread is busy, so there the
// files that are new are only known to come first, with one thread putting groups in place.
TEST_F(TSaveBatchTest, KillAtEachStageLeavesEachFileOldOrNewAndNoTemporaryName)
{
    struct TCase {
        const char* Name;
        TBatchStage Stage;
        // The stage seen so often (counted from 1) kills the process.
        int Seen;
        // What the files hold after the kill, with one thread putting groups in place.
        const char* Expected;
    };
    const TCase Cases[] = {
        { "written", TBatchStage::Written, 1, "o{10}" },
        { "flushed", TBatchStage::Flushed, 1, "o{10}" },
        { "renamed", TBatchStage::Renamed, 1, "n{4}o{6}" },
        { "second flushed", TBatchStage::Flushed, 2, "n{4}o{6}" },
        { "second renamed", TBatchStage::Renamed, 2, "n{8,}o*" },
    };
    for (const unsigned Committers : { 1u, 2u }) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + ", threads " + std::to_string(Committers));
            for (int Index = 0; Index < kFiles; ++Index)
                WriteFile(Target(Index), OldBytes(Index));
            const std::string Result = InChild([&] {
                TSaveBatch Batch(kGroup, Committers);
                std::atomic<int> Seen { 0 };
                Batch.OnStage = [&](TBatchStage Stage) {
                    if (Stage == Case.Stage && ++Seen == Case.Seen)
                        ::kill(::getpid(), SIGKILL);
                };
                return ReplaceAll(Batch);
            });
            EXPECT_EQ(Result, "killed by signal " + std::to_string(SIGKILL));
            // Nothing but the files, each old or new.
            const std::string After = State();
            EXPECT_TRUE(
                std::regex_match(After, std::regex(Committers == 1 ? Case.Expected : "[no]{10}")))
                << After;
        }
    }
}

// A kill while the files of a group are being renamed (the process apart does them) still
// leaves no temporary name, and each file old or new.
TEST_F(TSaveBatchTest, KillAmidTheRenamesOfAGroupLeavesNoTemporaryName)
{
    const std::string Result = InChild([&] {
        TSaveBatch Batch(kGroup, 1);
        int Renames = 0;
        const pid_t Parent = ::getpid();
        // Runs in the process apart, which shares this one's memory; the second rename of
        // the first group kills the batch's process, not the one renaming.
        OnRename = [&](const char*, const char*) {
            if (++Renames == 2)
                ::kill(Parent, SIGKILL);
        };
        return ReplaceAll(Batch);
    });
    OnRename = nullptr;
    EXPECT_EQ(Result, "killed by signal " + std::to_string(SIGKILL));
    // Given a moment, the process apart has finished its group.
    for (int Wait = 0; Wait < 100 && State() != "nnnnoooooo"; ++Wait)
        ::usleep(10000);
    EXPECT_EQ(State(), "nnnnoooooo");
}

// The file system is flushed once for each group, and no file of a group is renamed before
// that flush.
TEST_F(TSaveBatchTest, EachGroupIsFlushedBeforeAnyOfItsFilesIsRenamed)
{
    const std::string Result = InChild([&] {
        // The renames run in a process apart: they are told through a pipe.
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            return std::string("no pipe");
        auto Tell = [&](const std::string& What) {
            [[maybe_unused]] const auto Written = ::write(Pipe[1], What.data(), What.size());
        };
        OnSyncfs = [&] { Tell("F"); };
        OnRename = [&](const char*, const char* To) {
            const std::string Name = fs::path(To).filename().string();
            Tell(Name.substr(3));
        };
        TSaveBatch Batch(kGroup, 1);
        const std::string Told = ReplaceAll(Batch);
        OnSyncfs = nullptr;
        OnRename = nullptr;
        ::close(Pipe[1]);
        return support::detail::ReadToEnd(Pipe[0]) + " | " + Told;
    });
    // The first group is the first four files; the others may be larger. Each file is
    // renamed once, after a flush.
    std::smatch Parts;
    ASSERT_TRUE(std::regex_match(Result, Parts, std::regex("(F0123(F[0-9]+)+) \\| (.*)")))
        << Result;
    std::string Renamed = Parts[1].str();
    Renamed.erase(std::remove(Renamed.begin(), Renamed.end(), 'F'), Renamed.end());
    EXPECT_EQ(Renamed, "0123456789");
    EXPECT_EQ(Parts[3].str(), "0: ok;1: ok;2: ok;3: ok;4: ok;5: ok;6: ok;7: ok;8: ok;9: ok;");
    EXPECT_EQ(State(), "nnnnnnnnnn");
}

// A flush that fails (a full disk on a file system that allocates late, an I/O error) fails
// every file of its group, each told once, and keeps their old files; the other groups go on.
TEST_F(TSaveBatchTest, FailedFlushKeepsTheOldFilesOfItsGroupAndTellsEachOnce)
{
    const std::string Result = InChild([&] {
        int Flushes = 0;
        OnSyncfs = [&] { SyncfsFailsWith = ++Flushes == 2 ? ENOSPC : 0; };
        TSaveBatch Batch(kGroup, 1);
        const std::string Told = ReplaceAll(Batch);
        OnSyncfs = nullptr;
        SyncfsFailsWith = 0;
        return Told;
    });
    // The second group starts at the fifth file; it fails whole, the rest are new.
    std::smatch Parts;
    const std::string NoSpace = std::to_string(ENOSPC);
    ASSERT_TRUE(std::regex_match(Result, Parts,
        std::regex(
            "0: ok;1: ok;2: ok;3: ok;((?:[4-9]: out[4-9] " + NoSpace + ";)+)((?:[5-9]: ok;)*)")))
        << Result;
    const auto Failed = static_cast<std::size_t>(std::count(Parts[1].first, Parts[1].second, ';'));
    for (std::size_t Item = 4; Item < 4 + Failed; ++Item)
        EXPECT_NE(Parts[1].str().find(std::to_string(Item) + ": out" + std::to_string(Item) + " "),
            std::string::npos)
            << Item;
    EXPECT_EQ(State(), "nnnn" + std::string(Failed, 'o') + std::string(6 - Failed, 'n'));
}

// A rename that fails late, after the save was committed, is told once for its item, with
// the file's name, and leaves the old file and no temporary name.
TEST_F(TSaveBatchTest, LateRenameFailureIsToldOnceAndKeepsTheOldFile)
{
    const std::string Result = InChild([&] {
        RenameFailsWith = EIO;
        TSaveBatch Batch(kGroup);
        const std::string Told = ReplaceAll(Batch);
        RenameFailsWith = 0;
        return Told;
    });
    std::string Expected;
    for (int Index = 0; Index < kFiles; ++Index)
        Expected += std::to_string(Index) + ": out" + std::to_string(Index) + " "
            + std::to_string(EIO) + ";";
    EXPECT_EQ(Result, Expected);
    EXPECT_EQ(State(), "oooooooooo");
}

// A full disk while the files are written (here the limit on a file's size, which fails a
// write as a full disk does) fails each save at once, as without a batch: nothing is held,
// nothing is told late, and the old files stay.
TEST_F(TSaveBatchTest, FullDiskWhileWritingFailsEachSaveAtOnceAndKeepsTheOldFiles)
{
    const std::string Result = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit { 1024, 1024 };
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0)
            return std::string("no limit");
        TSaveBatch Batch(kGroup);
        return ReplaceAll(Batch);
    });
    std::string Expected;
    for (int Index = 0; Index < kFiles; ++Index)
        Expected += std::to_string(Index) + ": failed at once;";
    EXPECT_EQ(Result, Expected);
    EXPECT_EQ(State(), "oooooooooo");
}

}
