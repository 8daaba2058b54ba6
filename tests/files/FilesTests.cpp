#include "base/Exceptions.h"
#include "base/Parts.h"
#include "files/Files.h"
#include "files/KeptBytes.h"
#include "files/TextFiles.h"
#include "platform/core/Graphics.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/Pictures.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// The test program is linked with --wrap=fsync, --wrap=rename and --wrap=pread, so every call
// of the code under test passes here first and a test can look at the files at that moment, or
// change them.
std::function<void(int Descriptor)> OnFsync;
std::function<void(const char* From, const char* To)> OnRename;
// When not 0, every rename fails with this errno (after OnRename has seen it).
int RenameFailsWith = 0;
// Runs once, before the first read at an offset reads anything; the reads of the other threads
// wait for it.
std::function<void()> BeforeFirstPread;
std::mutex PreadLock;
std::atomic<int> PreadCalls { 0 };

extern "C" int __real_fsync(int Descriptor);
extern "C" int __real_rename(const char* From, const char* To);
extern "C" ssize_t __real_pread(int Descriptor, void* Data, std::size_t Size, off_t Offset);

extern "C" ssize_t __wrap_pread(int Descriptor, void* Data, std::size_t Size, off_t Offset)
{
    {
        std::lock_guard Guard(PreadLock);
        if (auto Hook = std::exchange(BeforeFirstPread, nullptr))
            Hook();
    }
    ++PreadCalls;
    return __real_pread(Descriptor, Data, Size, Offset);
}

extern "C" int __wrap_fsync(int Descriptor)
{
    if (OnFsync)
        OnFsync(Descriptor);
    return __real_fsync(Descriptor);
}

extern "C" int __wrap_rename(const char* From, const char* To)
{
    if (OnRename)
        OnRename(From, To);
    if (RenameFailsWith != 0) {
        errno = RenameFailsWith;
        return -1;
    }
    return __real_rename(From, To);
}

namespace {

using namespace platform;
using support::BecomeOrdinaryUser;
using support::InChild;
using support::kNobody;
using support::Names;
using support::ReadFile;
using support::WriteFile;

// A fresh folder for a test's files that any user may pass through, removed afterwards
// whatever modes the test left in it.
class TScratch {
public:
    TScratch()
    {
        std::string Pattern = (fs::temp_directory_path() / "files-XXXXXX").string();
        EXPECT_NE(::mkdtemp(Pattern.data()), nullptr);
        Path = Pattern;
        ::chmod(Path.c_str(), 0755);
    }
    ~TScratch()
    {
        for (const auto& Entry : fs::recursive_directory_iterator(Path))
            if (Entry.is_directory() && !Entry.is_symlink())
                ::chmod(Entry.path().c_str(), 0700);
        fs::remove_all(Path);
    }

    std::string operator/(const std::string& Name) const { return (Path / Name).string(); }

    fs::path Path;
};

// While it lives, the user's runtime folder ($XDG_RUNTIME_DIR, where the old bytes of a file
// written in place are kept) is a fresh folder that any user may write, as the users a test
// becomes must.
class TRuntimeFolder {
public:
    TRuntimeFolder()
    {
        if (const char* Saved = std::getenv("XDG_RUNTIME_DIR"))
            Previous = Saved;
        ::setenv("XDG_RUNTIME_DIR", Folder.Path.c_str(), 1);
        ::chmod(Folder.Path.c_str(), 01777);
    }
    ~TRuntimeFolder()
    {
        if (Previous)
            ::setenv("XDG_RUNTIME_DIR", Previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // What the folder of kept bytes holds: nothing once every save in place has ended.
    std::vector<std::string> Kept() const
    {
        const fs::path Saves = KeptBytesFolder();
        return fs::exists(Saves) ? Names(Saves) : std::vector<std::string> {};
    }

    TScratch Folder;
    std::optional<std::string> Previous;
};

struct stat StatusOf(const std::string& FileName)
{
    struct stat Status { };
    EXPECT_EQ(::lstat(FileName.c_str(), &Status), 0) << FileName;
    return Status;
}

// "ok", or the message of the platform error that Action throws.
std::string Outcome(const std::function<void()>& Action)
{
    try {
        Action();
        return "ok";
    } catch (const Exception& Error) {
        return Error.what();
    }
}

// Makes every write beyond Limit bytes of a file fail with EFBIG, as a full disk would.
void LimitFileSize(rlim_t Limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Size { Limit, Limit };
    ::setrlimit(RLIMIT_FSIZE, &Size);
}

// Moves this process into a mount namespace inside a user namespace of its own, as the same
// user: nothing mounted then reaches the system's. False where the system does not allow it.
bool EnterOwnNamespaces()
{
    const uid_t User = ::geteuid();
    const gid_t Group = ::getegid();
    auto Put = [](const char* Name, const std::string& Text) {
        std::ofstream Out(Name);
        Out << Text;
        return Out.flush().good();
    };
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && Put("/proc/self/setgroups", "deny")
        && Put("/proc/self/uid_map", std::to_string(User) + " " + std::to_string(User) + " 1")
        && Put("/proc/self/gid_map", std::to_string(Group) + " " + std::to_string(Group) + " 1");
}

// Gives this process an empty /proc of its own, as in a container or a chroot without one, so
// that no descriptor can be reached by a name; false where the system does not allow it. For
// a child process only: it is not undone.
bool HideProc()
{
    const uid_t User = ::geteuid();
    if (User == 0 ? ::unshare(CLONE_NEWNS) != 0 : !EnterOwnNamespaces())
        return false;
    // /proc private first (not the root, which a chroot need not have as a mount), so that the
    // empty /proc stays in this process's namespace.
    if (::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0555") != 0)
        return false;
    if (User != 0) {
        // The user namespace gave every capability; without them the permission bits apply
        // as they do outside.
        __user_cap_header_struct Header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] {};
        if (::syscall(SYS_capset, &Header, Data) != 0)
            return false;
    }
    return !fs::exists("/proc/self");
}

// Mounts a file system of Bytes over Folder, for this process alone, and stays the same user
// with every capability within its namespaces; false where the system does not allow it. For
// a child process only: it is not undone.
bool OnSmallDisk(const fs::path& Folder, std::size_t Bytes)
{
    // Root needs only a mount namespace of its own (a chroot allows no user namespace); the
    // folder becomes a private mount point first, so that the new file system stays in it.
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, Folder.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
            return false;
    } else if (!EnterOwnNamespaces()) {
        return false;
    }
    const std::string Options = "size=" + std::to_string(Bytes) + ",mode=0755";
    return ::mount("none", Folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options.c_str()) == 0;
}

// Whether Text is well-formed UTF-8.
bool IsUtf8(std::string_view Text)
{
    for (std::size_t Index = 0; Index < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[Index]);
        const std::size_t Length = Lead < 0x80 ? 1
            : (Lead & 0xE0) == 0xC0            ? 2
            : (Lead & 0xF0) == 0xE0            ? 3
            : (Lead & 0xF8) == 0xF0            ? 4
                                               : 0;
        if (Length == 0 || Index + Length > Text.size())
            return false;
        for (std::size_t Next = 1; Next < Length; ++Next)
            if ((static_cast<unsigned char>(Text[Index + Next]) & 0xC0) != 0x80)
                return false;
        Index += Length;
    }
    return true;
}

// The two ways a save that may replace nothing keeps its bytes until Commit.
struct TWay {
    const char* Name;
    // Without /proc a file without a name cannot be linked in place, so the save takes a
    // temporary name, as it does where the system has no such files.
    bool WithoutProc;
};

void PrintTo(const TWay& Way, std::ostream* Out) { *Out << Way.Name; }

const TWay kWays[] = { { "Anonymous", false }, { "Named", true } };

constexpr const char* kProcStays = "the system lets no process hide /proc";

// Runs Action in a child process that has the way's /proc, and gives what it returned.
std::string InWay(const TWay& Way, const std::function<std::string()>& Action)
{
    return InChild([&] { return Way.WithoutProc && !HideProc() ? kProcStays : Action(); });
}

// Whether the system lets a child process take Way.
bool CanTake(const TWay& Way)
{
    return InWay(Way, [] { return std::string("ok"); }) != kProcStays;
}

// Whether Folder takes files without a name.
bool TakesAnonymousFiles(const fs::path& Folder)
{
    return TFileHandle(::open(Folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600)).IsOpen();
}

// One of the two saves: what it writes and what it reports when the disk is full.
struct TSaver {
    const char* Name;
    std::function<void(const std::string& FileName, TSaveMode Mode)> Save;
    // The bytes a successful save writes.
    std::string Content;
    const char* DiskFull;
    // The message when the file cannot be created.
    std::function<std::string(const std::string& FileName)> CannotCreate;
};

// A 300 x 200 picture without a stored image, so the save encodes it: 180054 bytes.
const TBitmap& Picture()
{
    static const auto Bitmap = [] {
        auto Made = std::make_unique<TBitmap>();
        TPixels Pixels(300 * 200);
        for (std::size_t Index = 0; Index < Pixels.size(); ++Index)
            Pixels[Index] = static_cast<std::uint32_t>(Index * 2654435761u) & 0xFFFFFF;
        Made->SetPixelData(300, 200, std::move(Pixels), {});
        return Made;
    }();
    return *Bitmap;
}

// Enough lines for several chunks, so that some are written before Close.
std::vector<std::string> TextLines()
{
    std::vector<std::string> Lines { "/* XPM */" };
    for (int Index = 0; Index < 3000; ++Index)
        Lines.push_back('"' + std::to_string(Index) + std::string(100, 'r') + "\",");
    return Lines;
}

std::string TextContent()
{
    std::string Text;
    for (const auto& Line : TextLines())
        Text += Line + "\r\n";
    return Text;
}

std::vector<TSaver> Savers()
{
    return {
        { "Bmp", [](const std::string& Name, TSaveMode Mode) { Picture().SaveToFile(Name, Mode); },
            support::Bmp24(Picture().Width(), Picture().Height(), support::PixelsOf(Picture())),
            "Stream write error",
            [](const std::string& Name) { return "Cannot create file " + Name; } },
        { "Text",
            [](const std::string& Name, TSaveMode Mode) {
                TTextWriter Writer(Name, Mode);
                for (const auto& Line : TextLines())
                    Writer.WriteLine(Line);
                Writer.Close();
            },
            TextContent(), "Disk full", [](const std::string&) { return "File access denied"; } },
    };
}

void PrintTo(const TSaver& Saver, std::ostream* Out) { *Out << Saver.Name; }

// A save in one of both ways: where the system has files without a name, and where not; a
// way this process cannot take is skipped.
class TSaverInWay : public testing::TestWithParam<std::tuple<TSaver, TWay>> {
protected:
    void SetUp() override
    {
        if (!CanTake(Way()))
            GTEST_SKIP() << kProcStays;
    }

