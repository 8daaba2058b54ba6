#include "files/Files.h"
#include "tests/cli/RunProgram.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The converter stopped from outside, or kept from writing: a kill, an interrupt, a folder it
// may not write on a full disk. Whatever happens, an output is the old file or the whole new one.
namespace {

namespace fs = std::filesystem;
using namespace support;

// A picture of up to 10000 colours, so that its XPM file takes a while to make and to write.
std::string ColourfulBmp(int Width, int Height)
{
    return Bmp24(Width, Height, MakePixels(Width, Height, [](int X, int Y) {
        return std::uint32_t(X % 100) * 0x020301 + std::uint32_t(Y % 100) * 0x010102;
    }));
}

// Starts bitloom with Args in Folder, its output going nowhere.
pid_t Start(const fs::path& Folder, std::vector<std::string> Args)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    for (int Handle : { 0, 1, 2 })
        posix_spawn_file_actions_addopen(&Actions, Handle, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
    auto Argv = ArgumentVector(BITLOOM_CLI, Args);
    pid_t Child = 0;
    const int Error = posix_spawn(&Child, BITLOOM_CLI, &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    EXPECT_EQ(Error, 0);
    return Error == 0 ? Child : -1;
}

class InterruptionTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = FreshFolder("bitloom-interrupt"); }
    void TearDown() override
    {
        if (fs::exists(Folder / "locked"))
            fs::permissions(Folder / "locked", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Folder);
    }

    fs::path Folder;
};

TEST_F(InterruptionTest, KilledForceSavesLeaveTheOldOrTheWholeFileAndNothingElse)
{
    if (!platform::TFileHandle(::open(Folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600))
             .IsOpen())
        GTEST_SKIP() << "the file system of " << Folder << " has no files without a name";
    WriteFile(Folder / "picture.bmp", ColourfulBmp(400, 300));
    const std::string Old(16000, 'o');
    const std::vector<std::string> Args { "--force", "-q", "-o", "picture.xpm", "picture.bmp" };
    // The whole output, and how long a run takes from start to end.
    WriteFile(Folder / "picture.xpm", Old);
    std::vector<double> Runs;
    for (int Run = 0; Run < 3; ++Run) {
        const auto Begin = std::chrono::steady_clock::now();
        ASSERT_EQ(WaitFor(Start(Folder, Args)), 0);
        Runs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Begin)
                .count());
    }
    std::sort(Runs.begin(), Runs.end());
    const std::string Whole = ReadFile(Folder / "picture.xpm");
    ASSERT_GT(Whole.size(), Old.size());

    // The converter's own helper processes that outlive it come to this process, which waits
    // for them as for the converter itself.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::mt19937 Random(20261225);
    std::uniform_int_distribution<int> Delay(0, static_cast<int>(Runs[1] * 1.2));
    int Olds = 0, Wholes = 0;
    for (int Kill = 0; Kill < 200; ++Kill) {
        WriteFile(Folder / "picture.xpm", Old);
        const int Microseconds = Delay(Random);
        const pid_t Child = Start(Folder, Args);
        ASSERT_GT(Child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(Microseconds));
        ::kill(Child, SIGKILL);
        WaitFor(Child);
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) { }
        const std::string Output = ReadFile(Folder / "picture.xpm");
        ASSERT_TRUE(Output == Old || Output == Whole)
            << "killed after " << Microseconds << " us: " << Output.size() << " bytes";
        ++(Output == Old ? Olds : Wholes);
        ASSERT_EQ(Names(Folder), (std::vector<std::string> { "picture.bmp", "picture.xpm" }))
            << "killed after " << Microseconds << " us";
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // The kills fell before the output was put in place and after.
    EXPECT_GT(Olds, 0);
    EXPECT_GT(Wholes, 0);
}

