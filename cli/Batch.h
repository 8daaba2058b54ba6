#pragma once

#include "cli/Convert.h"
#include "cli/Options.h"
#include "cli/Report.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The output of Input in format To: in Directory, or else beside Input, named as Input with
// its last extension replaced by that of the format (".xpm"); throws only std::bad_alloc.
std::string OutputName(const std::string& Input, TFormat To, const std::string& Directory);

// The colour names of a run: the X11 ones, "None" and those that Options give; throws only
// std::bad_alloc.
TColorNames ColorNamesOf(const TOptions& Options);

// How Options convert each input, with the colour names Names; throws nothing.
TConvertSettings SettingsOf(const TOptions& Options, const TColorNames& Names);

// One input of a run: the file ("-": standard input), the folder its output goes into (empty:
// beside it), the output it gets when that is fixed before the run, and the failure that keeps
// it from running or the reason it is skipped.
struct TPlannedInput {
    std::string Input;
    std::string Directory;
    // The folder given with -r that it was found in, empty for an input given itself: there a
    // file that is no BMP, PNG or XPM file is ignored.
    std::string Tree;
    std::optional<std::string> Output;
    std::optional<EFileError> Refused;
    // Its output exists and -n skips it.
    bool Skipped = false;
};

// Works out before anything is written what each input is and which cannot run. Folders are
// walked with -r and refused without; standard input writes standard output unless -o names
// a file. An input whose output would be another input, or the output of an earlier input, is
// refused, unless -n skips it as its output exists. Only inputs whose names could meet
// are looked into (their format decides their output name). Throws only std::bad_alloc.
std::vector<TPlannedInput> PlanInputs(const TOptions& Options);

// Why the run that Plan makes is a usage error, found before anything is written: an option
// that none of its conversions takes, or a folder walked with -r whose outputs would go both
// ways without --to. Reads the first bytes of inputs as far as it needs; an input that cannot
// be read, or is no picture, makes no conversion, and standard input may make any. Throws only
// std::bad_alloc.
std::optional<std::string> PlanError(
    const TOptions& Options, const std::vector<TPlannedInput>& Plan);

// Converts every input of Options, Options.Jobs at a time (fewer when the system cannot start
// as many threads), telling Report of each; stops taking new inputs once Interrupted is set.
// Returns the exit code.
int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted);

}
