#include "cli/Batch.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "cli/FolderWalk.h"
#include "cli/Messages.h"
#include "cli/ShownName.h"
#include "files/Exists.h"
#include "files/Files.h"
#include "files/SaveBatch.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

// How often the progress bar is drawn again.
constexpr std::chrono::milliseconds kTickInterval { 100 };
// A worker's stack: the conversions keep their data on the heap, so a small one does, and many
// workers fit into a limited address space.
constexpr std::size_t kWorkerStackBytes = 1024 * 1024;
// The address space that each of the allocator's arenas reserves (twice that for a moment
// while it aligns one).
constexpr rlim_t kArenaBytes = 64 * 1024 * 1024;

// A path made absolute and cleaned of "." and "..", so that two names of one file compare
// equal; links are not followed.
class TPathKeys {
public:
    TPathKeys()
    {
        // The error is dropped on purpose: without a current folder FCurrent is empty and relative
        // paths stay relative, yet still compare with each other.
        std::error_code Error;
        FCurrent = fs::current_path(Error);
    }
    std::string operator()(const fs::path& Path) const
    {
        // With "/w" as the current folder, "./a.bmp" and "b/../a.bmp" both give "/w/a.bmp". The
        // work is on the text alone, so the files need not exist.
        return (Path.is_absolute() ? Path : FCurrent / Path).lexically_normal().string();
    }

private:
    fs::path FCurrent;
};

// The name shared by the two outputs a file may get, without its extension.
fs::path OutputStem(const std::string& Input, const std::string& Directory)
{
    fs::path Path(Input);
    // Only the last extension goes: "a.tar.bmp" gives "a.tar".
    fs::path Name = Path.filename().replace_extension();
    return Directory.empty() ? Path.parent_path() / Name : fs::path(Directory) / Name;
}

}

TColorNames ColorNamesOf(const TOptions& Options)
{
    TColorNames Names;
    // Set replaces an earlier entry of the same normalised name, so a "none" among Options.Colors
    // wins over Options.None, and the later of two equal names wins.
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
    Settings.SkipExisting = Options.SkipExisting;
    Settings.DryRun = Options.DryRun;
    Settings.Name = Options.Name;
    Settings.KeepBytes = Options.KeepBytes;
    Settings.Names = &Names;
    Settings.Unknown = Options.Unknown;
    Settings.EntrySize = Options.EntrySize;
    Settings.EachEntry = Options.EachEntry;
    Settings.IconSizes = Options.IconSizes;
    Settings.Enlarge = Options.Enlarge;
    Settings.Hotspot = Options.Hotspot;
    for (const TSymbolColor& Symbol : Options.Symbols)
        Settings.Symbols.emplace_back(
            Symbol.Name, xpm::TColorAnswer(Symbol.Color, Symbol.Transparent));
    return Settings;
}