    const TSaver& Saver() const { return std::get<0>(GetParam()); }
    const TWay& Way() const { return std::get<1>(GetParam()); }
};

// The saves, each in both ways.
class TSaves : public TSaverInWay {
protected:
    // Saves in this process, whose way is taken already.
    std::string SaveHere(const std::string& FileName, TSaveMode Mode = TSaveMode::Replace)
    {
        return Outcome([&] { Saver().Save(FileName, Mode); });
    }
    // Saves in the test's way: without /proc, in a child process that hides it.
    std::string Save(const std::string& FileName, TSaveMode Mode = TSaveMode::Replace)
    {
        if (!Way().WithoutProc)
            return SaveHere(FileName, Mode);
        return InWay(Way(), [&] { return SaveHere(FileName, Mode); });
    }

    TRuntimeFolder Runtime;
    TScratch Dir;
};

TEST_P(TSaves, FullDiskLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const TSaver& Saver = this->Saver();
    const std::string Old(90, 'o');
    // Nothing fits, the headers fit, all but the last byte fits.
    for (rlim_t Limit : { rlim_t(0), rlim_t(4096), rlim_t(Saver.Content.size() - 1) }) {
        SCOPED_TRACE("limit " + std::to_string(Limit));
        WriteFile(Dir / "keep", Old);
        EXPECT_EQ(InChild([&] {
            LimitFileSize(Limit);
            return Save(Dir / "keep");
        }),
            Saver.DiskFull);
        EXPECT_EQ(ReadFile(Dir / "keep"), Old);
        EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "keep" });

        EXPECT_EQ(InChild([&] {
            LimitFileSize(Limit);
            return Save(Dir / "new");
        }),
            Saver.DiskFull);
        EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "keep" });
    }
    // Without the limit the same saves succeed with exactly the content.
    EXPECT_EQ(Save(Dir / "keep"), "ok");
    EXPECT_EQ(ReadFile(Dir / "keep"), Saver.Content);
}

TEST_P(TSaves, ReplacedFileKeepsItsModeAndOwner)
{
    const std::string Target = Dir / "shared";
    WriteFile(Target, "old");
    ::chmod(Target.c_str(), 0646);
    const bool Root = ::geteuid() == 0;
    if (Root) {
        ASSERT_EQ(::chown(Target.c_str(), kNobody, kNobody), 0);
    }
    const ino_t OldInode = StatusOf(Target).st_ino;
    // A strict umask must not take bits from the file's mode.
    EXPECT_EQ(InChild([&] {
        ::umask(077);
        return Save(Target);
    }),
        "ok");
    const struct stat After = StatusOf(Target);
    EXPECT_EQ(ReadFile(Target), Saver().Content);
    EXPECT_EQ(After.st_mode & 07777, 0646u);
    // A new file was put in place of the old one, not the old one overwritten.
    EXPECT_NE(After.st_ino, OldInode);
    if (Root) {
        EXPECT_EQ(After.st_uid, kNobody);
        EXPECT_EQ(After.st_gid, kNobody);
    }
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "shared" });
}

TEST_P(TSaves, NewFileGetsTheUsualModeLessTheUmask)
{
    for (mode_t Mask : { mode_t(022), mode_t(027), mode_t(0) }) {
        const std::string Target = Dir / ("new" + std::to_string(Mask));
        const std::string Mode = InChild([&] {
            ::umask(Mask);
            const std::string Result = Save(Target);
            return Result != "ok" ? Result : std::to_string(StatusOf(Target).st_mode & 07777);
        });
        EXPECT_EQ(Mode, std::to_string(0666 & ~Mask)) << "umask " << Mask;
    }
}

