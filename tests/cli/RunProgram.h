#pragma once

#include "tests/support/FileContents.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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

// Runs Program with Args in the folder Directory; standard output and standard error are
// collected through files, standard input is empty.
inline TRunResult RunProgram(const std::string& Program, std::vector<std::string> Args,
    const std::filesystem::path& Directory)
{
    const std::filesystem::path OutFile = Directory / ".run-stdout";
    const std::filesystem::path ErrFile = Directory / ".run-stderr";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(
        &Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&Actions, Directory.c_str());
    auto Argv = ArgumentVector(Program, Args);
    pid_t Child = 0;
    TRunResult Result;
    const int Error = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    EXPECT_EQ(Error, 0) << "cannot start " << Program;
    if (Error != 0)
        return Result;
    Result.ExitCode = WaitFor(Child);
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