namespace {

std::string ErrnoMessage(int Errno, platform::TFileOperation Operation)
{
    return platform::EInOutError(platform::InOutErrorFromErrno(Errno, Operation)).what();
}

// The inputs as given, with each folder walked (-r) or refused.
std::vector<TPlannedInput> ExpandInputs(const TOptions& Options)
{
    std::optional<TFolderId> OutputFolder;
    struct stat Status;
    if (!Options.Directory.empty() && ::stat(Options.Directory.c_str(), &Status) == 0)
        OutputFolder = TFolderId { Status.st_dev, Status.st_ino };

    std::vector<TPlannedInput> Plan;
    for (const std::string& Input : Options.Inputs) {
        TPlannedInput Planned;
        Planned.Input = Input;
        Planned.Directory = Options.Directory;
        if (IsStandardStream(Input) || ::stat(Input.c_str(), &Status) != 0
            || !S_ISDIR(Status.st_mode)) {
            Plan.push_back(std::move(Planned));
            continue;
        }
        if (!Options.Recursive) {
            Planned.Refused = EFileError(Input, std::string(messages::kIsAFolder));
            Plan.push_back(std::move(Planned));
            continue;
        }
        WalkFolder(
            Input, OutputFolder ? &*OutputFolder : nullptr,
            [&](TFoundFile File) {
                TPlannedInput Walked;
                Walked.Input = std::move(File.Path);
                Walked.Tree = Input;
                if (!Options.Directory.empty())
                    Walked.Directory = (fs::path(Options.Directory) / File.RelativeFolder)
                                           .lexically_normal()
                                           .string();
                Plan.push_back(std::move(Walked));
            },
            [&](const std::string& Folder, int Errno) {
                TPlannedInput Unread;
                Unread.Input = Folder;
                Unread.Refused
                    = EFileError(Folder, ErrnoMessage(Errno, platform::TFileOperation::Open));
                Plan.push_back(std::move(Unread));
            });
    }
    return Plan;
}

// Under a limit on the address space, the allocator's arenas (one per thread by default) are
// what a worker costs most: they are capped so that a quarter of the space is enough for them.
void LimitArenas(std::size_t Workers)
{
    rlimit Limit {};
    if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return;
    // Each arena counts as 128 MiB, its 64 MiB doubled for aligning, and may use a quarter of the
    // limit: 2 GiB gives 2048 / 512 = 4 arenas. A limit below 512 MiB still gives 1.
    const rlim_t Arenas = std::max<rlim_t>(1, Limit.rlim_cur / (4 * 2 * kArenaBytes));
    // The one added is the calling thread. The cap is set only when it is lower than the number of
    // threads: 8 arenas cap 8 workers but leave 7 alone.
    if (Arenas < Workers + 1)
        ::mallopt(M_ARENA_MAX, static_cast<int>(Arenas));
}

// The workers' threads take kWorkerStackBytes stacks, as every thread started after this.
void UseSmallStacks()
{
    pthread_attr_t Attributes;
    if (::pthread_attr_init(&Attributes) != 0)
        return;
    if (::pthread_attr_setstacksize(&Attributes, kWorkerStackBytes) == 0)
        ::pthread_setattr_default_np(&Attributes);
    ::pthread_attr_destroy(&Attributes);
}

}

std::string OutputName(const std::string& Input, TFormat To, const std::string& Directory)
{
    fs::path Path = OutputStem(Input, Directory);
    Path += formats::ExtensionOf(To);
    return Path.string();
}

namespace {

// Settles before the run the outputs of the inputs whose names could meet another input or
// another input's output, and refuses those that would.
class TOutputPlanner {
public:
    TOutputPlanner(std::vector<TPlannedInput>& Plan, const TOptions& Options)
        : FPlan(Plan)
        , FOptions(Options)
    {
        IndexNames();
    }

    void Settle()
    {
        for (const auto& [Stem, Members] : FOutputs)
            if (CouldMeet(Stem, Members))
                for (std::size_t Index : Members)
                    SettleOutput(Index);
    }

private:
    // An output can only be another input, or another input's output, when both have the same
    // name without extension in the same folder.
    void IndexNames()
    {
        for (std::size_t Index = 0; Index < FPlan.size(); ++Index) {
            const TPlannedInput& Planned = FPlan[Index];
            if (Planned.Refused || IsStandardStream(Planned.Input))
                continue;
            FOutputs[FKey(OutputStem(Planned.Input, Planned.Directory))].push_back(Index);
            FInputs[FKey(OutputStem(Planned.Input, {}))].push_back(Index);
            FInputByPath.emplace(FKey(Planned.Input), Index);
        }
    }

    bool CouldMeet(const std::string& Stem, const std::vector<std::size_t>& Members) const
    {
        const auto Same = FInputs.find(Stem);
        const bool Alone = Members.size() == 1
            && (Same == FInputs.end()
                || (Same->second.size() == 1 && Same->second[0] == Members[0]));
        return !Alone;
    }