TEST_P(TSaves, SymbolicLinkStaysALinkAndItsFileIsReplaced)
{
    struct TLinkCase {
        const char* Name;
        // Link names and what each leads to (a leading "/" for the test's folder); the save
        // goes to the first.
        std::vector<std::pair<std::string, std::string>> Links;
        std::string Final;
    };
    const std::vector<TLinkCase> Cases = {
        { "Relative", { { "link", "real/picture" } }, "real/picture" },
        { "Chain", { { "link", "second" }, { "second", "real/../real/picture" } }, "real/picture" },
        { "Absolute", { { "link", "/real/picture" } }, "real/picture" },
        { "Dangling", { { "link", "real/absent" } }, "real/absent" },
    };
    for (const TLinkCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratch Folder;
        fs::create_directory(Folder.Path / "real");
        WriteFile(Folder / "real/picture", "old");
        for (const auto& [Link, To] : Case.Links) {
            const std::string Target = To.front() == '/' ? Folder / To.substr(1) : To;
            ASSERT_EQ(::symlink(Target.c_str(), (Folder / Link).c_str()), 0);
        }
        const std::vector<std::string> Before = Names(Folder.Path);
        std::vector<std::string> RealAfter = Names(Folder.Path / "real");
        if (!fs::exists(Folder / Case.Final))
            RealAfter.insert(RealAfter.begin(), fs::path(Case.Final).filename().string());
        EXPECT_EQ(Save(Folder / Case.Links.front().first), "ok");
        for (const auto& [Link, To] : Case.Links)
            EXPECT_TRUE(fs::is_symlink(Folder / Link)) << Link;
        EXPECT_EQ(ReadFile(Folder / Case.Final), Saver().Content);
        EXPECT_EQ(Names(Folder.Path), Before);
        EXPECT_EQ(Names(Folder.Path / "real"), RealAfter);
    }
}

TEST_P(TSaves, FolderThatIsNotWritableIsWrittenInPlace)
{
    const TSaver& Saver = this->Saver();
    // "locked" may not be written, but its file "keep" may; "open" may be written, but its
    // file "readonly" not.
    fs::create_directory(Dir.Path / "locked");
    fs::create_directory(Dir.Path / "open");
    WriteFile(Dir / "locked/keep", "old");
    WriteFile(Dir / "open/readonly", "old");
    ::chmod((Dir / "locked/keep").c_str(), 0666);
    ::chmod((Dir / "open/readonly").c_str(), 0444);
    ::chmod((Dir / "locked").c_str(), 0555);
    ::chmod((Dir / "open").c_str(), 0777);
    const ino_t Inode = StatusOf(Dir / "locked/keep").st_ino;

    auto AsOrdinaryUser = [&](const std::string& Name, TSaveMode Mode = TSaveMode::Replace) {
        return InWay(
            Way(), [&] { return BecomeOrdinaryUser() ? SaveHere(Name, Mode) : "no other user"; });
    };
    // A save that must replace the file whole refuses, and the file stays.
    EXPECT_EQ(AsOrdinaryUser(Dir / "locked/keep", TSaveMode::ReplaceWhole), "File access denied");
    EXPECT_EQ(ReadFile(Dir / "locked/keep"), "old");
    EXPECT_EQ(AsOrdinaryUser(Dir / "locked/keep"), "ok");
    EXPECT_EQ(ReadFile(Dir / "locked/keep"), Saver.Content);
    EXPECT_EQ(StatusOf(Dir / "locked/keep").st_ino, Inode);
    EXPECT_EQ(Names(Dir.Path / "locked"), std::vector<std::string> { "keep" });
    EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});

    // As before, no new file can be made in such a folder, and a read-only file is refused
    // even where its folder would let it be replaced.
    EXPECT_EQ(AsOrdinaryUser(Dir / "locked/new"), Saver.CannotCreate(Dir / "locked/new"));
    EXPECT_EQ(AsOrdinaryUser(Dir / "open/readonly"), Saver.CannotCreate(Dir / "open/readonly"));
    EXPECT_EQ(ReadFile(Dir / "open/readonly"), "old");
    EXPECT_EQ(Names(Dir.Path / "open"), std::vector<std::string> { "readonly" });
}

TEST_P(TSaves, DevicesAreWrittenNotReplaced)
{
    if (!fs::is_character_file("/dev/null"))
        GTEST_SKIP() << "no /dev/null";
    EXPECT_EQ(Save("/dev/null"), "ok");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Save("/dev/full"), Saver().DiskFull);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_P(TSaves, FifoWithoutReaderFailsAtOnce)
{
    ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0666), 0);
    const std::string Result = InChild([&] { return Save(Dir / "pipe"); }, 10);
    EXPECT_NE(Result, "ok");
    EXPECT_EQ(Result.find("killed"), std::string::npos) << Result;
    EXPECT_TRUE(fs::is_fifo(Dir / "pipe"));
}

// Bytes that differ from any save's, larger than a page and than the first chunk of text.
std::string OldBytes()
{
    std::string Old;
    for (int Index = 0; Index < 20000; ++Index)
        Old.push_back(static_cast<char>('a' + Index * 7 % 26));
    return Old;
}

// A new file, replacing one or not, takes bytes at any offset beside those written in order;
// a device takes them only in order.
TEST_P(TSaves, NewFilesTakeBytesAtAnyOffsetAndDevicesDoNot)
{
    auto SaveAtOffsets = [&](const std::string& FileName) {
        auto Work = [&] {
            TSaveFile File;
            if (File.Open(FileName, TSaveMode::Replace))
                return std::string("no open");
            if (!File.CanWriteAt())
                return std::string("in order only");
            if (File.Write("HEAD", 4) || File.WriteAt(10, "tail", 4) || File.WriteAt(4, "middle", 6)
                || File.Commit())
                return std::string("failed");
            return std::string("ok");
        };
        return Way().WithoutProc ? InWay(Way(), Work) : Work();
    };
    EXPECT_EQ(SaveAtOffsets(Dir / "new"), "ok");
    EXPECT_EQ(ReadFile(Dir / "new"), "HEADmiddletail");
    WriteFile(Dir / "old", OldBytes());
    EXPECT_EQ(SaveAtOffsets(Dir / "old"), "ok");
    EXPECT_EQ(ReadFile(Dir / "old"), "HEADmiddletail");
    if (fs::is_character_file("/dev/null")) {
        EXPECT_EQ(SaveAtOffsets("/dev/null"), "in order only");
    }
}

TEST_P(TSaves, WriteErrorInPlacePutsTheOldBytesBack)
{
    fs::create_directory(Dir.Path / "locked");
    const std::string Keep = Dir / "locked/keep";
    const std::string Old = OldBytes();
    WriteFile(Keep, Old);
    ::chmod(Keep.c_str(), 0666);
    ::chmod((Dir / "locked").c_str(), 0555);
    const ino_t Inode = StatusOf(Keep).st_ino;
    // Each limit lets the old bytes be written back, never all of the new ones.
    for (rlim_t Limit :
        { rlim_t(Old.size()), rlim_t(Old.size() + 4096), rlim_t(Saver().Content.size() - 1) }) {
        SCOPED_TRACE("limit " + std::to_string(Limit));
        EXPECT_EQ(InWay(Way(),
                      [&] {
                          if (!BecomeOrdinaryUser())
                              return std::string("no other user");
                          LimitFileSize(Limit);
                          return SaveHere(Keep);
                      }),
            Saver().DiskFull);
        EXPECT_EQ(ReadFile(Keep), Old);
        EXPECT_EQ(StatusOf(Keep).st_ino, Inode);
        EXPECT_EQ(Names(Dir.Path / "locked"), std::vector<std::string> { "keep" });
        // Put back at once, so nothing is left for the next start.
        EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
    }
}

