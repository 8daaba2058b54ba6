/*
 * Runs the built program as a child process and checks what a shell would see: exit code, standard
 * output and standard error. RunProgram prepares the environment and redirections, waits for the
 * child and returns a TRun, which the tests compare with tables of command lines. Between them the
 * tests expect code 0 for help and version, 1 when the output cannot be written or no display can
 * be opened, and 2 for a command line that is refused.
 */
#include "tests/support/FileContents.h"
#include "version/Version.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// ExitCode stays -1 when the program could not be started, which no test expects, so a failed
// start shows up as a wrong code.
struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

using support::ReadFile;

// Runs the built program with Arguments as a person would from a shell, with no display at all
// and, unless Platform names one, a window system that does not exist (an empty Platform sets
// none, as a desktop session does); standard output goes to OutFile when given. Extra adds
// variables to the environment.
TRun RunProgram(const std::vector<std::string>& Arguments, const std::string& Platform = "none",
    const fs::path& OutFile = {}, const std::vector<std::string>& Extra = {})
{
    // The process id keeps test processes that run side by side out of each other's files. Runs
    // within one process share the name, so each run removes the folder at its end.
    const fs::path Folder = fs::temp_directory_path() / ("bitloom-run-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    const fs::path Out = OutFile.empty() ? Folder / "out" : OutFile;
    const fs::path Err = Folder / "err";

    std::vector<std::string> Environment;
    // The tester's own display settings are dropped, so that the result does not depend on the
    // desktop the tests run from.
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string Variable = *Entry;
        if (!Variable.starts_with("DISPLAY=") && !Variable.starts_with("WAYLAND_DISPLAY=")
            && !Variable.starts_with("QT_QPA_PLATFORM="))
            Environment.push_back(Variable);
    }
    if (!Platform.empty())
        Environment.push_back("QT_QPA_PLATFORM=" + Platform);
    // Added after the filtering, so a DISPLAY given in Extra reaches the program and is the only
    // one there.
    Environment.insert(Environment.end(), Extra.begin(), Extra.end());
    // The pointers lead into the strings of Environment, so they are taken only once it is
    // complete; adding to it later could move the strings. Words and Argv below follow the same
    // order. Both pointer lists must end with a null.
    std::vector<char*> Envp;
    for (auto& Variable : Environment)
        Envp.push_back(Variable.data());
    Envp.push_back(nullptr);
    std::vector<std::string> Words { BITLOOM_PROGRAM };
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv;
    for (auto& Word : Words)
        Argv.push_back(Word.data());
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t Child = 0;
    TRun Run;
    if (posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data()) == 0) {
        int Status = 0;
        waitpid(Child, &Status, 0);
        // A child ended by a signal is reported as shells do it: signal 11 gives 139, which cannot
        // be mistaken for the codes 0, 1 and 2 that the tests expect.
        Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    posix_spawn_file_actions_destroy(&Actions);
    // A given OutFile may be a device such as /dev/full, so it is not read back and Out stays
    // empty.
    if (OutFile.empty())
        Run.Out = ReadFile(Out);
    Run.Err = ReadFile(Err);
    fs::remove_all(Folder);
    return Run;
}

// The whole output of --version, line end included. As a prefix it also rules out anything printed
// before it.
const std::string kVersionLine = "Bitloom " + std::string(bitloom::Version()) + "\n";

