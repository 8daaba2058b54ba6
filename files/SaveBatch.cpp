#include "files/SaveBatch.h"

#include "files/FileNames.h"
#include "files/LinkAndRename.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Temporary names are random; a clash with an existing name is tried again this often.
constexpr int kMaxNameAttempts = 100;

// The batch and item that the saves of this thread are held for.
thread_local TSaveBatch* BoundBatch = nullptr;
thread_local std::size_t BoundItem = 0;

// Waits until every byte of the file open as Descriptor is on the disk (its writeback was
// started at Commit); 0 or the errno of the failing write.
int WaitForBytes(int Descriptor)
{
    const unsigned Flags
        = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int Result;
    do
        Result = ::sync_file_range(Descriptor, 0, 0, Flags);
    while (Result != 0 && errno == EINTR);
    return Result == 0 || errno == EINVAL || errno == ESPIPE ? 0 : errno;
}

// Flushes the file system of the file open as Descriptor (its journal, and so the sizes and
// blocks of every file written); where that cannot be done, each of Files is flushed itself.
// 0 or the errno of the failing flush.
template <typename TFiles> int FlushFileSystem(int Descriptor, const TFiles& Files)
{
    if (::syncfs(Descriptor) == 0)
        return 0;
    if (errno != ENOSYS && errno != EINVAL)
        return errno;
    for (const auto& Held : Files)
        if (!Held.Error)
            if (const int Error = Sync(Held.File.Get()))
                return Error;
    return 0;
}

}

TSaveBatch::TSaveBatch(std::size_t GroupSize, unsigned Committers)
    : FGroupSize(GroupSize == 0 ? 1 : GroupSize)
    , FCommitters(Committers == 0 ? 1 : Committers)
    , FBudget(kMaxHeldFiles)
{
    // Half of the descriptors that the process may open, at most, stay with held files: the
    // workers open theirs meanwhile.
    rlimit Limit {};
    std::size_t Highest = FBudget + kSpareDescriptors;
    if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY) {
        const auto Allowed = static_cast<std::size_t>(Limit.rlim_cur);
        FBudget = std::clamp<std::size_t>(Allowed / 2, 2, FBudget);
        Highest = std::min(Highest, Allowed - 1);
    }
    // The descriptor table grows at once to what the held files take: grown later, while
    // other threads share it, each step waits for every processor to pass a quiet moment,
    // which costs a worker milliseconds.
    if (const int Reserved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(Highest));
        Reserved >= 0)
        ::close(Reserved);
}

