#include "files/Files.h"

#include "base/Exceptions.h"
#include "base/Parts.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Temporary names are random; a clash with an existing name is tried again this often.
constexpr int kMaxNameAttempts = 100;
// As many links as the system itself follows in one name.
constexpr int kMaxLinkHops = 40;
// What a temporary name adds to the part of the target's name it repeats: ".", ".", the
// eight random characters and ".tmp".
constexpr std::size_t kTemporaryDecoration = 1 + 1 + 8 + 4;
// Bytes that a file read to its end may have beyond the size it had when it was opened.
constexpr std::size_t kProbeSize = 16 * 1024;
// What a part of a read in parts prefaults and then reads at a time: its pages are made just
// before the copy writes them, while the other parts make theirs.
constexpr std::size_t kReadPieceBytes = 1 << 20;

// Eight characters from the system's random source; without one, from the clock and the
// thread, which is enough for names that are tried again when they clash.
std::string RandomSuffix()
{
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char Random[8];
    if (::getrandom(Random, sizeof Random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Random)) {
        timespec Now {};
        ::clock_gettime(CLOCK_MONOTONIC, &Now);
        std::uint64_t Mixed = std::uint64_t(Now.tv_nsec) * 0x9E3779B97F4A7C15u
            ^ std::uint64_t(Now.tv_sec) ^ (std::uint64_t(::gettid()) << 32);
        for (unsigned char& Byte : Random) {
            Byte = static_cast<unsigned char>(Mixed);
            Mixed = (Mixed >> 8) | (Mixed << 56);
        }
    }
    std::string Suffix;
    for (unsigned char Byte : Random)
        Suffix.push_back(kDigits[Byte % (sizeof kDigits - 1)]);
    return Suffix;
}

// At most Room bytes of Name, not cut inside a UTF-8 sequence.
std::string NameStem(const std::string& Name, std::size_t Room)
{
    std::size_t Length = std::min(Name.size(), Room);
    while (Length > 0 && Length < Name.size() && (Name[Length] & 0xC0) == 0x80)
        --Length;
    return Name.substr(0, Length);
}

// The part of Name that a temporary name in Folder repeats: as much as fits the longest name
// the folder takes, so that any name it takes gets a temporary name beside it.
std::string TemporaryStem(const std::string& Folder, const std::string& Name)
{
    long Longest = ::pathconf(Folder.empty() ? "." : Folder.c_str(), _PC_NAME_MAX);
    if (Longest <= 0)
        Longest = NAME_MAX;
    const auto Fits = static_cast<std::size_t>(Longest);
    return NameStem(Name, Fits > kTemporaryDecoration ? Fits - kTemporaryDecoration : 0);
}

std::string TemporaryName(const std::string& Folder, const std::string& Stem)
{
    return Folder + "." + Stem + "." + RandomSuffix() + ".tmp";
}

