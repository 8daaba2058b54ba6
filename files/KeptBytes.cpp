#include "files/KeptBytes.h"

#include "base/Messages.h"
#include "files/FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// The first line of every record; a record of any other shape is no record of ours.
constexpr std::string_view kRecordHeader = "bitloom kept bytes 1\n";
constexpr std::string_view kCopyEnding = ".old";
constexpr std::string_view kRecordEnding = ".save";
constexpr std::string_view kPartEnding = ".part";
// A copy whose file changed meanwhile: no start-up removes it.
constexpr std::string_view kKeptEnding = ".kept";

bool EndsWith(std::string_view Text, std::string_view Ending)
{
    return Text.size() >= Ending.size() && Text.substr(Text.size() - Ending.size()) == Ending;
}

// The value of the environment variable Name where it is an absolute path.
std::string AbsoluteFromEnvironment(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value != nullptr && Value[0] == '/' ? std::string(Value) : std::string();
}

// Whether Path is a folder of this user's own that no one else may enter.
bool IsOwnPrivateFolder(const std::string& Path)
{
    struct stat Status;
    return ::lstat(Path.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode)
        && Status.st_uid == ::geteuid() && (Status.st_mode & 077) == 0;
}

// Makes the folder Path with mode 0700 unless it exists; 0 or an errno.
int MakeFolder(const std::string& Path)
{
    if (::mkdir(Path.c_str(), 0700) == 0)
        return ::chmod(Path.c_str(), 0700) == 0 ? 0 : errno;
    return errno == EEXIST ? 0 : errno;
}

// Makes the folder of the copies, with the folders above it that the program owns; 0 or an
// errno, EACCES where one of them is not this user's own.
int MakeKeptBytesFolder(std::string& Folder)
{
    std::string Base = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (Base.empty()) {
        Base = AbsoluteFromEnvironment("XDG_CACHE_HOME");
        if (Base.empty()) {
            const std::string Home = AbsoluteFromEnvironment("HOME");
            if (Home.empty())
                return ENOENT;
            Base = Home + "/.cache";
        }
        if (const int Error = MakeFolder(Base))
            return Error;
    }
    for (const std::string& Own : { Base + "/bitloom", Base + "/bitloom/saves" }) {
        if (const int Error = MakeFolder(Own))
            return Error;
        if (!IsOwnPrivateFolder(Own))
            return EACCES;
    }
    Folder = Base + "/bitloom/saves";
    return 0;
}

