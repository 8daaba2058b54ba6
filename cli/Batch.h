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
// it from running or the reason it is passed over.
struct TPlannedInput {
    std::string Input;
    std::string Directory;
    // Found in a folder given with -r: a file that is no BMP, PNG or XPM file is passed over.
    bool FromWalkedFolder = false;
    std::optional<std::string> Output;
    std::optional<EFileError> Refused;
    // Its output exists and -n passes over it.
    bool Skipped = false;
};

// Works out before anything is written what each input is and which cannot run. Folders are
// walked with -r and refused without; standard input writes standard output unless -o names
// a file. An input whose output would be another input, or the output of an earlier input, is
// refused, unless -n passes over it as its output exists. Only inputs whose names could meet
// are looked into (their format decides their output name). Throws only std::bad_alloc.
std::vector<TPlannedInput> PlanInputs(const TOptions& Options);

// Converts every input of Options, Options.Jobs at a time (fewer when the system cannot start
// as many threads), telling Report of each; stops taking new inputs once Interrupted is set.
// Returns the exit code.
int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted);

}