    // The input's format decides its output's name.
    void SettleOutput(std::size_t Index)
    {
        TPlannedInput& Planned = FPlan[Index];
        TFormat To;
        try {
            To = formats::OutputFormat(FOptions.To, {}, DetectFormat(Planned.Input));
        } catch (const EFileError& Error) {
            Planned.Refused = Error;
            return;
        }
        Planned.Output = OutputName(Planned.Input, To, Planned.Directory);
        // An output that is skipped as it exists meets nothing.
        if (FOptions.SkipExisting && platform::NameExists(*Planned.Output)) {
            Planned.Skipped = true;
            return;
        }
        Planned.Refused = Clash(Index);
    }

    // The refusal of an output that is another input or was claimed by an earlier input.
    std::optional<EFileError> Clash(std::size_t Index)
    {
        const TPlannedInput& Planned = FPlan[Index];
        const std::string OutputKey = FKey(*Planned.Output);
        const auto Input = FInputByPath.find(OutputKey);
        if (Input != FInputByPath.end() && Input->second != Index
            && FKey(FPlan[Input->second].Input) != FKey(Planned.Input))
            return EFileError(Planned.Input,
                messages::Format(messages::kOutputIsAnInputFormat, { ShownName(*Planned.Output) }));
        if (const auto [Earlier, Fresh] = FClaimed.emplace(OutputKey, Index); !Fresh)
            return EFileError(Planned.Input,
                messages::Format(messages::kSameOutputFormat,
                    { ShownName(*Planned.Output), ShownName(FPlan[Earlier->second].Input) }));
        return std::nullopt;
    }

    std::vector<TPlannedInput>& FPlan;
    const TOptions& FOptions;
    const TPathKeys FKey;
    // The inputs by the stem of their output, by their own stem, and by their path.
    std::map<std::string, std::vector<std::size_t>> FOutputs;
    std::map<std::string, std::vector<std::size_t>> FInputs;
    std::map<std::string, std::size_t> FInputByPath;
    // The outputs settled so far, with the input each belongs to.
    std::map<std::string, std::size_t> FClaimed;
};

}

std::vector<TPlannedInput> PlanInputs(const TOptions& Options)
{
    std::vector<TPlannedInput> Plan = ExpandInputs(Options);
    if (!Options.Output.empty()) {
        Plan.front().Output = Options.Output;
        return Plan;
    }
    for (TPlannedInput& Planned : Plan)
        if (IsStandardStream(Planned.Input))
            Planned.Output = std::string(kStandardStream);
    TOutputPlanner(Plan, Options).Settle();
    return Plan;
}

namespace {

// The conversions that the inputs of a run make, found from their first bytes as they are
// needed.
class TConversions {
public:
    TConversions(const TOptions& Options, const std::vector<TPlannedInput>& Plan)
        : FOptions(Options)
        , FPlan(Plan)
        , FFormats(Plan.size())
    {
    }

    // The format that input Index is written in: nothing when it makes no conversion or, for
    // standard input, may make any (Any is then set).
    std::optional<TFormat> OutputOf(std::size_t Index, bool& Any)
    {
        const TPlannedInput& Planned = FPlan[Index];
        Any = IsStandardStream(Planned.Input) && !Planned.Refused;
        const std::optional<TFormat> In = InputOf(Index);
        if (!In)
            return std::nullopt;
        return formats::OutputFormat(FOptions.To, FOptions.Output, *In);
    }

