#include "cli/Batch.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "cli/FolderWalk.h"
#include "cli/Messages.h"
#include "cli/ShownName.h"
#include "files/Exists.h"
#include "files/Files.h"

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
        std::error_code Error;
        FCurrent = fs::current_path(Error);
    }
    std::string operator()(const fs::path& Path) const
    {
        return (Path.is_absolute() ? Path : FCurrent / Path).lexically_normal().string();
    }

private:
    fs::path FCurrent;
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
    Settings.SkipExisting = Options.SkipExisting;
    Settings.DryRun = Options.DryRun;
    Settings.Name = Options.Name;
    Settings.KeepBytes = Options.KeepBytes;
    Settings.Names = &Names;
    Settings.Unknown = Options.Unknown;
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
                TPlannedInput Found;
                Found.Input = std::move(File.Path);
                Found.Found = true;
                if (!Options.Directory.empty())
                    Found.Directory = (fs::path(Options.Directory) / File.RelativeFolder)
                                          .lexically_normal()
                                          .string();
                Plan.push_back(std::move(Found));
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

// Threads that run one piece of work each, on small stacks, joined when they go.
class TWorkers {
public:
    TWorkers() = default;
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;
    ~TWorkers() { Join(); }

    // Starts Work on a new thread; false when the system cannot start one now.
    bool Start(std::function<void()>* Work)
    {
        pthread_attr_t Attributes;
        if (::pthread_attr_init(&Attributes) != 0)
            return false;
        ::pthread_attr_setstacksize(&Attributes, kWorkerStackBytes);
        pthread_t Thread;
        const int Error = ::pthread_create(&Thread, &Attributes, &Run, Work);
        ::pthread_attr_destroy(&Attributes);
        if (Error != 0)
            return false;
        FThreads.push_back(Thread);
        return true;
    }

    void Join()
    {
        for (pthread_t Thread : FThreads)
            ::pthread_join(Thread, nullptr);
        FThreads.clear();
    }

    std::size_t Count() const { return FThreads.size(); }

private:
    static void* Run(void* Work)
    {
        (*static_cast<std::function<void()>*>(Work))();
        return nullptr;
    }

    std::vector<pthread_t> FThreads;
};

// Under a limit on the address space, the allocator's arenas (one per thread by default) are
// what a worker costs most: they are capped so that a quarter of the space is enough for them.
void LimitArenas(std::size_t Workers)
{
    rlimit Limit {};
    if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
        return;
    const rlim_t Arenas = std::max<rlim_t>(1, Limit.rlim_cur / (4 * 2 * kArenaBytes));
    if (Arenas < Workers + 1)
        ::mallopt(M_ARENA_MAX, static_cast<int>(Arenas));
}

}

std::string OutputName(const std::string& Input, TFormat To, const std::string& Directory)
{
    fs::path Path = OutputStem(Input, Directory);
    Path += formats::ExtensionOf(To);
    return Path.string();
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

    // An output can only be another input, or another input's output, when both have the same
    // name without extension in the same folder.
    const TPathKeys Key;
    std::map<std::string, std::vector<std::size_t>> Outputs;
    std::map<std::string, std::vector<std::size_t>> Inputs;
    std::map<std::string, std::size_t> InputByPath;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        const TPlannedInput& Planned = Plan[Index];
        if (Planned.Refused || IsStandardStream(Planned.Input))
            continue;
        Outputs[Key(OutputStem(Planned.Input, Planned.Directory))].push_back(Index);
        Inputs[Key(OutputStem(Planned.Input, {}))].push_back(Index);
        InputByPath.emplace(Key(Planned.Input), Index);
    }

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
                To = formats::OutputFormat(Options.To, {}, DetectFormat(Planned.Input));
            } catch (const EFileError& Error) {
                Planned.Refused = Error;
                continue;
            }
            Planned.Output = OutputName(Planned.Input, To, Planned.Directory);
            // An output that is passed over as it exists meets nothing.
            if (Options.SkipExisting && platform::NameExists(*Planned.Output)) {
                Planned.Skipped = true;
                continue;
            }
            const std::string OutputKey = Key(*Planned.Output);
            const auto Input = InputByPath.find(OutputKey);
            if (Input != InputByPath.end() && Input->second != Index
                && Key(Plan[Input->second].Input) != Key(Planned.Input)) {
                Planned.Refused = EFileError(Planned.Input,
                    messages::Format(
                        messages::kOutputIsAnInputFormat, { ShownName(*Planned.Output) }));
            } else if (const auto [Earlier, Fresh] = Claimed.emplace(OutputKey, Index); !Fresh) {
                Planned.Refused = EFileError(Planned.Input,
                    messages::Format(messages::kSameOutputFormat,
                        { ShownName(*Planned.Output), ShownName(Plan[Earlier->second].Input) }));
            }
        }
    }
    return Plan;
}