TEST_F(InterruptionTest, ForceInAFolderThatCannotBeWrittenOnAFullDiskKeepsTheOldFile)
{
    WriteFile(Folder / "picture.bmp", ColourfulBmp(200, 100));
    fs::create_directory(Folder / "locked");
    std::string Old;
    for (int Index = 0; Index < 16000; ++Index)
        Old.push_back(static_cast<char>('a' + Index % 23));
    WriteFile(Folder / "locked/old.xpm", Old);
    fs::permissions(Folder / "locked/old.xpm", fs::perms(0666));
    fs::permissions(Folder / "locked", fs::perms(0555));
    // Without root's privileges, on a disk that takes 8 KiB more of any file.
    const fs::path Err = Folder / "stderr";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::chdir(Folder.c_str());
        const int Handle = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(Handle, STDERR_FILENO);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit { 8192, 8192 };
        ::setrlimit(RLIMIT_FSIZE, &Limit);
        if (DropPrivileges())
            ::execl(BITLOOM_CLI, BITLOOM_CLI, "--force", "-o", "locked/old.xpm", "picture.bmp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_EQ(WaitFor(Child), 1);
    EXPECT_NE(ReadFile(Err).find("locked/old.xpm: cannot replace locked/old.xpm safely: its "
                                 "folder cannot be written\n"),
        std::string::npos)
        << ReadFile(Err);
    EXPECT_EQ(ReadFile(Folder / "locked/old.xpm"), Old);
    EXPECT_EQ(Names(Folder / "locked"), std::vector<std::string> { "old.xpm" });
}

TEST_F(InterruptionTest, InterruptFinishesTheFilesUnderWayAndExitsWith130AndItsSummary)
{
    constexpr int kInputs = 2000;
    fs::create_directory(Folder / "in");
    WriteFile(Folder / "in/0.bmp", ColourfulBmp(64, 64));
    std::vector<std::string> Args { "-j", "1", "-d", "out" };
    for (int Index = 0; Index < kInputs; ++Index) {
        const std::string Name = "in/" + std::to_string(Index) + ".bmp";
        if (Index > 0)
            fs::create_hard_link(Folder / "in/0.bmp", Folder / Name);
        Args.push_back(Name);
    }
    fs::create_directory(Folder / "out");
    const fs::path Err = Folder / "stderr";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
    auto Argv = ArgumentVector(BITLOOM_CLI, Args);
    pid_t Child = 0;
    ASSERT_EQ(posix_spawn(&Child, BITLOOM_CLI, &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    // Once the first output is there, as a person presses Ctrl-C.
    for (int Poll = 0; Poll < 10000 && !fs::exists(Folder / "out/0.xpm"); ++Poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(Child, SIGINT);
    EXPECT_EQ(WaitFor(Child), 130);

    const std::string Told = ReadFile(Err);
    std::smatch Summary;
    ASSERT_TRUE(std::regex_search(Told, Summary,
        std::regex(R"(bitloom: (\d+) converted, 0 failed, (\d+) not tried: interrupted\n$)")))
        << Told;
    const int Converted = std::stoi(Summary[1]);
    const int NotTried = std::stoi(Summary[2]);
    EXPECT_GT(Converted, 0);
    EXPECT_GT(NotTried, 0);
    EXPECT_EQ(Converted + NotTried, kInputs);
    // Every output told is there and whole, and nothing else: all but the declaration, which
    // is named after the file, is the same.
    const std::vector<std::string> Outputs = Names(Folder / "out");
    EXPECT_EQ(Outputs.size(), std::size_t(Converted));
    const std::string Whole = ReadFile(Folder / "out/0.xpm");
    const std::string Tail = Whole.substr(Whole.find("\"64 64 "));
    for (const std::string& Name : Outputs) {
        ASSERT_TRUE(std::regex_match(Name, std::regex(R"(\d+\.xpm)"))) << Name;
        const std::string Output = ReadFile(Folder / "out" / Name);
        ASSERT_TRUE(Output.size() > Tail.size()
            && Output.compare(Output.size() - Tail.size(), Tail.size(), Tail) == 0)
            << Name;
    }
}

}