TEST_P(TSaves, FullDiskInAFolderThatIsNotWritableChangesNothing)
{
    const std::string Old = OldBytes();
    const std::string Keep = Dir / "locked/keep";
    // On a 64 KiB file system that holds the old file, the new one cannot fit.
    const std::string Result = InChild([&] {
        if (!OnSmallDisk(Dir.Path, 64 * 1024))
            return std::string("no small file system");
        fs::create_directory(Dir.Path / "locked");
        WriteFile(Keep, Old);
        ::chmod(Keep.c_str(), 0666);
        ::chmod((Dir / "locked").c_str(), 0555);
        const struct stat Before = StatusOf(Keep);
        if (Way().WithoutProc && !HideProc())
            return std::string(kProcStays);
        if (!support::DropPrivileges())
            return std::string("privileges stay");
        std::string Told = SaveHere(Keep);
        const struct stat After = StatusOf(Keep);
        // Untouched: the reservation failed before any byte was written.
        const bool Untouched = After.st_ino == Before.st_ino
            && After.st_mtim.tv_sec == Before.st_mtim.tv_sec
            && After.st_mtim.tv_nsec == Before.st_mtim.tv_nsec;
        Told += ReadFile(Keep) == Old ? " | old bytes" : " | other bytes";
        Told += Untouched ? " | untouched" : " | written";
        for (const std::string& Name : Names(Dir.Path / "locked"))
            Told += " | " + Name;
        return Told;
    });
    EXPECT_EQ(Result, std::string(Saver().DiskFull) + " | old bytes | untouched | keep");
}

TEST_P(TSaves, ReplaceFlushesTheNewFileBeforeTheRenameAndANewFileIsNotFlushed)
{
    WriteFile(Dir / "keep", "old");
    // Each flush: the size of the flushed file, and of the target at that moment (the old file
    // holds 3 bytes).
    auto Flushes = [&](const std::string& Target) {
        return InWay(Way(), [&] {
            std::string Seen;
            OnFsync = [&](int Descriptor) {
                struct stat Status { };
                ::fstat(Descriptor, &Status);
                Seen += " flush of " + std::to_string(Status.st_size) + " bytes, the target "
                    + (fs::exists(Target) ? std::to_string(fs::file_size(Target)) : "missing")
                    + ";";
            };
            const std::string Result = SaveHere(Target);
            OnFsync = nullptr;
            return Result + ":" + Seen;
        });
    };
    EXPECT_EQ(Flushes(Dir / "keep"),
        "ok: flush of " + std::to_string(Saver().Content.size()) + " bytes, the target 3;");
    EXPECT_EQ(ReadFile(Dir / "keep"), Saver().Content);
    EXPECT_EQ(Flushes(Dir / "new"), "ok:");
    EXPECT_EQ(ReadFile(Dir / "new"), Saver().Content);
    EXPECT_EQ(Names(Dir.Path), (std::vector<std::string> { "keep", "new" }));
}

TEST_P(TSaves, LongestNameIsReplacedThroughATemporaryNameCutOnACharacter)
{
    // 255 bytes, the longest name the folder takes: 127 two-byte characters and a letter.
    std::string Name;
    for (int Index = 0; Index < 127; ++Index)
        Name += "\xC3\xA9";
    Name += 'a';
    const std::string Target = Dir / Name;
    WriteFile(Target, "old");
    const ino_t Before = StatusOf(Target).st_ino;
    // The name the new file had just before it was renamed over the target; the rename may
    // run in a process of its own, so the name comes through a pipe.
    const std::string Renamed = InWay(Way(), [&] {
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            return std::string("no pipe");
        OnRename = [&](const char* Source, const char*) {
            [[maybe_unused]] const auto Written = ::write(Pipe[1], Source, std::strlen(Source));
        };
        const std::string Result = SaveHere(Target);
        OnRename = nullptr;
        ::close(Pipe[1]);
        const std::string From = support::detail::ReadToEnd(Pipe[0]);
        ::close(Pipe[0]);
        return Result != "ok" ? Result : From.empty() ? "no rename" : From;
    });
    const std::string Shown = fs::path(Renamed).filename().string();
    EXPECT_TRUE(IsUtf8(Shown)) << Shown;
    // As much of the name as fits beside the decoration, less the half of a character.
    EXPECT_TRUE(
        std::regex_match(Shown, std::regex("\\." + Name.substr(0, 240) + "\\.[0-9a-z]{8}\\.tmp")))
        << Renamed;
    EXPECT_EQ(ReadFile(Target), Saver().Content);
    EXPECT_NE(StatusOf(Target).st_ino, Before);
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { Name });
}

// A rename over the target that fails (a file system that refuses it, an I/O error) must take
// the temporary name with it: the folder holds the old file and nothing else.
TEST_P(TSaves, FailedRenameLeavesTheOldFileAndNoTemporaryName)
{
    const std::string Old = OldBytes();
    WriteFile(Dir / "keep", Old);
    for (int Errno : { EIO, EXDEV }) {
        SCOPED_TRACE(Errno);
        const std::string Result = InWay(Way(), [&] {
            RenameFailsWith = Errno;
            const std::string Told = SaveHere(Dir / "keep");
            RenameFailsWith = 0;
            return Told;
        });
        // Nothing but the rename fails, so a failure shows the rename was tried.
        EXPECT_NE(Result, "ok");
        EXPECT_EQ(ReadFile(Dir / "keep"), Old);
        EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "keep" });
    }
    EXPECT_EQ(Save(Dir / "keep"), "ok");
    EXPECT_EQ(ReadFile(Dir / "keep"), Saver().Content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TSaves,
    testing::Combine(testing::ValuesIn(Savers()), testing::ValuesIn(kWays)), [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + std::get<1>(Info.param).Name;
    });

// The saves that may replace nothing, each in both ways.
class TCreateOnlySaves : public TSaverInWay {
protected:
    std::string Save(const std::string& FileName)
    {
        return Outcome([&] { Saver().Save(FileName, TSaveMode::CreateOnly); });
    }
    // Saves in a child process of the way's kind, after Prepare.
    std::string SaveInWay(
        const std::string& FileName, const std::function<bool()>& Prepare = [] { return true; })
    {
        return InWay(Way(), [&] { return Prepare() ? Save(FileName) : "not prepared"; });
    }

    TScratch Dir;
};

TEST_P(TCreateOnlySaves, NeverReplaceAnExistingName)
{
    WriteFile(Dir / "taken", "old");
    ASSERT_EQ(::symlink("nowhere", (Dir / "dangling").c_str()), 0);
    fs::create_directory(Dir.Path / "folder");
    for (const char* Name : { "taken", "dangling", "folder" })
        EXPECT_EQ(SaveInWay(Dir / Name), "File already exists") << Name;
    EXPECT_EQ(ReadFile(Dir / "taken"), "old");
    EXPECT_FALSE(fs::exists(Dir / "nowhere"));
    EXPECT_TRUE(fs::is_empty(Dir.Path / "folder"));
    EXPECT_EQ(SaveInWay(Dir / "free"), "ok");
    EXPECT_EQ(ReadFile(Dir / "free"), Saver().Content);
    EXPECT_EQ(
        Names(Dir.Path), (std::vector<std::string> { "dangling", "folder", "free", "taken" }));
}

