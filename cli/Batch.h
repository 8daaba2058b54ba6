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

// One input of a run: the file, the output it gets when that is fixed before the run, or the
// failure that keeps it from running.
struct TPlannedInput {
    std::string Input;
    std::optional<std::string> Output;
    std::optional<EFileError> Refused;
};

// Works out before anything is written which inputs cannot run: an input whose output would
// be another input, or the output of an earlier input. Only inputs whose names could meet are
// looked into (their format decides their output name). Throws only std::bad_alloc.
std::vector<TPlannedInput> PlanInputs(const TOptions& Options);

// Converts every input of Options, Options.Jobs at a time, telling Report of each; stops taking
// new inputs once Interrupted is set. Returns the exit code.
int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted);

}