TSaveBatch::~TSaveBatch()
{
    try {
        Settle();
    } catch (...) {
    }
    {
        std::lock_guard Guard(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FThreads.clear();
}

TSaveBatch::TJoin::TJoin(TSaveBatch& Batch, std::size_t Item) noexcept
    : FOuter(std::exchange(BoundBatch, &Batch))
    , FOuterItem(std::exchange(BoundItem, Item))
{
}

TSaveBatch::TJoin::~TJoin()
{
    BoundBatch = FOuter;
    BoundItem = FOuterItem;
}

TSaveBatch* TSaveBatch::Current() noexcept { return BoundBatch; }

void TSaveBatch::Hold(TFileHandle File, std::string Target, TFileHandle Old)
{
    std::unique_lock Guard(FLock);
    FOpen += Old.IsOpen() ? 2 : 1;
    FHeld.push_back({ std::move(File), std::move(Target), std::move(Old), BoundItem, {} });
    ++FItems[BoundItem].Pending;
    // A full group goes when a thread is free to take it; while none is, the group grows, so
    // that a slow flush is shared by more files. A group that would hold too many files open
    // goes at once.
    const bool Free = FGroups.size() + FCommitting < FCommitters;
    if ((FHeld.size() >= FGroupSize && Free) || FOpen >= FBudget)
        HandOn(std::exchange(FHeld, {}), Guard);
    FChanged.wait(Guard, [&] { return FOpen < FBudget; });
}

void TSaveBatch::HandOn(std::vector<THeld> Group, std::unique_lock<std::mutex>& Guard)
{
    if (FThreads.empty())
        StartThreads();
    if (FCommittersRunning == 0) {
        // Without threads of its own the batch puts the group in place here.
        std::size_t Files = 0;
        Guard.unlock();
        PutInPlace(Group);
        for (THeld& Held : Group) {
            Files += Held.Old.IsOpen() ? 2 : 1;
            Held.Old.Close();
        }
        Guard.lock();
        FOpen -= std::min(FOpen, Files);
        FChanged.notify_all();
        return;
    }
    FGroups.push_back(std::move(Group));
    FChanged.notify_all();
}

void TSaveBatch::StartThreads()
{
    // As many as the system starts; the closing threads first, as the others hand on to them.
    try {
        FThreads.reserve(FCommitters + kClosers);
        for (unsigned Closer = 0; Closer < kClosers; ++Closer) {
            FThreads.emplace_back([this] { Close(); });
            ++FClosersRunning;
        }
        for (unsigned Committer = 0; Committer < FCommitters; ++Committer) {
            FThreads.emplace_back([this] { Commit(); });
            ++FCommittersRunning;
        }
    } catch (const std::system_error&) {
    }
}

void TSaveBatch::Commit()
{
    std::unique_lock Guard(FLock);
    for (;;) {
        FChanged.wait(Guard, [&] { return FStopping || !FGroups.empty(); });
        if (FGroups.empty())
            return;
        std::vector<THeld> Group = std::move(FGroups.front());
        FGroups.pop_front();
        ++FCommitting;
        Guard.unlock();
        try {
            PutInPlace(Group);
        } catch (...) {
        }
        // Without a closing thread the replaced files are closed here.
        std::size_t ClosedHere = 0;
        if (FClosersRunning == 0)
            for (THeld& Held : Group)
                if (Held.Old.IsOpen()) {
                    Held.Old.Close();
                    ++ClosedHere;
                }
        Guard.lock();
        // The new files are closed; the replaced ones go to the closing threads.
        FOpen -= std::min(FOpen, Group.size() + ClosedHere);
        for (THeld& Held : Group)
            if (Held.Old.IsOpen())
                FOld.push_back(std::move(Held.Old));
        --FCommitting;
        // The files held meanwhile, when they make a group, go next.
        if (FHeld.size() >= FGroupSize)
            FGroups.push_back(std::exchange(FHeld, {}));
        FChanged.notify_all();
    }
}

void TSaveBatch::Close()
{
    std::unique_lock Guard(FLock);
    for (;;) {
        FChanged.wait(Guard, [&] { return FStopping || !FOld.empty(); });
        if (FOld.empty())
            return;
        TFileHandle Old = std::move(FOld.front());
        FOld.pop_front();
        ++FClosing;
        Guard.unlock();
        Old.Close();
        Guard.lock();
        --FClosing;
        --FOpen;
        FChanged.notify_all();
    }
}

void TSaveBatch::Finish(std::size_t Item, TSettled Settled)
{
    std::string Target;
    TFileError Error;
    {
        std::lock_guard Guard(FLock);
        const auto Found = FItems.find(Item);
        if (Found != FItems.end() && Found->second.Pending > 0) {
            Found->second.Finished = true;
            Found->second.Settled = std::move(Settled);
            return;
        }
        if (Found != FItems.end()) {
            Target = std::move(Found->second.FailedTarget);
            Error = Found->second.Error;
            FItems.erase(Found);
        }
    }
    if (Settled)
        Settled(Target, Error);
}

void TSaveBatch::Settle()
{
    std::unique_lock Guard(FLock);
    if (!FHeld.empty())
        HandOn(std::exchange(FHeld, {}), Guard);
    FChanged.wait(Guard,
        [&] { return FGroups.empty() && FCommitting == 0 && FOld.empty() && FClosing == 0; });
}

void TSaveBatch::Stage(TBatchStage Stage)
{
    if (OnStage)
        OnStage(Stage);
}

void TSaveBatch::PutInPlace(std::vector<THeld>& Group)
{
    // No file is renamed before the bytes of all are on the disk, with their sizes: a power
    // cut then finds each target old or new.
    int First = -1;
    for (THeld& Held : Group) {
        if (const int Error = WaitForBytes(Held.File.Get()))
            Held.Error = { Error, TFileOperation::Write };
        else if (First < 0)
            First = Held.File.Get();
    }
    Stage(TBatchStage::Written);
    if (First >= 0) {
        if (const int Error = FlushFileSystem(First, Group))
            for (THeld& Held : Group)
                if (!Held.Error)
                    Held.Error = { Error, TFileOperation::Write };
    }
    Stage(TBatchStage::Flushed);

    // The links and renames of the group run in one process apart; a name that exists by
    // chance is tried again under another.
    std::vector<std::string> Sources(Group.size());
    std::vector<std::string> Temporaries(Group.size());
    std::vector<bool> Waiting(Group.size());
    for (std::size_t Index = 0; Index < Group.size(); ++Index) {
        Waiting[Index] = !Group[Index].Error;
        if (Waiting[Index])
            Sources[Index] = DescriptorPath(Group[Index].File.Get());
    }
    for (int Attempt = 0; Attempt < kMaxNameAttempts; ++Attempt) {
        std::vector<TLinkStep> Steps;
        std::vector<std::size_t> Of;
        for (std::size_t Index = 0; Index < Group.size(); ++Index) {
            if (!Waiting[Index])
                continue;
            const std::string& Target = Group[Index].Target;
            const std::string Folder = FolderOf(Target);
            Temporaries[Index]
                = TemporaryName(Folder, TemporaryStem(Folder, Target.substr(Folder.size())));
            Steps.push_back(
                { Sources[Index].c_str(), Temporaries[Index].c_str(), Target.c_str(), 0 });
            Of.push_back(Index);
        }
        if (Steps.empty())
            break;
        LinkAndRenameAll(Steps);
        for (std::size_t Step = 0; Step < Steps.size(); ++Step) {
            THeld& Held = Group[Of[Step]];
            if (Steps[Step].Error == EEXIST && Attempt + 1 < kMaxNameAttempts)
                continue;
            Waiting[Of[Step]] = false;
            if (Steps[Step].Error != 0)
                Held.Error = { Steps[Step].Error, TFileOperation::Close };
        }
    }
    Stage(TBatchStage::Renamed);

    for (THeld& Held : Group)
        if (const int Error = Held.File.Close(); Error != 0 && !Held.Error)
            Held.Error = { Error, TFileOperation::Close };

    std::vector<std::pair<TSettled, std::pair<std::string, TFileError>>> Calls;
    {
        std::lock_guard Guard(FLock);
        for (THeld& Held : Group) {
            const auto Found = FItems.find(Held.Item);
            if (Found == FItems.end())
                continue;
            TItem& Item = Found->second;
            if (Held.Error && !Item.Error) {
                Item.Error = Held.Error;
                Item.FailedTarget = Held.Target;
            }
            if (--Item.Pending == 0 && Item.Finished) {
                Calls.emplace_back(std::move(Item.Settled),
                    std::make_pair(std::move(Item.FailedTarget), Item.Error));
                FItems.erase(Found);
            }
        }
    }
    for (auto& [Settled, Outcome] : Calls)
        if (Settled)
            Settled(Outcome.first, Outcome.second);
}

}