// Writes Bytes as the new file Path of mode 0600 and flushes it; 0 or an errno, after which
// no file of that name is left.
int WriteNewFile(const std::string& Path, std::string_view Bytes)
{
    TFileHandle File(::open(
        Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!File.IsOpen())
        return errno;
    int Error = ::fchmod(File.Get(), 0600) == 0 ? 0 : errno;
    if (Error == 0)
        Error = WriteAllAt(File.Get(), Bytes);
    if (Error == 0)
        Error = Sync(File.Get());
    if (Error == 0)
        Error = File.Close();
    if (Error != 0)
        ::unlink(Path.c_str());
    return Error;
}

// The whole of the file Path; false where it cannot be read.
bool ReadWholeFile(const std::string& Path, std::string& Bytes)
{
    TFileHandle File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    return File.IsOpen() && ReadAllOf(File.Get(), Bytes) == 0;
}

// What a record says of the file it belongs to.
struct TRecord {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::string Path;
};

std::string RecordText(const TRecord& Record)
{
    // The path comes last and runs to the end, so that any byte of a name may stand in it.
    return std::string(kRecordHeader) + std::to_string(Record.Device) + " "
        + std::to_string(Record.Inode) + " " + std::to_string(Record.Size) + "\n" + Record.Path;
}

bool ParseRecord(const std::string& Text, TRecord& Record)
{
    if (Text.compare(0, kRecordHeader.size(), kRecordHeader) != 0)
        return false;
    const auto LineEnd = Text.find('\n', kRecordHeader.size());
    if (LineEnd == std::string::npos)
        return false;
    std::istringstream Numbers(Text.substr(kRecordHeader.size(), LineEnd - kRecordHeader.size()));
    unsigned long long Device = 0, Inode = 0;
    long long Size = -1;
    if (!(Numbers >> Device >> Inode >> Size) || Size < 0)
        return false;
    Record.Device = static_cast<dev_t>(Device);
    Record.Inode = static_cast<ino_t>(Inode);
    Record.Size = static_cast<off_t>(Size);
    Record.Path = Text.substr(LineEnd + 1);
    return !Record.Path.empty() && Record.Path.front() == '/';
}

// Writes Bytes back over the file Record names, if it is still the same one; false where it
// is not or cannot be written.
bool PutBack(const TRecord& Record, const std::string& Bytes)
{
    if (Bytes.size() != static_cast<std::size_t>(Record.Size))
        return false;
    TFileHandle File(::open(Record.Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat Status;
    if (!File.IsOpen() || ::fstat(File.Get(), &Status) != 0 || !S_ISREG(Status.st_mode)
        || Status.st_dev != Record.Device || Status.st_ino != Record.Inode)
        return false;
    ClearNonBlocking(File.Get());
    return WriteAllAt(File.Get(), Bytes) == 0
        && ::ftruncate(File.Get(), static_cast<off_t>(Bytes.size())) == 0 && Sync(File.Get()) == 0
        && File.Close() == 0;
}

}

std::string KeptBytesFolder()
{
    std::string Base = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (Base.empty())
        Base = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    if (Base.empty()) {
        const std::string Home = AbsoluteFromEnvironment("HOME");
        if (Home.empty())
            return {};
        Base = Home + "/.cache";
    }
    return Base + "/bitloom/saves";
}

int TKeptBytes::Keep(const std::string& Path, const struct stat& Status, std::string_view Bytes)
{
    Remove();
    std::string Folder;
    if (const int Error = MakeKeptBytesFolder(Folder))
        return Error;
    TFileHandle Locked(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Locked.IsOpen())
        return errno;
    while (::flock(Locked.Get(), LOCK_SH) != 0)
        if (errno != EINTR)
            return errno;
    TRecord Record { Status.st_dev, Status.st_ino, static_cast<off_t>(Bytes.size()), Path };
    if (Record.Path.front() != '/') {
        char Current[PATH_MAX];
        if (::getcwd(Current, sizeof Current) == nullptr)
            return errno;
        Record.Path = std::string(Current) + "/" + Record.Path;
    }
    const std::string Stem = Folder + "/" + RandomSuffix();
    const std::string Copy = Stem + std::string(kCopyEnding);
    const std::string Part = Stem + std::string(kPartEnding);
    const std::string Named = Stem + std::string(kRecordEnding);
    if (const int Error = WriteNewFile(Copy, Bytes))
        return Error;
    // The record appears whole or not at all, and only once the copy is on the disk.
    int Error = WriteNewFile(Part, RecordText(Record));
    if (Error == 0 && ::rename(Part.c_str(), Named.c_str()) != 0) {
        Error = errno;
        ::unlink(Part.c_str());
    }
    if (Error == 0)
        Error = Sync(Locked.Get());
    if (Error != 0) {
        ::unlink(Named.c_str());
        ::unlink(Copy.c_str());
        return Error;
    }
    FFolder = std::move(Locked);
    FCopy = Copy;
    FRecord = Named;
    return 0;
}

void TKeptBytes::Remove() noexcept
{
    // The record goes first: a copy without one is known to be of no use.
    if (!FRecord.empty())
        ::unlink(FRecord.c_str());
    if (!FCopy.empty())
        ::unlink(FCopy.c_str());
    FRecord.clear();
    FCopy.clear();
    FFolder.Close();
}

std::vector<TCutSave> RestoreCutSaves() noexcept
{
    std::vector<TCutSave> Found;
    try {
        const std::string Folder = KeptBytesFolder();
        if (Folder.empty() || !IsOwnPrivateFolder(Folder))
            return Found;
        TFileHandle Locked(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A save going on meanwhile holds the folder: its copies are left for the next start.
        if (!Locked.IsOpen() || ::flock(Locked.Get(), LOCK_EX | LOCK_NB) != 0)
            return Found;
        std::vector<std::string> Names;
        if (DIR* Listing = ::fdopendir(::dup(Locked.Get()))) {
            while (const dirent* Entry = ::readdir(Listing))
                Names.emplace_back(Entry->d_name);
            ::closedir(Listing);
        }
        auto Exists = [&](const std::string& Name) {
            struct stat Status;
            return ::lstat((Folder + "/" + Name).c_str(), &Status) == 0;
        };
        for (const std::string& Name : Names) {
            const std::string Path = Folder + "/" + Name;
            if (EndsWith(Name, kPartEnding) || EndsWith(Name, kRecordEnding)) {
                // A record of no copy: a save that ended, or was cut before it kept anything.
                const std::string Stem = Name.substr(0, Name.rfind('.'));
                if (!Exists(Stem + std::string(kCopyEnding)))
                    ::unlink(Path.c_str());
                continue;
            }
            if (!EndsWith(Name, kCopyEnding))
                continue;
            const std::string Stem = Path.substr(0, Path.size() - kCopyEnding.size());
            const std::string RecordPath = Stem + std::string(kRecordEnding);
            std::string Text;
            if (!ReadWholeFile(RecordPath, Text)) {
                // A copy without a record belongs to a save that never touched its file.
                ::unlink(Path.c_str());
                ::unlink((Stem + std::string(kPartEnding)).c_str());
                continue;
            }
            TRecord Record;
            const bool Known = ParseRecord(Text, Record);
            std::string Bytes;
            if (Known && ReadWholeFile(Path, Bytes) && PutBack(Record, Bytes)) {
                ::unlink(RecordPath.c_str());
                ::unlink(Path.c_str());
                Found.push_back({ Record.Path, {} });
                continue;
            }
            std::string Kept = Stem + std::string(kKeptEnding);
            if (::rename(Path.c_str(), Kept.c_str()) == 0)
                ::unlink(RecordPath.c_str());
            else
                Kept = Path;
            Found.push_back({ Known ? Record.Path : RecordPath, Kept });
        }
    } catch (...) {
        // Out of memory at the start: whatever is left is found at the next start.
    }
    return Found;
}

std::string CutSaveText(const TCutSave& Save)
{
    if (Save.KeptCopy.empty())
        return messages::FormatMessage(messages::kCutSaveRestoredFormat, Save.Target);
    return messages::Format(messages::kCutSaveKeptFormat, { Save.Target, Save.KeptCopy });
}

}