int RunBatch(const TOptions& Options, TReport& Report, const std::atomic<bool>& Interrupted)
{
    if (!Options.Directory.empty() && !Options.DryRun) {
        std::error_code Error;
        fs::create_directories(Options.Directory, Error);
        if (Error) {
            Report.FailedBeforeInputs(Options.Directory, Error.message());
            Report.Finish(false);
            return kExitFailed;
        }
    }
    const TColorNames Names = ColorNamesOf(Options);
    const TConvertSettings Settings = SettingsOf(Options, Names);

    const std::vector<TPlannedInput> Plan = PlanInputs(Options);
    std::vector<std::string> Shown;
    Shown.reserve(Plan.size());
    for (const TPlannedInput& Planned : Plan)
        Shown.push_back(ShownName(Planned.Input));
    Report.Begin(std::move(Shown));

    auto Arrow = [&](const std::string& Input, const std::string& Output, std::string_view Note) {
        return ShownName(Input) + " -> " + ShownName(Output) + std::string(Note) + "\n";
    };
    auto Failed = [&](std::size_t Index, const EFileError& Error) {
        TOutcome Outcome = TOutcome::Failed;
        if (Error.Problem == TFileProblem::OutputExists)
            Outcome = TOutcome::OutputExisted;
        if (Error.Problem == TFileProblem::NotAnImage && Plan[Index].Found) {
            Report.Ended(Index, TOutcome::PassedOver,
                Options.Verbose
                    ? ShownName(Plan[Index].Input) + ": not a picture file, passed over\n"
                    : std::string());
            return;
        }
        Report.Failed(Index, Error.FileName, Error.what(), Outcome);
    };

    // Inputs refused by the plan are told in their turn.
    std::vector<std::size_t> Runs;
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        const TPlannedInput& Planned = Plan[Index];
        if (Planned.Refused)
            Failed(Index, *Planned.Refused);
        else if (Planned.Skipped)
            Report.Ended(Index, TOutcome::Skipped,
                Options.Verbose ? Arrow(Planned.Input, *Planned.Output, " (exists, passed over)")
                                : std::string());
        else
            Runs.push_back(Index);
    }

    auto Convert = [&](std::size_t Index) {
        const TPlannedInput& Planned = Plan[Index];
        const TConversion Done = ConvertFile(
            Planned.Input, Planned.Output,
            [&](TFormat To) {
                // The folders of a tree walked are made as their outputs need them.
                if (Planned.Found && !Planned.Directory.empty() && !Options.DryRun) {
                    std::error_code Error;
                    fs::create_directories(Planned.Directory, Error);
                    if (Error)
                        throw EFileError(Planned.Directory, Error.message());
                }
                return OutputName(Planned.Input, To, Planned.Directory);
            },
            Settings);
        if (Done.Skipped) {
            Report.Ended(Index, TOutcome::Skipped,
                Options.Verbose ? Arrow(Planned.Input, Done.Output, " (exists, passed over)")
                                : std::string());
            return;
        }
        Report.Ended(Index, TOutcome::Converted,
            Options.Verbose || Options.DryRun ? Arrow(Planned.Input, Done.Output, {})
                                              : std::string());
    };

    std::atomic<std::size_t> Next { 0 };
    std::atomic<std::size_t> Running { 0 };
    std::mutex Lock;
    std::condition_variable AllDone;
    auto Drain = [&] {
        for (;;) {
            const std::size_t Item = Next.fetch_add(1);
            if (Item >= Runs.size() || Interrupted.load())
                break;
            const std::size_t Index = Runs[Item];
            try {
                try {
                    Convert(Index);
                } catch (const EFileError& Error) {
                    Failed(Index, Error);
                }
            } catch (const std::bad_alloc&) {
                Report.Failed(Index, Plan[Index].Input, platform::messages::kOutOfMemory);
            } catch (const std::exception& Error) {
                Report.Failed(Index, Plan[Index].Input, Error.what());
            }
        }
    };
    std::function<void()> Work = [&] {
        Drain();
        std::lock_guard Guard(Lock);
        if (--Running == 0)
            AllDone.notify_all();
    };

    const std::size_t Wanted = std::min<std::size_t>(Options.Jobs, Runs.size());
    LimitArenas(Wanted);
    TWorkers Workers;
    Running = Wanted;
    for (std::size_t Thread = 0; Thread < Wanted; ++Thread) {
        if (!Workers.Start(&Work)) {
            // The threads that started do the work; without any, this thread does it.
            std::lock_guard Guard(Lock);
            Running -= Wanted - Thread;
            break;
        }
    }
    if (Workers.Count() == 0) {
        Drain();
    } else {
        for (;;) {
            Report.Tick();
            std::unique_lock Guard(Lock);
            if (AllDone.wait_for(Guard, kTickInterval, [&] { return Running == 0; }))
                break;
        }
    }
    Workers.Join();

    const bool Stopped = Interrupted.load() && Report.EndedFiles() < Plan.size();
    Report.Finish(Stopped);
    if (Stopped)
        return kExitInterrupted;
    return Report.FailedFiles() == 0 ? kExitConverted : kExitFailed;
}

}