TEST_P(TCreateOnlySaves, NewFileGetsTheUsualModeLessTheUmask)
{
    for (mode_t Mask : { mode_t(022), mode_t(027), mode_t(0) }) {
        const std::string Target = Dir / ("new" + std::to_string(Mask));
        const std::string Mode = InWay(Way(), [&] {
            ::umask(Mask);
            const std::string Result = Save(Target);
            return Result != "ok" ? Result : std::to_string(StatusOf(Target).st_mode & 07777);
        });
        EXPECT_EQ(Mode, std::to_string(0666 & ~Mask)) << "umask " << Mask;
        EXPECT_EQ(ReadFile(Target), Saver().Content);
    }
}

TEST_P(TCreateOnlySaves, FullDiskLeavesNoFileBehind)
{
    for (rlim_t Limit : { rlim_t(0), rlim_t(4096), rlim_t(Saver().Content.size() - 1) }) {
        SCOPED_TRACE("limit " + std::to_string(Limit));
        EXPECT_EQ(SaveInWay(Dir / "new",
                      [&] {
                          LimitFileSize(Limit);
                          return true;
                      }),
            Saver().DiskFull);
        EXPECT_TRUE(fs::is_empty(Dir.Path));
    }
}

TEST_P(TCreateOnlySaves, FolderThatIsNotWritableTakesNoFile)
{
    fs::create_directory(Dir.Path / "locked");
    WriteFile(Dir / "locked/keep", "old");
    ::chmod((Dir / "locked/keep").c_str(), 0666);
    ::chmod((Dir / "locked").c_str(), 0555);
    // A file that may be written in such a folder is written in place by a save that may
    // replace it, never by one that may not.
    EXPECT_EQ(SaveInWay(Dir / "locked/keep", BecomeOrdinaryUser), "File already exists");
    EXPECT_EQ(SaveInWay(Dir / "locked/new", BecomeOrdinaryUser),
        Saver().CannotCreate(Dir / "locked/new"));
    EXPECT_EQ(ReadFile(Dir / "locked/keep"), "old");
    EXPECT_EQ(Names(Dir.Path / "locked"), std::vector<std::string> { "keep" });
}

INSTANTIATE_TEST_SUITE_P(Kinds, TCreateOnlySaves,
    testing::Combine(testing::ValuesIn(Savers()), testing::ValuesIn(kWays)), [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + std::get<1>(Info.param).Name;
    });

class TCreateOnly : public testing::TestWithParam<TWay> {
protected:
    void SetUp() override
    {
        if (!CanTake(GetParam()))
            GTEST_SKIP() << kProcStays;
    }

    TScratch Dir;
};

TEST_P(TCreateOnly, FailsWhenTheNameAppearsMeanwhile)
{
    EXPECT_EQ(InWay(GetParam(),
                  [&] {
                      TSaveFile File;
                      if (File.Open(Dir / "late", TSaveMode::CreateOnly) || File.Write("new", 3))
                          return std::string("not started");
                      WriteFile(Dir / "late", "theirs");
                      return std::to_string(File.Commit().Errno);
                  }),
        std::to_string(EEXIST));
    EXPECT_EQ(ReadFile(Dir / "late"), "theirs");
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "late" });

    EXPECT_EQ(InWay(GetParam(),
                  [&] {
                      TTextWriter Writer(Dir / "later", TSaveMode::CreateOnly);
                      Writer.WriteLine("new");
                      WriteFile(Dir / "later", "theirs");
                      return Outcome([&] { Writer.Close(); });
                  }),
        "File already exists");
    EXPECT_EQ(ReadFile(Dir / "later"), "theirs");
    EXPECT_EQ(Names(Dir.Path), (std::vector<std::string> { "late", "later" }));
}

TEST_P(TCreateOnly, OfSeveralThreadsCreatingOneNameExactlyOneWins)
{
    constexpr int kThreads = 8;
    // One line per thread: what its save ended with.
    const std::string Told = InWay(GetParam(), [&] {
        std::vector<std::string> Results(kThreads);
        std::vector<std::thread> Threads;
        for (int Index = 0; Index < kThreads; ++Index)
            Threads.emplace_back([&, Index] {
                Results[Index] = Outcome([&] {
                    TTextWriter Writer(Dir / "one", TSaveMode::CreateOnly);
                    for (int Line = 0; Line < 2000; ++Line)
                        Writer.WriteLine("writer " + std::to_string(Index));
                    Writer.Close();
                });
            });
        std::string Lines;
        for (int Index = 0; Index < kThreads; ++Index) {
            Threads[Index].join();
            Lines += Results[Index] + "\n";
        }
        return Lines;
    });
    std::vector<std::string> Results;
    std::istringstream Lines(Told);
    for (std::string Line; std::getline(Lines, Line);)
        Results.push_back(Line);
    ASSERT_EQ(Results.size(), std::size_t(kThreads)) << Told;
    const auto Winner = std::find(Results.begin(), Results.end(), "ok");
    ASSERT_NE(Winner, Results.end());
    EXPECT_EQ(std::count(Results.begin(), Results.end(), "ok"), 1);
    EXPECT_EQ(std::count(Results.begin(), Results.end(), "File already exists"), kThreads - 1);
    std::string Expected;
    for (int Line = 0; Line < 2000; ++Line)
        Expected += "writer " + std::to_string(Winner - Results.begin()) + "\r\n";
    EXPECT_EQ(ReadFile(Dir / "one"), Expected);
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "one" });
}

// The way is the one intended: while the file is written, and after a crash, a file without a
// name shows in no folder; without /proc the save falls back to a temporary name.
TEST_P(TCreateOnly, TemporaryNameOnlyWhereNoFileCanBeLinked)
{
    const TWay& Way = GetParam();
    if (!Way.WithoutProc && !TakesAnonymousFiles(Dir.Path))
        GTEST_SKIP() << "the file system of " << Dir.Path << " has no files without a name";
    auto Seen = [&] {
        std::string Text;
        for (const std::string& Name : Names(Dir.Path))
            Text += (Text.empty() ? "" : " ") + Name;
        return Text;
    };
    // What the folder shows while the file is written: nothing, or its temporary name.
    auto Expected = [&](const std::string& Shown) {
        static const std::regex Temporary(R"(\.icon\.xpm\.[0-9a-z]{8}\.tmp)");
        return Way.WithoutProc ? std::regex_match(Shown, Temporary) : Shown.empty();
    };
    const std::string During = InWay(Way, [&] {
        TSaveFile File;
        if (File.Open(Dir / "icon.xpm", TSaveMode::CreateOnly) || File.Write("new", 3))
            return std::string("not started");
        const std::string Shown = Seen();
        return File.Commit() ? "not committed" : Shown;
    });
    EXPECT_TRUE(Expected(During)) << During;
    EXPECT_EQ(Seen(), "icon.xpm");
    EXPECT_EQ(ReadFile(Dir / "icon.xpm"), "new");
    fs::remove(Dir / "icon.xpm");

    // A process that ends in the middle of the save, as a crash would, runs no destructor.
    EXPECT_EQ(
        InWay(Way,
            [&] {
                TSaveFile File;
                if (!File.Open(Dir / "icon.xpm", TSaveMode::CreateOnly) && !File.Write("new", 3))
                    ::_exit(0);
                return std::string("not started");
            }),
        "");
    const std::string Left = Seen();
    EXPECT_TRUE(Expected(Left)) << Left;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TCreateOnly, testing::ValuesIn(kWays), [](const auto& Info) { return Info.param.Name; });