// Writes all of Bytes at the start of the file.
int WriteAllAt(int Descriptor, std::string_view Bytes)
{
    off_t Offset = 0;
    while (!Bytes.empty()) {
        const ssize_t Done = ::pwrite(Descriptor, Bytes.data(), Bytes.size(), Offset);
        if (Done > 0) {
            Bytes.remove_prefix(static_cast<std::size_t>(Done));
            Offset += Done;
        } else if (Done == 0) {
            return ENOSPC;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Every byte of the file open for reading as Descriptor.
int ReadAllOf(int Descriptor, std::string& Bytes)
{
    Bytes.clear();
    char Chunk[kProbeSize];
    for (;;) {
        const ssize_t Done = ::read(Descriptor, Chunk, sizeof Chunk);
        if (Done == 0)
            return 0;
        if (Done > 0)
            Bytes.append(Chunk, static_cast<std::size_t>(Done));
        else if (errno != EINTR)
            return errno;
    }
}

// Reads Size bytes from Offset on of the file open as Descriptor into Data, in Parts parts side
// by side. Returns how many bytes from the start were read without a gap: fewer than Size where
// the file ends sooner (it shrank meanwhile) or a read fails, whose errno is then in Error.
std::size_t ReadInParts(
    int Descriptor, off_t Offset, std::uint8_t* Data, std::size_t Size, int Parts, int& Error)
{
    struct TPart {
        std::size_t Done = 0;
        std::size_t End = 0;
        int Error = 0;
    };
    std::vector<TPart> Spans(static_cast<std::size_t>(Parts));
    for (int Index = 0; Index < Parts; ++Index) {
        Spans[Index].Done = Size / Parts * Index;
        Spans[Index].End = Index + 1 == Parts ? Size : Size / Parts * (Index + 1);
    }
    RunInParts(Parts, [&](int Index) {
        TPart& Part = Spans[Index];
        while (Part.Done < Part.End) {
            const std::size_t PieceEnd = std::min(Part.End, Part.Done + kReadPieceBytes);
            Prefault(Data + Part.Done, PieceEnd - Part.Done);
            while (Part.Done < PieceEnd) {
                const ssize_t Done = ::pread(Descriptor, Data + Part.Done, PieceEnd - Part.Done,
                    Offset + static_cast<off_t>(Part.Done));
                if (Done > 0)
                    Part.Done += static_cast<std::size_t>(Done);
                else if (Done == 0)
                    return;
                else if (errno != EINTR) {
                    Part.Error = errno;
                    return;
                }
            }
        }
    });
    std::size_t Read = 0;
    for (const TPart& Part : Spans) {
        Read = Part.Done;
        Error = Part.Error;
        if (Error != 0 || Part.Done < Part.End)
            break;
    }
    return Read;
}

// Flushes the file to the disk; a file that cannot be flushed (EINVAL) needs no flush.
int Sync(int Descriptor) { return ::fsync(Descriptor) == 0 || errno == EINVAL ? 0 : errno; }

// What the process that links and renames a file is given, and what it gives back.
struct TLinkJob {
    const char* Source;
    const char* Temporary;
    const char* Target;
    int Error;
};

// Links the job's source under its temporary name and renames that over its target, unlinking
// it again when the rename fails. Only system calls: it may run in a process that shares this
// one's memory, on a stack of its own.
[[gnu::no_sanitize_address]] int RunLinkJob(void* Argument)
{
    auto* Job = static_cast<TLinkJob*>(Argument);
    if (::linkat(AT_FDCWD, Job->Source, AT_FDCWD, Job->Temporary, AT_SYMLINK_FOLLOW) != 0) {
        Job->Error = errno;
        return 0;
    }
    Job->Error = ::rename(Job->Temporary, Job->Target) == 0 ? 0 : errno;
    if (Job->Error != 0)
        ::unlink(Job->Temporary);
    return 0;
}

// The job in a process of its own, which leaves this process's group first.
[[gnu::no_sanitize_address]] int RunLinkJobApart(void* Argument)
{
    ::setpgid(0, 0);
    return RunLinkJob(Argument);
}

// Links Source under Temporary and renames that over Target; 0 or the errno of the failing
// step. The two run in a process of their own that shares this one's memory (this thread waits
// for it, as for a vfork): a kill of this process between them leaves that process to finish,
// so that the temporary name never stays behind, and since it leaves this process's group
// first, a kill of the whole group can reach it only before the link. Where no such process can
// be made, they run here.
int LinkAndRename(const char* Source, const char* Temporary, const char* Target)
{
    TLinkJob Job { Source, Temporary, Target, 0 };
    alignas(16) char Stack[16 * 1024];
    const pid_t Child
        = ::clone(RunLinkJobApart, Stack + sizeof Stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &Job);
    if (Child < 0) {
        RunLinkJob(&Job);
        return Job.Error;
    }
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR)
            return errno;
    return WIFEXITED(Status) ? Job.Error : EINTR;
}

// The folder part of a path, with its final "/"; empty for a bare name.
std::string FolderOf(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

// Where the symbolic links of Name lead in the end (Name itself when it is no link), and the
// status of that final name when it exists (it need not).
TFileError FollowLinks(
    const std::string& Name, std::string& Target, std::optional<struct stat>& Final)
{
    std::string Path = Name;
    for (int Hop = 0;; ++Hop) {
        struct stat Status;
        const bool Exists = ::lstat(Path.c_str(), &Status) == 0;
        if (!Exists || !S_ISLNK(Status.st_mode)) {
            Final = Exists ? std::optional(Status) : std::nullopt;
            Target = std::move(Path);
            return {};
        }
        if (Hop == kMaxLinkHops)
            return { ELOOP, TFileOperation::Create };
        std::string Link(PATH_MAX, '\0');
        const ssize_t Length = ::readlink(Path.c_str(), Link.data(), Link.size());
        if (Length < 0)
            return { errno, TFileOperation::Create };
        Link.resize(static_cast<std::size_t>(Length));
        // A relative link is read from the folder that holds it.
        Path = !Link.empty() && Link.front() == '/' ? Link : FolderOf(Path) + Link;
    }
}

// A name such as "dir/" or ".." cannot be renamed or linked onto; the system refuses it in
// place.
bool IsRenamable(const std::string& Name) { return !Name.empty() && Name != "." && Name != ".."; }

// The name under which the system shows an open descriptor as a link to its file.
std::string DescriptorPath(int Descriptor) { return "/proc/self/fd/" + std::to_string(Descriptor); }

// Puts From in place as To unless To exists, without a moment in which another file of that
// name could be replaced.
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

// Lets reads and writes wait as usual once the file is known to be one that takes them. The
// file was opened with no status flag but O_NONBLOCK, so setting none clears just that.
void ClearNonBlocking(int Descriptor) { ::fcntl(Descriptor, F_SETFL, 0); }

}

int InOutErrorFromErrno(int Errno, TFileOperation Operation)
{
    // Numbers without a platform equivalent are shown as "I/O error N" with N above 1000, so
    // they can never be mistaken for one of the platform's own numbers.
    constexpr int kUnmappedBase = 1000;
    switch (Errno) {
    case ENOENT:
        return Operation == TFileOperation::Open ? EInOutError::kFileNotFound
                                                 : EInOutError::kInvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return EInOutError::kInvalidFilename;
    case EMFILE:
    case ENFILE:
        return EInOutError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return EInOutError::kFileAccessDenied;
    case ENXIO:
    case ENODEV:
        return EInOutError::kInvalidDrive;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return EInOutError::kDiskFull;
    default:
        return kUnmappedBase + Errno;
    }
}

TFileHandle::TFileHandle(TFileHandle&& Other) noexcept
    : FDescriptor(std::exchange(Other.FDescriptor, -1))
{
}

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept
{
    if (this != &Other) {
        Close();
        FDescriptor = std::exchange(Other.FDescriptor, -1);
    }
    return *this;
}

TFileHandle::~TFileHandle() { Close(); }

int TFileHandle::Close() noexcept
{
    if (FDescriptor < 0)
        return 0;
    return ::close(std::exchange(FDescriptor, -1)) == 0 ? 0 : errno;
}

TFileError TInputFile::Open(const std::string& FileName)
{
    assert(!FHandle.IsOpen());
    // Looking first means a FIFO or a device is never opened at all; the second look at the
    // opened file catches a name that was swapped in between.
    struct stat Status;
    if (::stat(FileName.c_str(), &Status) != 0)
        return { errno, TFileOperation::Open };
    auto Refusal = [](const struct stat& Checked) {
        return S_ISREG(Checked.st_mode) ? 0 : S_ISDIR(Checked.st_mode) ? EISDIR : EACCES;
    };
    if (const int Error = Refusal(Status))
        return { Error, TFileOperation::Open };
    TFileHandle File(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!File.IsOpen())
        return { errno, TFileOperation::Open };
    if (::fstat(File.Get(), &Status) != 0)
        return { errno, TFileOperation::Open };
    if (const int Error = Refusal(Status))
        return { Error, TFileOperation::Open };
    ClearNonBlocking(File.Get());
    FSize = static_cast<std::uint64_t>(Status.st_size);
    FHandle = std::move(File);
    return {};
}

TFileError TInputFile::OpenStandardInput()
{
    assert(!FHandle.IsOpen());
    TFileHandle File(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!File.IsOpen())
        return { errno, TFileOperation::Open };
    struct stat Status;
    if (::fstat(File.Get(), &Status) != 0)
        return { errno, TFileOperation::Open };
    if (S_ISDIR(Status.st_mode))
        return { EISDIR, TFileOperation::Open };
    // A pipe has no size to read up to: it is read to its end.
    FSize = S_ISREG(Status.st_mode) ? static_cast<std::uint64_t>(Status.st_size) : 0;
    FHandle = std::move(File);
    return {};
}

TFileError TInputFile::Read(void* Data, std::size_t Size, std::size_t& Count)
{
    Count = 0;
    for (;;) {
        const ssize_t Done = ::read(FHandle.Get(), Data, Size);
        if (Done >= 0) {
            Count = static_cast<std::size_t>(Done);
            return {};
        }
        if (errno != EINTR)
            return { errno, TFileOperation::Read };
    }
}

TFileError TInputFile::ReadAll(TBytes& Bytes, std::uint64_t MaxBytes)
{
    if (FSize > MaxBytes)
        return { EFBIG, TFileOperation::Read };
    Bytes.resize(static_cast<std::size_t>(FSize));
    std::size_t Used = 0;
    // A large file read in parts from where it stands, which a pipe has not; whatever part ends
    // short, because the file shrank meanwhile, is read on from there as it is now.
    const int Parts = PartsFor(Bytes.size());
    const off_t Start = Parts > 1 ? ::lseek(FHandle.Get(), 0, SEEK_CUR) : -1;
    if (Start >= 0) {
        int Errno = 0;
        Used = ReadInParts(FHandle.Get(), Start, Bytes.data(), Bytes.size(), Parts, Errno);
        if (Errno != 0)
            return { Errno, TFileOperation::Read };
        if (::lseek(FHandle.Get(), Start + static_cast<off_t>(Used), SEEK_SET) < 0)
            return { errno, TFileOperation::Read };
    } else if (Bytes.size() >= kLargeBufferBytes) {
        Prefault(Bytes.data(), Bytes.size());
    }
    while (Used < Bytes.size()) {
        std::size_t Count = 0;
        if (auto Error = Read(Bytes.data() + Used, Bytes.size() - Used, Count))
            return Error;
        if (Count == 0) {
            Bytes.resize(Used);
            return {};
        }
        Used += Count;
    }
    // Whatever follows the size known at the opening was added since, or belongs to a file
    // that does not know its size (those of /proc).
    std::uint8_t Probe[kProbeSize];
    for (;;) {
        std::size_t Count = 0;
        if (auto Error = Read(Probe, sizeof Probe, Count))
            return Error;
        if (Count == 0)
            return {};
        if (Bytes.size() + Count > MaxBytes)
            return { EFBIG, TFileOperation::Read };
        Bytes.insert(Bytes.end(), Probe, Probe + Count);
    }
}

TFileError TInputFile::ReadHead(TBytes& Bytes, std::size_t Size)
{
    Bytes.resize(Size);
    std::size_t Used = 0;
    while (Used < Size) {
        std::size_t Count = 0;
        if (auto Error = Read(Bytes.data() + Used, Size - Used, Count)) {
            Bytes.clear();
            return Error;
        }
        if (Count == 0)
            break;
        Used += Count;
    }
    Bytes.resize(Used);
    return {};
}

TFileError TInputFile::Close()
{
    const int Error = FHandle.Close();
    if (Error != 0 && Error != EINTR)
        return { Error, TFileOperation::Close };
    return {};
}

TSaveFile::~TSaveFile() { Discard(); }

TFileError TSaveFile::Open(const std::string& FileName, TSaveMode Mode)
{
    assert(FKind == TKind::None);
    FMode = Mode;
    FError = {};
    FReplacing = false;
    if (Mode == TSaveMode::CreateOnly) {
        if (BeginAnonymous(FileName))
            return {};
        // Any name that exists counts, a link that leads nowhere included; it is refused
        // before a temporary name is made for nothing.
        struct stat Status;
        if (::lstat(FileName.c_str(), &Status) == 0)
            return { EEXIST, TFileOperation::Create };
        if (errno != ENOENT)
            return { errno, TFileOperation::Create };
        return Begin(FileName, {}, {});
    }
    // Opening the existing file for writing tells, as the save in place always did, whether
    // it may be written; without O_NONBLOCK a FIFO without a reader would wait for ever.
    TFileHandle Existing(::open(FileName.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string Target;
    std::optional<struct stat> Final;
    if (!Existing.IsOpen()) {
        if (errno != ENOENT)
            return { errno, TFileOperation::Create };
        // No file yet, or a link that leads to none: the new file goes where the links lead.
        if (auto Error = FollowLinks(FileName, Target, Final))
            return Error;
        return Begin(Target, {}, {});
    }
    struct stat Status;
    if (::fstat(Existing.Get(), &Status) != 0)
        return { errno, TFileOperation::Create };
    FTarget = FileName;
    if (!S_ISREG(Status.st_mode)) {
        // A device or a FIFO takes the bytes as they come; there is nothing to replace.
        ClearNonBlocking(Existing.Get());
        FHandle = std::move(Existing);
        FKind = TKind::Stream;
        return {};
    }
    // The links must lead to the very file that was opened; where they do not (a name that
    // the system resolves in its own way, a change meanwhile), the file is written in place.
    if (FollowLinks(FileName, Target, Final) || !Final || Final->st_dev != Status.st_dev
        || Final->st_ino != Status.st_ino)
        return BeginInPlace(std::move(Existing), Status);
    return Begin(Target, std::move(Existing), Status);
}

bool TSaveFile::BeginAnonymous(const std::string& Target)
{
    const std::string Folder = FolderOf(Target);
    if (!IsRenamable(Target.substr(Folder.size())))
        return false;
    // The file has no name until Commit links it in place: nothing is left behind by a crash,
    // and a save that may replace nothing is one change to the folder, a link that fails on a
    // name that exists by then. The mode goes to open, so that the umask applies as to any new
    // file.
    TFileHandle File(
        ::open(Folder.empty() ? "." : Folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    // Any failure (a file system or a kernel without such files, a folder that may not be
    // written) leaves it to the named temporary file, which fails, or not, as it always did.
    // The link goes through /proc, so without it the file could never be put in place.
    if (!File.IsOpen() || ::access(DescriptorPath(File.Get()).c_str(), F_OK) != 0)
        return false;
    FHandle = std::move(File);
    FTarget = Target;
    FKind = TKind::Anonymous;
    return true;
}

TFileError TSaveFile::BeginInPlace(TFileHandle Existing, const struct stat& ExistingStatus)
{
    if (FMode == TSaveMode::ReplaceWhole)
        return { EACCES, TFileOperation::Replace };
    // The old bytes are kept, to be put back if writing the new ones fails: the file must be
    // the one opened for writing, and readable.
    TFileHandle Reading(::open(FTarget.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat Status;
    if (!Reading.IsOpen())
        return { errno, TFileOperation::Create };
    if (::fstat(Reading.Get(), &Status) != 0)
        return { errno, TFileOperation::Create };
    if (Status.st_dev != ExistingStatus.st_dev || Status.st_ino != ExistingStatus.st_ino)
        return { EACCES, TFileOperation::Create };
    ClearNonBlocking(Reading.Get());
    if (const int Error = ReadAllOf(Reading.Get(), FOldBytes))
        return { Error, TFileOperation::Create };
    ClearNonBlocking(Existing.Get());
    FHandle = std::move(Existing);
    FNewBytes.clear();
    FKind = TKind::InPlace;
    return {};
}

TFileError TSaveFile::Begin(
    const std::string& Target, TFileHandle Existing, const struct stat& ExistingStatus)
{
    FTarget = Target;
    const std::string Folder = FolderOf(Target);
    const std::string Name = Target.substr(Folder.size());
    const unsigned Mode = Existing.IsOpen() ? ExistingStatus.st_mode & 07777 : 0666;
    const bool Renamable = IsRenamable(Name);
    int Error = 0;
    if (!BeginAnonymous(Target)) {
        const std::string Stem = TemporaryStem(Folder, Name);
        for (int Attempt = 0; Renamable && Attempt < kMaxNameAttempts; ++Attempt) {
            FTemporary = TemporaryName(Folder, Stem);
            // The mode goes to open, so that a new file gets it less the umask, exactly as
            // when the file itself is created.
            FHandle = TFileHandle(::open(FTemporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, Mode));
            if (FHandle.IsOpen())
                break;
            Error = errno;
            if (Error != EEXIST)
                break;
        }
        if (FHandle.IsOpen())
            FKind = TKind::Temporary;
    }
    if (FHandle.IsOpen()) {
        if (Existing.IsOpen()) {
            FReplacing = true;
            // The owner and group stay where the system allows it (for another user's file
            // it does not, and the replacement is the saver's own); then the mode, since a
            // change of owner clears the set-ID bits.
            [[maybe_unused]] const int Owned
                = ::fchown(FHandle.Get(), ExistingStatus.st_uid, ExistingStatus.st_gid);
            if (::fchmod(FHandle.Get(), Mode) != 0)
                return Fail({ errno, TFileOperation::Create });
        }
        return {};
    }
    FTemporary.clear();
    const bool InPlace = !Renamable || Error == EACCES || Error == EPERM || Error == EROFS
        || Error == ENAMETOOLONG;
    if (!InPlace) {
        // A full disk that leaves no room for the copy fails like a write to the old file.
        const bool Full = Existing.IsOpen() && (Error == ENOSPC || Error == EDQUOT);
        return { Error, Full ? TFileOperation::Write : TFileOperation::Create };
    }
    if (Existing.IsOpen()) {
        // The file may be written but its folder not.
        FTarget = Target;
        return BeginInPlace(std::move(Existing), ExistingStatus);
    }
    FHandle = TFileHandle(
        ::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!FHandle.IsOpen())
        return { errno, TFileOperation::Create };
    FKind = TKind::NewInPlace;
    return {};
}

TFileError TSaveFile::Fail(TFileError Error)
{
    FError = Error;
    return Error;
}

TFileError WriteAll(int Descriptor, const void* Data, std::size_t Size)
{
    const auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t Done = ::write(Descriptor, Bytes, Size);
        if (Done > 0) {
            Bytes += Done;
            Size -= static_cast<std::size_t>(Done);
        } else if (Done == 0) {
            return { ENOSPC, TFileOperation::Write };
        } else if (errno != EINTR) {
            return { errno, TFileOperation::Write };
        }
    }
    return {};
}

TFileError TSaveFile::Write(const void* Data, std::size_t Size)
{
    if (FError)
        return FError;
    assert(FKind != TKind::None);
    if (FKind == TKind::InPlace) {
        FNewBytes.append(static_cast<const char*>(Data), Size);
        return {};
    }
    if (const TFileError Error = WriteAll(FHandle.Get(), Data, Size))
        return Fail(Error);
    return {};
}

TFileError TSaveFile::ReplaceByLink()
{
    const std::string Folder = FolderOf(FTarget);
    const std::string Stem = TemporaryStem(Folder, FTarget.substr(Folder.size()));
    const std::string Source = DescriptorPath(FHandle.Get());
    for (int Attempt = 0; Attempt < kMaxNameAttempts; ++Attempt) {
        const std::string Name = TemporaryName(Folder, Stem);
        const int Error = LinkAndRename(Source.c_str(), Name.c_str(), FTarget.c_str());
        if (Error == 0) {
            FKind = TKind::Placed;
            return {};
        }
        if (Error != EEXIST)
            return { Error, TFileOperation::Close };
    }
    return { EEXIST, TFileOperation::Close };
}

TFileError TSaveFile::CommitInPlace()
{
    const int Descriptor = FHandle.Get();
    auto Put = [&](const std::string& Bytes) {
        int Error = WriteAllAt(Descriptor, Bytes);
        if (Error == 0 && ::ftruncate(Descriptor, static_cast<off_t>(Bytes.size())) != 0)
            Error = errno;
        return Error != 0 ? Error : Sync(Descriptor);
    };
    // The new length is reserved first, without changing the file's size, so that a full
    // disk fails before a byte changes. A file system without reservations goes on: a failing
    // write then puts the old bytes back, which fit where they were.
    if (!FNewBytes.empty()) {
        int Reserved;
        do
            Reserved = ::fallocate(
                Descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(FNewBytes.size()));
        while (Reserved != 0 && errno == EINTR);
        if (Reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return { errno, TFileOperation::Write };
    }
    if (const int Error = Put(FNewBytes)) {
        Put(FOldBytes);
        return { Error, TFileOperation::Write };
    }
    return {};
}

TFileError TSaveFile::Commit()
{
    if (FError)
        return FError;
    assert(FKind != TKind::None);
    TFileError Error;
    if (FKind == TKind::Anonymous) {
        if (FMode == TSaveMode::CreateOnly) {
            // Linked in place, it is a new file under its own name: a close that fails removes
            // it.
            if (::linkat(AT_FDCWD, DescriptorPath(FHandle.Get()).c_str(), AT_FDCWD, FTarget.c_str(),
                    AT_SYMLINK_FOLLOW)
                != 0)
                Error = { errno, TFileOperation::Close };
            else
                FKind = TKind::NewInPlace;
        } else {
            if (FReplacing) {
                if (const int Syncing = Sync(FHandle.Get()))
                    Error = { Syncing, TFileOperation::Write };
            } else if (::linkat(AT_FDCWD, DescriptorPath(FHandle.Get()).c_str(), AT_FDCWD,
                           FTarget.c_str(), AT_SYMLINK_FOLLOW)
                == 0) {
                // Nothing to replace: linked in place at once, as a new file.
                FKind = TKind::NewInPlace;
            } else if (errno != EEXIST) {
                Error = { errno, TFileOperation::Close };
            }
            // A name only at the rename: a kill while the file was written leaves nothing.
            if (!Error && FKind == TKind::Anonymous)
                Error = ReplaceByLink();
        }
    }
    if (!Error && FKind == TKind::Temporary) {
        // Only a file that replaces another waits for the disk: a crash right after the
        // rename must not leave an empty file where the old one was. A new file risks
        // nothing that existed, so it spares the wait.
        const int Syncing = FReplacing ? Sync(FHandle.Get()) : 0;
        if (Syncing != 0)
            Error = { Syncing, TFileOperation::Write };
        else if (const int Closing = FHandle.Close())
            Error = { Closing, TFileOperation::Close };
        else if (const int Renaming = FMode == TSaveMode::CreateOnly
                ? RenameNoReplace(FTemporary, FTarget)
                : (::rename(FTemporary.c_str(), FTarget.c_str()) == 0 ? 0 : errno))
            Error = { Renaming, TFileOperation::Close };
        else
            FTemporary.clear();
    } else if (!Error && FKind == TKind::InPlace) {
        Error = CommitInPlace();
    }
    if (!Error && FKind != TKind::Temporary) {
        if (const int Closing = FHandle.Close())
            Error = { Closing, TFileOperation::Close };
    }
    if (Error) {
        Discard();
        return Fail(Error);
    }
    FKind = TKind::None;
    FTemporary.clear();
    return {};
}

void TSaveFile::Discard() noexcept
{
    FHandle.Close();
    if (FKind == TKind::Temporary && !FTemporary.empty())
        ::unlink(FTemporary.c_str());
    else if (FKind == TKind::NewInPlace)
        ::unlink(FTarget.c_str());
    FTemporary.clear();
    FNewBytes.clear();
    FOldBytes.clear();
    FKind = TKind::None;
}

void SaveFileBytes(const std::string& FileName, std::span<const std::uint8_t> Bytes, TSaveMode Mode)
{
    TSaveFile File;
    auto Check = [&](const TFileError& Error) {
        if (!Error)
            return;
        if (Mode == TSaveMode::CreateOnly && Error.Errno == EEXIST)
            throw EFileExists();
        if (Error.Operation == TFileOperation::Replace)
            throw EUnsafeReplace();
        if (Error.Operation == TFileOperation::Create)
            throw EFCreateError(FileName);
        throw EWriteError();
    };
    Check(File.Open(FileName, Mode));
    Check(File.Write(Bytes.data(), Bytes.size()));
    Check(File.Commit());
}

}