    std::optional<TFormat> InputOf(std::size_t Index)
    {
        const TPlannedInput& Planned = FPlan[Index];
        if (Planned.Refused || IsStandardStream(Planned.Input))
            return std::nullopt;
        if (!FFormats[Index])
            FFormats[Index] = HeadFormat(Planned.Input);
        return *FFormats[Index];
    }

private:
    const TOptions& FOptions;
    const std::vector<TPlannedInput>& FPlan;
    std::vector<std::optional<std::optional<TFormat>>> FFormats;
};

// The folder walked whose files would go both ways, when there is one.
std::optional<std::string> BothWays(
    const std::vector<TPlannedInput>& Plan, TConversions& Made, bool Force)
{
    std::map<std::string, std::pair<bool, bool>> Ways;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        if (Plan[Index].Tree.empty())
            continue;
        bool Any = false;
        const std::optional<TFormat> Out = Made.OutputOf(Index, Any);
        if (!Out)
            continue;
        // An output that is there already is not written (it is skipped or fails): a tree
        // converted beside itself before is not taken for a mixed one.
        if (!Force
            && platform::NameExists(OutputName(Plan[Index].Input, *Out, Plan[Index].Directory)))
            continue;
        auto& [ToXpm, ToBmp] = Ways[Plan[Index].Tree];
        (*Out == TFormat::Xpm ? ToXpm : ToBmp) = true;
        if (ToXpm && ToBmp)
            return Plan[Index].Tree;
    }
    return std::nullopt;
}

// "BMP to XPM and XPM to BMP": the conversions that the plan makes.
std::string ConversionsMade(const std::vector<TPlannedInput>& Plan, TConversions& Made)
{
    std::vector<std::string> Kinds;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        bool Any = false;
        if (const std::optional<TFormat> Out = Made.OutputOf(Index, Any)) {
            std::string Kind = std::string(FormatName(*Made.InputOf(Index))) + " to "
                + std::string(FormatName(*Out));
            if (std::find(Kinds.begin(), Kinds.end(), Kind) == Kinds.end())
                Kinds.push_back(std::move(Kind));
        }
    }
    std::string Text;
    for (std::size_t Kind = 0; Kind < Kinds.size(); ++Kind)
        Text.append(Kind == 0 ? "" : Kind + 1 == Kinds.size() ? " and " : ", ").append(Kinds[Kind]);
    return Text;
}

// Whether some conversion of the plan takes the option of Scope; also when none is known.
bool SomeConversionTakes(
    const TOptionScope& Scope, const std::vector<TPlannedInput>& Plan, TConversions& Made)
{
    bool AnyKnown = false;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        bool Any = false;
        const std::optional<TFormat> Out = Made.OutputOf(Index, Any);
        if (Any)
            return true;
        if (!Out)
            continue;
        AnyKnown = true;
        const auto Takes = [](const std::vector<TFormat>& Formats, TFormat Format) {
            return Formats.empty()
                || std::find(Formats.begin(), Formats.end(), Format) != Formats.end();
        };
        if (Takes(Scope.In, *Made.InputOf(Index)) && Takes(Scope.Out, *Out))
            return true;
    }
    return !AnyKnown;
}

}

std::optional<std::string> PlanError(
    const TOptions& Options, const std::vector<TPlannedInput>& Plan)
{
    TConversions Made(Options, Plan);
    if (Options.Recursive && !FixedOutputFormat(Options))
        if (const std::optional<std::string> Tree = BothWays(Plan, Made, Options.Force))
            return messages::Format(messages::kBothWaysFormat, { ShownName(*Tree) });
    for (const TOptionScope& Scope : Options.Scoped)
        if (!SomeConversionTakes(Scope, Plan, Made))
            return messages::Format(messages::kOptionTakenByNoneFormat,
                { Scope.Option, Scope.Scope, ConversionsMade(Plan, Made) });
    return std::nullopt;
}

namespace {

// Makes the folder of -d before anything is converted; false, told to Report, when it cannot
// be made.
bool MakeOutputFolder(const TOptions& Options, TReport& Report)
{
    if (Options.Directory.empty() || Options.DryRun)
        return true;
    std::error_code Error;
    fs::create_directories(Options.Directory, Error);
    if (!Error)
        return true;
    Report.FailedBeforeInputs(Options.Directory, Error.message());
    Report.Finish(false);
    return false;
}

std::vector<std::string> ShownNames(const std::vector<TPlannedInput>& Plan)
{
    std::vector<std::string> Shown;
    Shown.reserve(Plan.size());
    for (const TPlannedInput& Planned : Plan)
        Shown.push_back(ShownName(Planned.Input));
    return Shown;
}

// The inputs of a run as they end, each told to the report.
class TBatchRun {
public:
    TBatchRun(const TOptions& Options, const TConvertSettings& Settings,
        const std::vector<TPlannedInput>& Plan, TReport& Report)
        : FOptions(Options)
        , FSettings(Settings)
        , FPlan(Plan)
        , FReport(Report)
    {
    }