// A file that may be written in a folder that may not: it is saved in place, and its old
// bytes are kept meanwhile in the runtime folder.
class TKeptBytesTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(Dir.Path / "locked");
        WriteFile(Target, Old);
        ::chmod(Target.c_str(), 0666);
        ::chmod((Dir / "locked").c_str(), 0555);
        Inode = StatusOf(Target).st_ino;
    }

    // Runs Action in a child process to which the permission bits apply (root gives up its
    // privileges and stays user 0), so that the folder cannot be written.
    std::string Unprivileged(const std::function<std::string()>& Action)
    {
        return InChild([&] {
            if (!support::DropPrivileges())
                return std::string("privileges stay");
            if (::access((Dir / "locked").c_str(), W_OK) == 0)
                return std::string("the folder may be written");
            return Action();
        });
    }

    // The copy and the record as a save would leave them when killed while it writes in
    // place: kept, and the file cut.
    void LeaveCutSave()
    {
        EXPECT_EQ(InChild([&] {
            TKeptBytes Kept;
            if (const int Error = Kept.Keep(Target, StatusOf(Target), Old))
                return "not kept: " + std::to_string(Error);
            std::ofstream(Target, std::ios::binary | std::ios::in) << "cut";
            ::_exit(0);
        }),
            "");
    }

    TRuntimeFolder Runtime;
    TScratch Dir;
    const std::string Target = Dir / "locked/keep";
    // The file's bytes before any save.
    const std::string Old = OldBytes();
    ino_t Inode = 0;
};

// At each flush of the save the kept copy and record must already be on the disk while the
// file still holds its old bytes, and nothing must stay once the new bytes are in place.
TEST_F(TKeptBytesTest, OldBytesAreKeptOnTheDiskBeforeTheFileIsTouchedAndRemovedAfter)
{
    const std::string New(50000, 'n');
    const std::string Seen = Unprivileged([&] {
        std::string Flushes;
        OnFsync = [&](int Descriptor) {
            struct stat Status { };
            ::fstat(Descriptor, &Status);
            const bool OfTarget = Status.st_ino == Inode;
            std::string Kept;
            for (const std::string& Name : Runtime.Kept())
                Kept += " " + fs::path(Name).extension().string();
            Flushes += std::string(OfTarget              ? "target"
                               : S_ISDIR(Status.st_mode) ? "folder"
                                                         : "file")
                + (ReadFile(Target) == Old ? " old" : " changed") + Kept + ";";
        };
        TSaveFile File;
        const bool Saved = !File.Open(Target, TSaveMode::Replace)
            && !File.Write(New.data(), New.size()) && !File.Commit();
        OnFsync = nullptr;
        return (Saved ? "saved: " : "failed: ") + Flushes;
    });
    // The copy, then the record, then the folder that names them, each while the file is as it
    // was; the file is flushed with its new bytes while they are still kept.
    EXPECT_EQ(Seen,
        "saved: file old .old;file old .old .part;folder old .old .save;target changed .old "
        ".save;");
    ;
    EXPECT_EQ(ReadFile(Target), New);
    EXPECT_EQ(StatusOf(Target).st_ino, Inode);
    EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
}

TEST_F(TKeptBytesTest, CopyAndFoldersAreForTheUserAlone)
{
    struct stat Copy { };
    struct stat Folder { };
    EXPECT_EQ(InChild([&] {
        ::umask(0);
        TKeptBytes Kept;
        if (Kept.Keep(Target, StatusOf(Target), Old) != 0)
            return std::string("not kept");
        const std::vector<std::string> Names = Runtime.Kept();
        const std::string Found
            = Names.empty() ? std::string() : ReadFile(KeptBytesFolder() + "/" + Names.front());
        Copy = StatusOf(KeptBytesFolder() + "/" + Names.front());
        Folder = StatusOf(KeptBytesFolder());
        return std::to_string(Copy.st_mode & 07777) + " " + std::to_string(Folder.st_mode & 07777)
            + " " + std::to_string(StatusOf(Runtime.Folder / "bitloom").st_mode & 07777)
            + (Found == Old ? " old bytes" : " other bytes");
    }),
        std::to_string(0600) + " " + std::to_string(0700) + " " + std::to_string(0700)
            + " old bytes");
    // A folder that others may enter is never used, and the save in place then changes nothing.
    ::chmod(KeptBytesFolder().c_str(), 0755);
    for (const std::string& Name : Runtime.Kept())
        fs::remove(KeptBytesFolder() + "/" + Name);
    EXPECT_EQ(InChild([&] {
        TKeptBytes Kept;
        return std::to_string(Kept.Keep(Target, StatusOf(Target), Old));
    }),
        std::to_string(EACCES));
    EXPECT_EQ(Unprivileged([&] {
        return Outcome(
            [&] { SaveFileBytes(Target, std::vector<std::uint8_t>(100, 1), TSaveMode::Replace); });
    }),
        "Stream write error");
    EXPECT_EQ(ReadFile(Target), Old);
    EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
}

// What a start finds of a save cut short, by what has become of its file since.
struct TCutCase {
    const char* Name;
    // Done to the file after the kill, before the start.
    std::function<void(const std::string& Target)> Since;
    // The old bytes go back into the file; else they are kept and the file is left alone.
    bool PutBack;
};

void PrintTo(const TCutCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TCutSaves : public TKeptBytesTest, public testing::WithParamInterface<TCutCase> { };

TEST_P(TCutSaves, AreHandledAtTheNextStart)
{
    LeaveCutSave();
    ASSERT_EQ(Runtime.Kept().size(), 2u);
    ::chmod((Dir / "locked").c_str(), 0755);
    GetParam().Since(Target);
    const std::string Then = fs::exists(Target) ? ReadFile(Target) : "gone";
    const std::vector<TCutSave> Found = RestoreCutSaves();
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Target, Target);
    if (GetParam().PutBack) {
        EXPECT_EQ(ReadFile(Target), Old);
        EXPECT_EQ(StatusOf(Target).st_ino, Inode);
        EXPECT_EQ(Found[0].KeptCopy, "");
        EXPECT_EQ(CutSaveText(Found[0]),
            "Saving " + Target + " was cut short; its former content has been put back");
        EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
    } else {
        EXPECT_EQ(fs::exists(Target) ? ReadFile(Target) : "gone", Then);
        EXPECT_EQ(ReadFile(Found[0].KeptCopy), Old);
        EXPECT_EQ(CutSaveText(Found[0]),
            "Saving " + Target
                + " was cut short and the file has changed since; its former "
                  "content is kept in "
                + Found[0].KeptCopy);
        EXPECT_EQ(Runtime.Kept(),
            std::vector<std::string> { fs::path(Found[0].KeptCopy).filename().string() });
    }
    // Each is told once.
    EXPECT_TRUE(RestoreCutSaves().empty());
}

