#include "files/LinkAndRename.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// What the process that links and renames files is given, and what it gives back.
struct TLinkJob {
    TLinkStep* Steps;
    std::size_t Count;
};

// Links each step's source under its temporary name and renames that over its target,
// unlinking it again when the rename fails. Only system calls: it may run in a process that
// shares this one's memory, on a stack of its own.
[[gnu::no_sanitize_address]] int RunLinkJob(void* Argument)
{
    auto* Job = static_cast<TLinkJob*>(Argument);
    for (std::size_t Index = 0; Index < Job->Count; ++Index) {
        TLinkStep& Step = Job->Steps[Index];
        if (::linkat(AT_FDCWD, Step.Source, AT_FDCWD, Step.Temporary, AT_SYMLINK_FOLLOW) != 0) {
            Step.Error = errno;
            continue;
        }
        Step.Error = ::rename(Step.Temporary, Step.Target) == 0 ? 0 : errno;
        if (Step.Error != 0)
            ::unlink(Step.Temporary);
    }
    return 0;
}

// The job in a process of its own, which leaves this process's group first.
[[gnu::no_sanitize_address]] int RunLinkJobApart(void* Argument)
{
    ::setpgid(0, 0);
    return RunLinkJob(Argument);
}

}

void LinkAndRenameAll(std::span<TLinkStep> Steps)
{
    TLinkJob Job { Steps.data(), Steps.size() };
    alignas(16) char Stack[16 * 1024];
    const pid_t Child
        = ::clone(RunLinkJobApart, Stack + sizeof Stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &Job);
    if (Child < 0) {
        RunLinkJob(&Job);
        return;
    }
    int Status = 0;
    int Error = 0;
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR) {
            Error = errno;
            break;
        }
    if (Error == 0 && !WIFEXITED(Status))
        Error = EINTR;
    if (Error != 0)
        for (TLinkStep& Step : Steps)
            Step.Error = Error;
}

int LinkAndRename(const char* Source, const char* Temporary, const char* Target)
{
    TLinkStep Step { Source, Temporary, Target, 0 };
    LinkAndRenameAll({ &Step, 1 });
    return Step.Error;
}

int RenameNoReplace(const std::string& From, const std::string& To)
{
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without that kind of rename: a second name fails just as well on an
    // existing file.
    if (::link(From.c_str(), To.c_str()) != 0)
        return errno;
    ::unlink(From.c_str());
    return 0;
}

}