    // Tells the inputs that the plan refused or skipped, in their turn; returns the others.
    std::vector<std::size_t> TellPlanned()
    {
        std::vector<std::size_t> ToConvert;
        for (std::size_t Index = 0; Index < FPlan.size(); ++Index) {
            const TPlannedInput& Planned = FPlan[Index];
            if (Planned.Refused)
                Failed(Index, *Planned.Refused);
            else if (Planned.Skipped)
                Skipped(Index, *Planned.Output);
            else
                ToConvert.push_back(Index);
        }
        return ToConvert;
    }

    // Converts input Index and tells how it ended, whatever it throws. Outputs that replace
    // files go into place with others, a group at a time: a converted input is told once
    // they are, or as failed when one could not be.
    void Run(std::size_t Index)
    {
        try {
            try {
                const platform::TSaveBatch::TJoin Join(FSaves, Index);
                Convert(Index);
            } catch (const EFileError& Error) {
                Failed(Index, Error);
                FSaves.Finish(Index, {});
            }
        } catch (const std::bad_alloc&) {
            FReport.Failed(Index, FPlan[Index].Input, platform::messages::kOutOfMemory);
            FSaves.Finish(Index, {});
        } catch (const std::exception& Error) {
            FReport.Failed(Index, FPlan[Index].Input, Error.what());
            FSaves.Finish(Index, {});
        }
    }

    // Puts every output still held in place, telling the inputs they belong to.
    void Settle() { FSaves.Settle(); }

private:
    void Convert(std::size_t Index)
    {
        const TPlannedInput& Planned = FPlan[Index];
        const TConversion Conversion = ConvertFile(
            Planned.Input, Planned.Output, [&](TFormat To) { return OutputFor(Planned, To); },
            FSettings);
        if (Conversion.Skipped) {
            Skipped(Index, Conversion.Output);
            return;
        }
        std::string Text = Conversion.Warnings;
        if (FOptions.Verbose || FOptions.DryRun) {
            // Every entry of an icon that --each writes is an output of its own.
            for (const std::string& Output : Conversion.Outputs.empty()
                    ? std::vector<std::string> { Conversion.Output }
                    : Conversion.Outputs)
                Text += Arrow(Planned.Input, Output, DroppedNote(Conversion.Dropped));
        }
        FSaves.Finish(Index,
            [this, Index, Text = std::move(Text)](
                const std::string& Output, platform::TFileError Error) mutable {
                if (Error)
                    FReport.Failed(Index, Output, ErrnoMessage(Error.Errno, Error.Operation));
                else
                    FReport.Ended(Index, TOutcome::Converted, std::move(Text));
            });
    }

    // The folders of a tree walked are made as their outputs need them.
    std::string OutputFor(const TPlannedInput& Planned, TFormat To) const
    {
        if (!Planned.Tree.empty() && !Planned.Directory.empty() && !FOptions.DryRun) {
            std::error_code Error;
            fs::create_directories(Planned.Directory, Error);
            if (Error)
                throw EFileError(Planned.Directory, Error.message());
        }
        return OutputName(Planned.Input, To, Planned.Directory);
    }

