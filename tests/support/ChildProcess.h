#pragma once

#include <cerrno>
#include <climits>
#include <exception>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Tests whose case needs the permission bits to apply, which they do not to root: the test
// command runs as root in CI, so such a case runs in a child process that becomes an ordinary
// user there.
namespace support {

// The user a test becomes where the permission bits must apply.
inline constexpr uid_t kNobody = 65534;

// Becomes a user to whom the permission bits apply, without root's groups; for root that is
// another user. False when that fails.
inline bool BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Whether this process passes by the permission bits of files, as root ordinarily does.
inline bool OverridesPermissions()
{
    __user_cap_header_struct Header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &Header, Data) != 0)
        return ::geteuid() == 0;
    return (Data[0].effective & (1u << CAP_DAC_OVERRIDE)) != 0;
}

// Gives up every privilege of root for good, also across exec, while staying user 0: the
// permission bits then apply as to any owner, and files the tests made stay reachable wherever
// they lie (a build under /root included). False when that fails.
inline bool DropPrivileges()
{
    if (!OverridesPermissions())
        return true;
    // The bounding set decides what a program run as root gets at exec; the numbers beyond the
    // system's last capability are refused with EINVAL.
    for (int Capability = 0; Capability < 64; ++Capability)
        if (::prctl(PR_CAPBSET_DROP, Capability, 0, 0, 0) != 0 && errno != EINVAL)
            return false;
    __user_cap_header_struct Header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] {};
    return ::syscall(SYS_capset, &Header, Data) == 0;
}

namespace detail {

// Everything the other end of Pipe writes until it closes it.
inline std::string ReadToEnd(int Pipe)
{
    std::string Result;
    char Chunk[4096];
    for (ssize_t Done; (Done = ::read(Pipe, Chunk, sizeof Chunk)) > 0;)
        Result.append(Chunk, static_cast<std::size_t>(Done));
    return Result;
}

}

// Runs Action in a forked child process and gives what it returned; a child that does not
// finish within TimeoutSeconds (one that blocks) is killed, and the result says so. The child
// shares no state with the test afterwards, so it must not run the window system.
inline std::string InChild(const std::function<std::string()>& Action, unsigned TimeoutSeconds = 20)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return "no pipe";
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        ::alarm(TimeoutSeconds);
        std::string Result;
        try {
            Result = Action();
        } catch (const std::exception& Error) {
            Result = std::string("exception: ") + Error.what();
        }
        const char* Data = Result.data();
        std::size_t Left = Result.size();
        while (Left > 0) {
            const ssize_t Done = ::write(Pipe[1], Data, Left);
            if (Done <= 0)
                break;
            Data += Done;
            Left -= static_cast<std::size_t>(Done);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Result = detail::ReadToEnd(Pipe[0]);
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (WIFSIGNALED(Status))
        return "killed by signal " + std::to_string(WTERMSIG(Status));
    return Result;
}

// How a test ran in a process of its own.
struct TTestRun {
    int ExitCode = -1;
    // What the test program wrote to its standard output and error.
    std::string Output;
    // The test ran and passed: the child's report counts exactly one passed test.
    bool Passed() const
    {
        return ExitCode == 0 && Output.find("[  PASSED  ] 1 test.") != std::string::npos;
    }
};

// For root (or any process that passes by the permission bits): runs the current test again, alone,
// in a new run of this test program without root's privileges, and gives how it went; within
// TimeoutSeconds, or it is killed. For anyone else nothing: the test runs here. A new program, not
// a forked copy, so that a test of the window system starts its own.
inline std::optional<TTestRun> RerunWithoutPrivileges(unsigned TimeoutSeconds = 120)
{
    if (!OverridesPermissions())
        return std::nullopt;
    TTestRun Run;
    // Everything the child needs is made before the fork: after it, only system calls.
    char Program[PATH_MAX];
    const ssize_t Length = ::readlink("/proc/self/exe", Program, sizeof Program - 1);
    if (Length <= 0) {
        Run.Output = "the test program is not known";
        return Run;
    }
    Program[Length] = '\0';
    const testing::TestInfo* Test = testing::UnitTest::GetInstance()->current_test_info();
    std::string Filter
        = std::string("--gtest_filter=") + Test->test_suite_name() + "." + Test->name();
    std::vector<char*> Argv { Program, Filter.data(), nullptr };
    int Pipe[2];
    if (::pipe(Pipe) != 0) {
        Run.Output = "no pipe";
        return Run;
    }
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::dup2(Pipe[1], STDOUT_FILENO);
        ::dup2(Pipe[1], STDERR_FILENO);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        // The alarm outlives the exec.
        ::alarm(TimeoutSeconds);
        if (DropPrivileges())
            ::execv(Program, Argv.data());
        ::_exit(127);
    }
    ::close(Pipe[1]);
    Run.Output = detail::ReadToEnd(Pipe[0]);
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (WIFEXITED(Status))
        Run.ExitCode = WEXITSTATUS(Status);
    else
        Run.Output += "\nkilled by signal " + std::to_string(WTERMSIG(Status));
    return Run;
}

}