INSTANTIATE_TEST_SUITE_P(Since, TCutSaves,
    testing::Values(TCutCase { "Unchanged", [](const std::string&) {}, true },
        TCutCase { "Grown",
            [](const std::string& Target) {
                std::ofstream(Target, std::ios::binary | std::ios::app) << std::string(30000, 'g');
            },
            true },
        TCutCase { "Removed", [](const std::string& Target) { fs::remove(Target); }, false },
        TCutCase { "Replaced",
            [](const std::string& Target) {
                WriteFile(Target + ".other", "another file");
                fs::rename(Target + ".other", Target);
            },
            false }),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(TKeptBytesTest, StartLeavesTheCopiesOfASaveGoingOnAndRemovesThoseOfNoSave)
{
    {
        // Kept by this process, which goes on with the save.
        TKeptBytes Live;
        ASSERT_EQ(Live.Keep(Target, StatusOf(Target), Old), 0);
        EXPECT_TRUE(RestoreCutSaves().empty());
        EXPECT_EQ(Runtime.Kept().size(), 2u);
        Live.Remove();
    }
    // A copy whose record never came, and a record whose copy is gone: nothing to put back.
    WriteFile(KeptBytesFolder() + "/unrecorded.old", Old);
    WriteFile(KeptBytesFolder() + "/orphan.save", "bitloom kept bytes 1\n1 2 3\n/nowhere");
    WriteFile(KeptBytesFolder() + "/orphan.part", "bitloom");
    EXPECT_TRUE(RestoreCutSaves().empty());
    EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
    EXPECT_EQ(ReadFile(Target), Old);
}

// A save killed in the middle of its write in place, as a file-size limit kills it: the file is
// cut, and the next start gives it its old bytes back.
TEST_F(TKeptBytesTest, SaveKilledDuringTheWriteInPlaceIsUndoneAtTheNextStart)
{
    const std::string Result = Unprivileged([&] {
        const rlimit NoCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &NoCore);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit Size { 64 * 1024, 64 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &Size);
        return Outcome([&] { Picture().SaveToFile(Target, TSaveMode::Replace); });
    });
    EXPECT_EQ(Result, "killed by signal " + std::to_string(SIGXFSZ));
    EXPECT_EQ(fs::file_size(Target), 64u * 1024) << "not cut";
    const std::vector<TCutSave> Found = RestoreCutSaves();
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Target, Target);
    EXPECT_EQ(Found[0].KeptCopy, "");
    EXPECT_TRUE(ReadFile(Target) == Old);
    EXPECT_EQ(StatusOf(Target).st_ino, Inode);
    EXPECT_EQ(Runtime.Kept(), std::vector<std::string> {});
    EXPECT_EQ(Names(Dir.Path / "locked"), std::vector<std::string> { "keep" });
}

TEST(TSaveFile, DiscardedSaveLeavesNothingBehind)
{
    TScratch Dir;
    WriteFile(Dir / "keep", "old");
    {
        TTextWriter Writer(Dir / "keep");
        Writer.WriteLine(std::string(3 * kTextChunkSize, 'n'));
    }
    {
        TTextWriter Writer(Dir / "new");
        Writer.WriteLine("never closed");
    }
    EXPECT_EQ(ReadFile(Dir / "keep"), "old");
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "keep" });
}

// Opening never blocks and takes only regular files: a FIFO (whose open would wait for a
// writer) and a device (whose reading never ends) are refused at once.
TEST(TInputFile, OnlyRegularFilesAreOpened)
{
    TScratch Dir;
    ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0666), 0);
    struct TCase {
        std::string Name;
        int Errno;
    };
    const TCase Cases[] = { { Dir / "pipe", EACCES }, { "/dev/zero", EACCES },
        { Dir.Path.string(), EISDIR }, { Dir / "missing", ENOENT } };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(InChild(
                      [&] {
                          return Outcome([&] { TBitmap().LoadFromFile(Case.Name); }) + " | "
                              + Outcome([&] { TTextReader Reader(Case.Name); });
                      },
                      10),
            "Cannot open file " + Case.Name + " | "
                + (Case.Errno == ENOENT ? "File not found" : "File access denied"));
        TInputFile File;
        EXPECT_EQ(File.Open(Case.Name).Errno, Case.Errno);
        EXPECT_FALSE(File.IsOpen());
    }
}

TEST(TInputFile, ReadAllTakesExactlyTheFile)
{
    TScratch Dir;
    const std::string Content(300000, 'c');
    WriteFile(Dir / "file", Content);
    TInputFile File;
    ASSERT_FALSE(File.Open(Dir / "file"));
    TBytes Bytes;
    ASSERT_FALSE(File.ReadAll(Bytes, Content.size()));
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), Content);
    // No room beyond the file: the buffer is kept as the stored image as it is.
    EXPECT_EQ(Bytes.capacity(), Content.size());
    EXPECT_FALSE(File.Close());

    TInputFile Larger;
    ASSERT_FALSE(Larger.Open(Dir / "file"));
    EXPECT_EQ(Larger.ReadAll(Bytes, Content.size() - 1).Errno, EFBIG);
}

TEST(TInputFile, ReadHeadTakesTheFirstBytesOrTheWholeShorterFile)
{
    TScratch Dir;
    WriteFile(Dir / "file", "BM and more");
    struct TCase {
        std::string File;
        std::size_t Size;
        std::string Head;
    };
    // The files of /proc give their size as 0 and still hold text.
    for (const TCase& Case :
        { TCase { Dir / "file", 2, "BM" }, TCase { Dir / "file", 100, "BM and more" },
            TCase { "/proc/self/status", 5, "Name:" } }) {
        SCOPED_TRACE(Case.File);
        TInputFile File;
        ASSERT_FALSE(File.Open(Case.File));
        TBytes Head;
        ASSERT_FALSE(File.ReadHead(Head, Case.Size));
        EXPECT_EQ(std::string(Head.begin(), Head.end()), Case.Head);
    }
    // Offset 0 of a process's memory is never mapped, so reading it fails with EIO.
    TInputFile Unreadable;
    ASSERT_FALSE(Unreadable.Open("/proc/self/mem"));
    TBytes Head;
    EXPECT_EQ(Unreadable.ReadHead(Head, 16).Errno, EIO);
    EXPECT_TRUE(Head.empty());
}

TEST(TInputFile, FileThatChangesSizeWhileReadIsReadToItsEnd)
{
    TScratch Dir;
    WriteFile(Dir / "growing", std::string(100000, 'a'));
    TInputFile Growing;
    ASSERT_FALSE(Growing.Open(Dir / "growing"));
    std::ofstream(Dir / "growing", std::ios::binary | std::ios::app) << std::string(50000, 'b');
    TBytes Bytes;
    ASSERT_FALSE(Growing.ReadAll(Bytes, 1 << 20));
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()),
        std::string(100000, 'a') + std::string(50000, 'b'));
    TInputFile TooLarge;
    ASSERT_FALSE(TooLarge.Open(Dir / "growing"));
    std::ofstream(Dir / "growing", std::ios::binary | std::ios::app) << std::string(50000, 'c');
    EXPECT_EQ(TooLarge.ReadAll(Bytes, 160000).Errno, EFBIG);

    WriteFile(Dir / "shrinking", std::string(100000, 'a'));
    TInputFile Shrinking;
    ASSERT_FALSE(Shrinking.Open(Dir / "shrinking"));
    fs::resize_file(Dir / "shrinking", 1000);
    ASSERT_FALSE(Shrinking.ReadAll(Bytes, 1 << 20));
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), std::string(1000, 'a'));

    // The files of /proc give their size as 0 and still hold text.
    TInputFile Proc;
    ASSERT_FALSE(Proc.Open("/proc/self/status"));
    ASSERT_FALSE(Proc.ReadAll(Bytes, 1 << 20));
    EXPECT_NE(std::string(Bytes.begin(), Bytes.end()).find("Pid:"), std::string::npos);
}

// A large file is read in parts side by side; a change while they read, or a start further on,
// must give what a read from start to end would: the file's bytes from where it stood, up to
// where it ends now.
struct TPartsReadCase {
    const char* Name;
    // Bytes read before ReadAll.
    std::size_t Skipped;
    // Done to the file before any part reads: the file's new size, or bytes appended.
    std::optional<std::size_t> TruncatedTo;
    std::size_t Appended;
};

