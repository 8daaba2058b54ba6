#include "cli/Batch.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "cli/Thumbnail.h"

#include <atomic>
#include <csignal>
#include <new>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::atomic<bool> Interrupted { false };

// The first SIGINT or SIGTERM lets the files under way finish, so that no temporary file is
// left behind; a second one ends the program at once.
void OnInterrupt(int) { Interrupted.store(true); }

void CatchInterrupts()
{
    struct sigaction Action { };
    Action.sa_handler = OnInterrupt;
    Action.sa_flags = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

void WriteAll(int Handle, std::string_view Text)
{
    while (!Text.empty()) {
        const ssize_t Count = ::write(Handle, Text.data(), Text.size());
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0)
            return;
        Text.remove_prefix(static_cast<std::size_t>(Count));
    }
}

int TerminalColumns()
{
    winsize Size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

int Run(int Argc, char** Argv)
{
    cli::TParsedOptions Parsed = cli::ParseOptions(Argc, Argv);
    WriteAll(STDOUT_FILENO, Parsed.Out);
    WriteAll(STDERR_FILENO, Parsed.Err);
    if (!Parsed.Options)
        return Parsed.ExitCode;
    const cli::TOptions& Options = *Parsed.Options;

    auto ToStandardError = [](std::string_view Text) { WriteAll(STDERR_FILENO, Text); };
    if (Options.Thumbnail) {
        // A file manager reads the exit status; only a failure is worth a line.
        cli::TReport Report(ToStandardError, true, false, 80);
        return cli::RunThumbnail(Options, Report);
    }
    CatchInterrupts();
    const bool Terminal = ::isatty(STDERR_FILENO) == 1;
    cli::TReport Report(ToStandardError, Options.Quiet, Terminal, Terminal ? TerminalColumns() : 80,
        Options.DryRun);
    return cli::RunBatch(Options, Report, Interrupted);
}

}

int main(int Argc, char** Argv)
{
    // Each input's own lack of memory fails only that input; this is the run's, when even the
    // list of inputs cannot be made.
    try {
        return Run(Argc, Argv);
    } catch (const std::bad_alloc&) {
        WriteAll(STDERR_FILENO, "bitloom: Out of memory\n");
        return cli::kExitFailed;
    }
}
