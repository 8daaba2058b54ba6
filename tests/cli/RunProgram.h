#pragma once

#include "tests/support/AddressSpace.h"
#include "tests/support/FileContents.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the real bitloom executable the way a shell would.
namespace support {

struct TRunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline int WaitFor(pid_t Child)
{
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

inline std::vector<char*> ArgumentVector(const std::string& Program, std::vector<std::string>& Args)
{
    Args.insert(Args.begin(), Program);
    std::vector<char*> Vector;
    for (std::string& Arg : Args)
        Vector.push_back(Arg.data());
    Vector.push_back(nullptr);
    return Vector;
}

// What a run is given beyond its arguments: standard input through a pipe (else it is empty),
// and a limit on the address space of the program (0: none).
struct TRunInput {
    std::optional<std::string> Stdin;
    rlim_t AddressSpace = 0;
};

// Runs Program with Args in the folder Directory; standard output and standard error are
// collected through files.
inline TRunResult RunProgram(const std::string& Program, std::vector<std::string> Args,
    const std::filesystem::path& Directory, const TRunInput& Input = {})
{
    const std::filesystem::path OutFile = Directory / ".run-stdout";
    const std::filesystem::path ErrFile = Directory / ".run-stderr";
    int Pipe[2] = { -1, -1 };
    if (Input.Stdin && ::pipe2(Pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    auto Argv = ArgumentVector(Program, Args);
    TRunResult Result;
    // A child of its own between fork and exec can take a limit and its files, with calls
    // that are safe there only.
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int In = Input.Stdin ? Pipe[0] : ::open("/dev/null", O_RDONLY);
        const int Out = ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int Err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (In < 0 || Out < 0 || Err < 0 || ::dup2(In, 0) < 0 || ::dup2(Out, 1) < 0
            || ::dup2(Err, 2) < 0 || ::chdir(Directory.c_str()) != 0)
            ::_exit(127);
        if (Input.AddressSpace > 0) {
            const rlimit Limit { Input.AddressSpace, Input.AddressSpace };
            if (::setrlimit(RLIMIT_AS, &Limit) != 0)
                ::_exit(127);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(Program.c_str(), Argv.data(), environ);
        ::_exit(127);
    }
    EXPECT_GT(Child, 0) << "cannot start " << Program;
    if (Input.Stdin) {
        ::close(Pipe[0]);
        // A program that stops reading must not end the tests.
        ::signal(SIGPIPE, SIG_IGN);
        // The program may stop reading early; what it did not take is no error here.
        std::thread Feeder([&Input, Writer = Pipe[1]] {
            const std::string& Bytes = *Input.Stdin;
            for (std::size_t Done = 0; Done < Bytes.size();) {
                const ssize_t Count = ::write(Writer, Bytes.data() + Done, Bytes.size() - Done);
                if (Count <= 0 && errno != EINTR)
                    break;
                Done += Count > 0 ? static_cast<std::size_t>(Count) : 0;
            }
            ::close(Writer);
        });
        if (Child > 0)
            Result.ExitCode = WaitFor(Child);
        Feeder.join();
    } else if (Child > 0) {
        Result.ExitCode = WaitFor(Child);
    }
    if (Child <= 0)
        return Result;
    Result.Out = ReadFile(OutFile);
    Result.Err = ReadFile(ErrFile);
    std::filesystem::remove(OutFile);
    std::filesystem::remove(ErrFile);
    return Result;
}

// Runs Program with its standard error on a terminal (a pseudo-terminal whose other side this
// process reads) and gives what the terminal received.
inline TRunResult RunOnTerminal(const std::string& Program, std::vector<std::string> Args,
    const std::filesystem::path& Directory)
{
    int Master = -1, Slave = -1;
    TRunResult Result;
    winsize Size {};
    Size.ws_col = 100;
    Size.ws_row = 24;
    if (openpty(&Master, &Slave, nullptr, nullptr, &Size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return Result;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Slave, 2);
    posix_spawn_file_actions_addclose(&Actions, Master);
    posix_spawn_file_actions_addchdir_np(&Actions, Directory.c_str());
    auto Argv = ArgumentVector(Program, Args);
    pid_t Child = 0;
    const int Error = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Slave);
    EXPECT_EQ(Error, 0) << "cannot start " << Program;
    if (Error == 0) {
        // The terminal's side ends with an error once the program has closed its side.
        char Buffer[4096];
        for (ssize_t Count;
             (Count = read(Master, Buffer, sizeof Buffer)) > 0 || (Count < 0 && errno == EINTR);)
            if (Count > 0)
                Result.Err.append(Buffer, static_cast<std::size_t>(Count));
        Result.ExitCode = WaitFor(Child);
    }
    close(Master);
    return Result;
}

}