void PrintTo(const TPartsReadCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TInputFileParts : public testing::TestWithParam<TPartsReadCase> { };

TEST_P(TInputFileParts, GiveTheFileAsARead)
{
    constexpr std::size_t kSize = 4 * kMinPartBytes + 12345;
    const TPartsReadCase& Case = GetParam();
    TScratch Dir;
    // No two parts alike, so that a part put in the wrong place shows.
    std::string Content(kSize, '\0');
    for (std::size_t Index = 0; Index < kSize; ++Index)
        Content[Index] = static_cast<char>((Index * 2654435761u) >> 13);
    WriteFile(Dir / "large", Content);
    std::string Expected = Content.substr(0, Case.TruncatedTo.value_or(kSize));
    Expected += std::string(Case.Appended, 'z');
    Expected.erase(0, std::min(Case.Skipped, Expected.size()));

    TInputFile File;
    ASSERT_FALSE(File.Open(Dir / "large"));
    TBytes Skipped(Case.Skipped);
    std::size_t Count = 0;
    if (Case.Skipped > 0) {
        ASSERT_FALSE(File.Read(Skipped.data(), Skipped.size(), Count));
        ASSERT_EQ(Count, Case.Skipped);
    }
    BeforeFirstPread = [&] {
        if (Case.TruncatedTo)
            fs::resize_file(Dir / "large", *Case.TruncatedTo);
        std::ofstream(Dir / "large", std::ios::binary | std::ios::app)
            << std::string(Case.Appended, 'z');
    };
    PreadCalls = 0;
    TBytes Bytes;
    const TFileError Error = File.ReadAll(Bytes, 1 << 30);
    BeforeFirstPread = nullptr;
    ASSERT_FALSE(Error);
    if (PartsFor(kSize) > 1) {
        EXPECT_GE(PreadCalls, PartsFor(kSize)) << "not read in parts";
    }
    EXPECT_EQ(Bytes.size(), Expected.size());
    EXPECT_TRUE(std::string(Bytes.begin(), Bytes.end()) == Expected);
    // The position is the file's end: nothing more to read.
    ASSERT_FALSE(File.Read(Skipped.data(), 1, Count));
    EXPECT_EQ(Count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, TInputFileParts,
    testing::Values(TPartsReadCase { "Unchanged", 0, std::nullopt, 0 },
        TPartsReadCase { "FromFurtherOn", 1001, std::nullopt, 0 },
        TPartsReadCase { "ShrunkIntoItsThirdPart", 0, 2 * kMinPartBytes + 77, 0 },
        TPartsReadCase { "ShrunkToNothing", 0, 0, 0 },
        TPartsReadCase { "Grown", 0, std::nullopt, 100000 },
        TPartsReadCase { "ShrunkThenGrown", 0, kMinPartBytes, 5000 },
        TPartsReadCase { "FromFurtherOnAndShrunk", 3000, 2000, 0 }),
    [](const testing::TestParamInfo<TPartsReadCase>& Info) { return Info.param.Name; });

TEST(TTextReader, HugeFileWithoutLineEndsEndsWithAnErrorQuickly)
{
    TScratch Dir;
    // 64 GiB of zero bytes that take no room on the disk: passing over them would take
    // minutes.
    WriteFile(Dir / "sparse", "");
    fs::resize_file(Dir / "sparse", std::uintmax_t(64) << 30);
    EXPECT_EQ(InChild(
                  [&] {
                      return Outcome([&] {
                          TTextReader Reader(Dir / "sparse");
                          std::string_view Line;
                          Reader.ReadLine(Line);
                      });
                  },
                  20),
        "Read beyond end of file");
    // A line just below the limit is read as usual.
    WriteFile(Dir / "long", std::string(kMaxTextLineBytes, 'x') + "\r\nnext\r\n");
    TTextReader Reader(Dir / "long");
    std::string_view Line;
    ASSERT_TRUE(Reader.ReadLine(Line));
    EXPECT_EQ(Line, std::string(kMaxLineLength, 'x'));
    ASSERT_TRUE(Reader.ReadLine(Line));
    EXPECT_EQ(Line, "next");
}

struct TErrnoCase {
    const char* Name;
    int Errno;
    TFileOperation Operation;
    int ErrorCode;
};

void PrintTo(const TErrnoCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TInOutErrorFromErrno : public testing::TestWithParam<TErrnoCase> { };

TEST_P(TInOutErrorFromErrno, MapsToThePlatformNumber)
{
    const auto& Case = GetParam();
    EXPECT_EQ(InOutErrorFromErrno(Case.Errno, Case.Operation), Case.ErrorCode);
    EXPECT_EQ((TFileError { Case.Errno, Case.Operation }.InOutError()), Case.ErrorCode);
}

INSTANTIATE_TEST_SUITE_P(Errnos, TInOutErrorFromErrno,
    testing::Values(
        TErrnoCase { "NoEntryOnOpen", ENOENT, TFileOperation::Open, EInOutError::kFileNotFound },
        TErrnoCase {
            "NoEntryOnCreate", ENOENT, TFileOperation::Create, EInOutError::kInvalidFilename },
        TErrnoCase {
            "NotDirectoryOnOpen", ENOTDIR, TFileOperation::Open, EInOutError::kInvalidFilename },
        TErrnoCase { "NotDirectoryOnCreate", ENOTDIR, TFileOperation::Create,
            EInOutError::kInvalidFilename },
        TErrnoCase {
            "NameTooLong", ENAMETOOLONG, TFileOperation::Create, EInOutError::kInvalidFilename },
        TErrnoCase { "LinkLoop", ELOOP, TFileOperation::Create, EInOutError::kInvalidFilename },
        TErrnoCase { "ProcessFiles", EMFILE, TFileOperation::Open, EInOutError::kTooManyOpenFiles },
        TErrnoCase {
            "SystemFiles", ENFILE, TFileOperation::Create, EInOutError::kTooManyOpenFiles },
        TErrnoCase { "Access", EACCES, TFileOperation::Open, EInOutError::kFileAccessDenied },
        TErrnoCase { "Permission", EPERM, TFileOperation::Create, EInOutError::kFileAccessDenied },
        TErrnoCase {
            "ReadOnlyFileSystem", EROFS, TFileOperation::Create, EInOutError::kFileAccessDenied },
        TErrnoCase {
            "IsDirectory", EISDIR, TFileOperation::Create, EInOutError::kFileAccessDenied },
        TErrnoCase { "NoSpace", ENOSPC, TFileOperation::Write, EInOutError::kDiskFull },
        TErrnoCase { "NoSpaceOnClose", ENOSPC, TFileOperation::Close, EInOutError::kDiskFull },
        TErrnoCase { "Quota", EDQUOT, TFileOperation::Write, EInOutError::kDiskFull },
        TErrnoCase { "FileSizeLimit", EFBIG, TFileOperation::Write, EInOutError::kDiskFull }),
    [](const auto& Info) { return Info.param.Name; });

TEST(TInOutErrorFromErrno, UnmappedErrnoNeverLooksLikeAPlatformNumber)
{
    for (int Errno : { EIO, EBADF, EINVAL, EAGAIN }) {
        const std::string Text
            = EInOutError(InOutErrorFromErrno(Errno, TFileOperation::Read)).what();
        EXPECT_EQ(Text, "I/O error " + std::to_string(1000 + Errno)) << Errno;
    }
}

}