    void Failed(std::size_t Index, const EFileError& Error)
    {
        if (Error.Problem == TFileProblem::NotAnImage && !FPlan[Index].Tree.empty()) {
            FReport.Ended(Index, TOutcome::Ignored,
                FOptions.Verbose ? ShownName(FPlan[Index].Input) + ": not a picture file, ignored\n"
                                 : std::string());
            return;
        }
        const TOutcome Outcome = Error.Problem == TFileProblem::OutputExists
            ? TOutcome::OutputExisted
            : TOutcome::Failed;
        FReport.Failed(Index, Error.FileName, Error.what(), Outcome);
    }

    void Skipped(std::size_t Index, const std::string& Output)
    {
        FReport.Ended(Index, TOutcome::Skipped,
            FOptions.Verbose ? Arrow(FPlan[Index].Input, Output, " (exists, skipped)")
                             : std::string());
    }

    static std::string Arrow(
        const std::string& Input, const std::string& Output, std::string_view Note)
    {
        return ShownName(Input) + " -> " + ShownName(Output) + std::string(Note) + "\n";
    }

    const TOptions& FOptions;
    const TConvertSettings& FSettings;
    const std::vector<TPlannedInput>& FPlan;
    TReport& FReport;
    platform::TSaveBatch FSaves;
};

// Runs Work(0), Work(1), ... Work(Count - 1) on up to Jobs threads, each taking the next item as
// it is free, and calls Tick every kTickInterval meanwhile. Once Interrupted is set no item is
// begun. Fewer threads run when the system cannot start as many; without any, or for one item,
// this one does the work.
void RunOnWorkers(std::size_t Count, unsigned Jobs, const std::atomic<bool>& Interrupted,
    const std::function<void(std::size_t)>& Work, const std::function<void()>& Tick)
{
    std::atomic<std::size_t> Next { 0 };
    auto Drain = [&] {
        for (std::size_t Item = Next++; Item < Count && !Interrupted.load(); Item = Next++)
            Work(Item);
    };
    std::mutex Lock;
    std::condition_variable Finished;
    std::size_t FinishedCount = 0;
    // One item shows no progress to tick, so this thread converts it: starting a thread, its
    // stack and its memory arena would cost more than a small picture's conversion.
    if (Count <= 1) {
        Drain();
        return;
    }
    const std::size_t Wanted = std::min<std::size_t>(Jobs, Count);
    LimitArenas(Wanted);
    UseSmallStacks();
    std::vector<std::jthread> Workers;
    Workers.reserve(Wanted);
    for (std::size_t Thread = 0; Thread < Wanted; ++Thread) {
        try {
            Workers.emplace_back([&] {
                Drain();
                std::lock_guard Guard(Lock);
                ++FinishedCount;
                Finished.notify_all();
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (Workers.empty()) {
        Drain();
        return;
    }
    for (;;) {
        Tick();
        std::unique_lock Guard(Lock);
        if (Finished.wait_for(
                Guard, kTickInterval, [&] { return FinishedCount == Workers.size(); }))
            break;
    }
}

}

int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted)
{
    const std::vector<TPlannedInput> Plan = PlanInputs(Options);
    if (const std::optional<std::string> Error = PlanError(Options, Plan)) {
        Report.Tell(UsageErrorText(*Error));
        return kExitUsage;
    }
    if (!MakeOutputFolder(Options, Report))
        return kExitFailed;
    const TColorNames Names = ColorNamesOf(Options);
    const TConvertSettings Settings = SettingsOf(Options, Names);
    Report.Begin(ShownNames(Plan));

    TBatchRun Run(Options, Settings, Plan, Report);
    const std::vector<std::size_t> ToConvert = Run.TellPlanned();
    RunOnWorkers(
        ToConvert.size(), Options.Jobs, Interrupted,
        [&](std::size_t Item) { Run.Run(ToConvert[Item]); }, [&] { Report.Tick(); });
    Run.Settle();

    const bool Stopped = Interrupted.load() && Report.EndedFiles() < Plan.size();
    Report.Finish(Stopped);
    if (Stopped)
        return kExitInterrupted;
    return Report.FailedFiles() == 0 ? kExitConverted : kExitFailed;
}

}
