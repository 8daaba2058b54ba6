#include "cli/Batch.h"

#include "cli/Messages.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

// How often the progress bar is drawn again.
constexpr std::chrono::milliseconds kTickInterval { 100 };

// A path made absolute and cleaned of "." and "..", so that two names of one file compare
// equal; links are not followed.
class TPathKeys {
public:
    TPathKeys()
    {
        std::error_code Error;
        Current = fs::current_path(Error);
    }
    std::string operator()(const fs::path& Path) const
    {
        return (Path.is_absolute() ? Path : Current / Path).lexically_normal().string();
    }

private:
    fs::path Current;
};

// The name shared by the two outputs a file may get, without its extension.
fs::path OutputStem(const std::string& Input, const std::string& Directory)
{
    fs::path Path(Input);
    fs::path Name = Path.filename().replace_extension();
    return Directory.empty() ? Path.parent_path() / Name : fs::path(Directory) / Name;
}

}

TColorNames ColorNamesOf(const TOptions& Options)
{
    TColorNames Names;
    Names.Set("None", Options.None);
    for (const auto& [Name, Color] : Options.Colors)
        Names.Set(Name, Color);
    return Names;
}

TConvertSettings SettingsOf(const TOptions& Options, const TColorNames& Names)
{
    TConvertSettings Settings;
    Settings.To = Options.To;
    Settings.Area = Options.AsWindow ? xpm::TExportArea {} : Options.Area;
    Settings.Layout = Options.AsWindow ? xpm::kWindowLayout : xpm::kPortableLayout;
    Settings.Alpha = Options.Alpha;
    Settings.Force = Options.Force;
    Settings.KeepBytes = Options.KeepBytes;
    Settings.Names = &Names;
    Settings.Unknown = Options.Unknown;
    return Settings;
}

std::string OutputName(const std::string& Input, TFormat To, const std::string& Directory)
{
    fs::path Path = OutputStem(Input, Directory);
    Path += ExtensionOf(To);
    return Path.string();
}

std::vector<TPlannedInput> PlanInputs(const TOptions& Options)
{
    std::vector<TPlannedInput> Plan(Options.Inputs.size());
    for (std::size_t Index = 0; Index < Plan.size(); ++Index)
        Plan[Index].Input = Options.Inputs[Index];
    if (!Options.Output.empty()) {
        Plan.front().Output = Options.Output;
        return Plan;
    }

    // An output can only be another input, or another input's output, when both have the same
    // name without extension in the same folder.
    const TPathKeys Key;
    std::map<std::string, std::vector<std::size_t>> Outputs;
    std::map<std::string, std::vector<std::size_t>> Inputs;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        Outputs[Key(OutputStem(Plan[Index].Input, Options.Directory))].push_back(Index);
        Inputs[Key(OutputStem(Plan[Index].Input, {}))].push_back(Index);
    }
    std::map<std::string, std::size_t> InputByPath;
    for (std::size_t Index = Plan.size(); Index-- > 0;)
        InputByPath[Key(Plan[Index].Input)] = Index;

    std::map<std::string, std::size_t> Claimed;
    for (const auto& [Stem, Members] : Outputs) {
        const auto Same = Inputs.find(Stem);
        const bool Alone = Members.size() == 1
            && (Same == Inputs.end()
                || (Same->second.size() == 1 && Same->second[0] == Members[0]));
        if (Alone)
            continue;
        for (std::size_t Index : Members) {
            TPlannedInput& Planned = Plan[Index];
            TFormat To;
            try {
                To = Options.To.value_or(OtherFormat(DetectFormat(Planned.Input)));
            } catch (const EFileError& Error) {
                Planned.Refused = Error;
                continue;
            }
            Planned.Output = OutputName(Planned.Input, To, Options.Directory);
            const std::string OutputKey = Key(*Planned.Output);
            const auto Input = InputByPath.find(OutputKey);
            if (Input != InputByPath.end() && Input->second != Index
                && Key(Plan[Input->second].Input) != Key(Planned.Input)) {
                Planned.Refused = EFileError(Planned.Input,
                    messages::Format(messages::kOutputIsAnInputFormat, { *Planned.Output }));
            } else if (const auto [Earlier, Fresh] = Claimed.emplace(OutputKey, Index); !Fresh) {
                Planned.Refused = EFileError(Planned.Input,
                    messages::Format(messages::kSameOutputFormat,
                        { *Planned.Output, Plan[Earlier->second].Input }));
            }
        }
    }
    return Plan;
}

int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted)
{
    if (!Options.Directory.empty()) {
        std::error_code Error;
        fs::create_directories(Options.Directory, Error);
        if (Error) {
            Report.Failed(Options.Directory, Error.message());
            Report.Finish(false);
            return kExitFailed;
        }
    }
    const TColorNames Names = ColorNamesOf(Options);
    const TConvertSettings Settings = SettingsOf(Options, Names);

    // Inputs refused by the plan are told at once, in the order given.
    const std::vector<TPlannedInput> Plan = PlanInputs(Options);
    std::vector<const TPlannedInput*> Runs;
    for (const TPlannedInput& Planned : Plan) {
        if (Planned.Refused)
            Report.Failed(Planned.Refused->FileName, Planned.Refused->what());
        else
            Runs.push_back(&Planned);
    }

    std::atomic<std::size_t> Next { 0 };
    std::atomic<std::size_t> Running { 0 };
    std::mutex Lock;
    std::condition_variable AllDone;
    auto Work = [&] {
        for (;;) {
            const std::size_t Index = Next.fetch_add(1);
            if (Index >= Runs.size() || Interrupted.load())
                break;
            const TPlannedInput& Planned = *Runs[Index];
            try {
                ConvertFile(
                    Planned.Input,
                    [&](TFormat To) {
                        return Planned.Output.value_or(
                            OutputName(Planned.Input, To, Options.Directory));
                    },
                    Settings);
                Report.Converted();
            } catch (const EFileError& Error) {
                Report.Failed(Error.FileName, Error.what());
            } catch (const std::exception& Error) {
                Report.Failed(Planned.Input, Error.what());
            }
        }
        std::lock_guard Guard(Lock);
        if (--Running == 0)
            AllDone.notify_all();
    };

    const std::size_t ThreadCount = std::min<std::size_t>(Options.Jobs, Runs.size());
    std::vector<std::jthread> Threads;
    Running = ThreadCount;
    for (std::size_t Thread = 0; Thread < ThreadCount; ++Thread)
        Threads.emplace_back(Work);
    for (;;) {
        Report.Tick();
        std::unique_lock Guard(Lock);
        if (AllDone.wait_for(Guard, kTickInterval, [&] { return Running == 0; }))
            break;
    }
    Threads.clear();

    const bool Stopped
        = Interrupted.load() && Report.ConvertedFiles() + Report.FailedFiles() < Plan.size();
    Report.Finish(Stopped);
    if (Stopped)
        return kExitInterrupted;
    return Report.FailedFiles() == 0 ? kExitConverted : kExitFailed;
}

}