TEST(ProgramTest, HelpAndVersionAnswerWithoutAnyWindowSystem)
{
    struct TCase {
        std::vector<std::string> Arguments;
        std::string Starts;
    };
    const std::vector<TCase> Cases {
        { { "--help" }, "Usage: Bitloom [OPTION]... [FILE]\n" },
        { { "-h" }, "Usage: Bitloom [OPTION]... [FILE]\n" },
        { { "--version" }, kVersionLine },
        // The window system's options may stand before them; they win over a file.
        { { "-platform", "offscreen", "--version" }, kVersionLine },
        { { "picture.bmp", "--help" }, "Usage: Bitloom" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments.front());
        const TRun Run = RunProgram(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_TRUE(Run.Out.starts_with(Case.Starts)) << Run.Out;
        EXPECT_EQ(Run.Err, "");
    }
    // The loop compares only beginnings; here the version line must be the entire output.
    EXPECT_EQ(RunProgram({ "--version" }).Out, kVersionLine);
    EXPECT_NE(RunProgram({ "--help" }).Out.find("--version"), std::string::npos);
}

TEST(ProgramTest, AnAnswerThatCannotBeWrittenFails)
{
    // Every write to /dev/full fails as if the disk were full, so the program must notice that its
    // answer was lost and not report success.
    EXPECT_EQ(RunProgram({ "--version" }, "none", "/dev/full").ExitCode, 1);
}

TEST(ProgramTest, CommandLinesThatCannotBeFollowedAreRefusedBeforeAnyWindow)
{
    struct TCase {
        std::vector<std::string> Arguments;
        // The first line of the error only; the hint about --help that follows is the same in each
        // case and is added in the comparison.
        std::string Error;
    };
    const std::vector<TCase> Cases {
        { { "--frobnicate" }, "Bitloom: unrecognised option '--frobnicate'\n" },
        // The window system takes its own options; what it leaves is ours.
        { { "-style", "fusion", "-x" }, "Bitloom: unrecognised option '-x'\n" },
        { { "--display=:0", "-reverse", "a.bmp", "--bogus" },
            "Bitloom: unrecognised option '--bogus'\n" },
        { { "a.bmp", "b.xpm" }, "Bitloom: only one file can be opened\n" },
        { { "" }, "Bitloom: the file name is empty\n" },
    };
    // Without any window system as well as with one.
    for (const char* Platform : { "none", "offscreen" }) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.Error + Platform);
            const TRun Run = RunProgram(Case.Arguments, Platform);
            // Code 2 sets a wrong command line apart from the 1 of a missing display. Under "none"
            // it also shows that the arguments are judged before a window system is needed.
            EXPECT_EQ(Run.ExitCode, 2);
            EXPECT_EQ(Run.Err, Case.Error + "Try 'Bitloom --help' for more information.\n");
            EXPECT_EQ(Run.Out, "");
        }
    }
}

TEST(ProgramTest, WithoutADisplayTheWindowSaysSoAndExitsOne)
{
    struct TCase {
        // Empty leaves QT_QPA_PLATFORM unset, so the program has to find out by itself that there
        // is no display; "xcb" asks for X outright. Both must end in the same message.
        std::string Platform;
        std::vector<std::string> Environment;
        std::string Error;
    };
    const std::string NotSet
        = "Bitloom: no display to show the window on: DISPLAY (or WAYLAND_DISPLAY) is not set\n";
    const std::vector<TCase> Cases {
        { "", {}, NotSet },
        { "xcb", {}, NotSet },
        // A display number no server answers at, and a compositor socket that is not there.
        { "", { "DISPLAY=:97" }, "Bitloom: cannot open the display :97\n" },
        { "", { "WAYLAND_DISPLAY=nowhere-97" }, "Bitloom: cannot open the display nowhere-97\n" },
    };
    for (const TCase& Case : Cases) {
        // With and without a file to open the error must be the same. Since standard error is
        // compared whole, a message about picture.bmp would fail the test.
        for (const std::vector<std::string>& Arguments :
            { std::vector<std::string> {}, std::vector<std::string> { "picture.bmp" } }) {
            SCOPED_TRACE(Case.Error + Case.Platform);
            const TRun Run = RunProgram(Arguments, Case.Platform, {}, Case.Environment);
            EXPECT_EQ(Run.ExitCode, 1);
            EXPECT_EQ(Run.Err, Case.Error);
        }
    }
}

}
