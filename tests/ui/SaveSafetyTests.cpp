#include "files/KeptBytes.h"
#include "platform/core/Graphics.h"
#include "platform/window/Application.h"
#include "support/CommandDriver.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/FormsFixture.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file commands through the real window when files cannot be written or read as usual: a
// full disk, a picture without pixels, a cancel, a pipe or a device chosen to be opened.
namespace {

using namespace platform;
using support::Choose;
using support::ChooseFile;
using support::ExpectErrorReport;
using support::Names;
using support::PressCancelWhenBusy;
using support::ReadFile;
using support::WriteFile;
namespace fs = std::filesystem;

// Identifies the file behind a path. Overwriting a file in place keeps the number, while renaming
// a new file over the old one changes it.
ino_t InodeOf(const fs::path& Path)
{
    struct stat Status { };
    EXPECT_EQ(::stat(Path.c_str(), &Status), 0) << Path;
    return Status.st_ino;
}

// While it lives, writing a file beyond Limit bytes fails as on a full disk (EFBIG).
class TFullDisk {
public:
    explicit TFullDisk(rlim_t Limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error that
        // the code under test can handle, so this has to happen before the limit drops.
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again in the destructor.
        const rlimit Lowered { Limit, Saved.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &Lowered);
    }
    ~TFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &Saved);
        // The handler comes back after the limit, so that no write in between can meet the low
        // limit with the signal active.
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Saved {};
    void (*OldHandler)(int) = nullptr;
};

class SaveSafetyTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        Folder = support::FreshFolder("bitloom-safety");
        // The old bytes of a file saved in place are kept in a runtime folder of the test's own.
        Runtime = support::FreshFolder("bitloom-safety-runtime");
        ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
    }
    void TearDown() override
    {
        fs::permissions(Folder, fs::perms::owner_all);
        fs::remove_all(Folder);
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(Runtime);
        FormsTest::TearDown();
    }

    // What the folder of kept bytes holds: nothing once a save in place has ended.
    std::vector<std::string> Kept() const
    {
        const fs::path Saves = KeptBytesFolder();
        return fs::exists(Saves) ? Names(Saves) : std::vector<std::string> {};
    }

    TBitmap* Picture() { return Form1->Image1->Picture()->Bitmap(); }

    // A 300 x 200 picture of stripes, without a stored image: Save BMP writes 180054 bytes,
    // Save XPM about 33 KB.
    void SetStripes()
    {
        TPixels Pixels(300 * 200);
        // The colour changes every 7 pixels, counted through the whole picture: pixels 0 to 6 are
        // 0x00FF00, 7 to 13 are 0x0000FF. As 300 is not a multiple of 7, the stripes shift from
        // row to row.
        for (std::size_t Index = 0; Index < Pixels.size(); ++Index)
            Pixels[Index] = (Index / 7) % 2 ? 0x0000FF : 0x00FF00;
        Picture()->SetPixelData(300, 200, std::move(Pixels), {});
    }

    // After any outcome the main form must take input again and Form2 must be hidden.
    void ExpectUsable()
    {
        EXPECT_TRUE(Form1->Enabled());
        EXPECT_FALSE(Form2->Visible());
    }

    fs::path Folder;
    fs::path Runtime;
};

// A save command by its menu caption, the extension of its files, and the text its error report
// shows when the disk is full.
struct TSaveCommand {
    const char* Caption;
    const char* Extension;
    const char* DiskFull;
};

const TSaveCommand kSaveCommands[] = {
    { "&Save BMP", ".bmp", "Stream write error." },
    { "Sa&ve XPM", ".xpm", "Disk full." },
};

TEST_F(SaveSafetyTest, FullDiskLeavesTheOldFileAsItWasAndNoFragment)
{
    for (const TSaveCommand& Command : kSaveCommands) {
        SCOPED_TRACE(Command.Caption);
        SetStripes();
        const fs::path Keep = Folder / (std::string("keep") + Command.Extension);
        const fs::path Fresh = Folder / (std::string("new") + Command.Extension);
        const std::string Old(90, 'k');
        WriteFile(Keep, Old);
        // Keep exists already and Fresh does not, so the failure is tried both when replacing a
        // file and when creating one.
        for (const fs::path& Target : { Keep, Fresh }) {
            bool Seen = false;
            const std::string Report = Command.DiskFull;
            ChooseFile(Target, [&Seen, Report] { ExpectErrorReport(Report, &Seen); });
            {
                // As on a nearly full 16 KiB file system.
                TFullDisk Full(16 * 1024);
                // The limit spans just the command, since it would also hit other files that the
                // test process writes. Both formats need more than its 16384 bytes.
                Choose(Command.Caption);
            }
            EXPECT_TRUE(Seen) << Target;
            ExpectUsable();
        }
        EXPECT_EQ(ReadFile(Keep), Old);
        // The exact listing shows that neither the new file nor a temporary one stayed behind.
        EXPECT_EQ(Names(Folder), std::vector<std::string> { Keep.filename().string() });

        // With room on the disk the same save replaces the file.
        ChooseFile(Keep);
        Choose(Command.Caption);
        // More than the earlier limit allowed, so this cannot be the 90 old bytes or a piece cut
        // off at 16 KiB.
        EXPECT_GT(fs::file_size(Keep), 16u * 1024);
        EXPECT_EQ(Names(Folder), std::vector<std::string> { Keep.filename().string() });
        // The next command compares the whole listing again and must start with an empty folder.
        fs::remove(Keep);
    }
}

TEST_F(SaveSafetyTest, SaveXpmOfAPictureWithoutPixelsChangesNoFile)
{
    // A picture of 0 x 0 makes the XPM save fail with the report expected below, before either the
    // existing or the new file is touched.
    Picture()->SetPixelData(0, 0, {}, {});
    WriteFile(Folder / "keep.xpm", "old content");
    for (const char* Name : { "keep.xpm", "new.xpm" }) {
        SCOPED_TRACE(Name);
        bool Seen = false;
        ChooseFile(Folder / Name,
            [&Seen] { ExpectErrorReport("Invalid floating point operation.", &Seen); });
        Choose("Sa&ve XPM");
        EXPECT_TRUE(Seen);
        ExpectUsable();
    }
    EXPECT_EQ(ReadFile(Folder / "keep.xpm"), "old content");
    EXPECT_EQ(Names(Folder), std::vector<std::string> { "keep.xpm" });
}

TEST_F(SaveSafetyTest, CancelDuringTheScanCreatesNothing)
{
    SetStripes();
    // The callback is queued now and presses Cancel once the save is busy.
    ChooseFile(Folder / "never.xpm", [] { PressCancelWhenBusy(); });
    Choose("Sa&ve XPM");
    EXPECT_TRUE(Form2->Cancelled);
    EXPECT_TRUE(Names(Folder).empty());
    ExpectUsable();
}

TEST_F(SaveSafetyTest, FolderThatIsNotWritableGetsTheFileWrittenInPlace)
{
    // Root writes any folder: it runs the test again without root's privileges.
    if (const auto Child = support::RerunWithoutPrivileges()) {
        EXPECT_TRUE(Child->Passed()) << Child->Output;
        return;
    }
    SetStripes();
    WriteFile(Folder / "keep.bmp", "old");
    const ino_t Before = InodeOf(Folder / "keep.bmp");
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec);
    ChooseFile(Folder / "keep.bmp");
    Choose("&Save BMP");
    fs::permissions(Folder, fs::perms::owner_all);
    // Written in place: the very file, not a new one renamed over it.
    EXPECT_EQ(InodeOf(Folder / "keep.bmp"), Before);
    EXPECT_EQ(fs::file_size(Folder / "keep.bmp"), 180054u);
    EXPECT_EQ(Names(Folder), std::vector<std::string> { "keep.bmp" });
    EXPECT_EQ(Kept(), std::vector<std::string> {});
    ExpectUsable();
}

TEST_F(SaveSafetyTest, FullDiskInAFolderThatIsNotWritableLeavesTheOldFileAsItWas)
{
    if (const auto Child = support::RerunWithoutPrivileges()) {
        EXPECT_TRUE(Child->Passed()) << Child->Output;
        return;
    }
    std::string Old;
    for (int Index = 0; Index < 9000; ++Index)
        Old.push_back(static_cast<char>('a' + Index % 19));
    for (const TSaveCommand& Command : kSaveCommands) {
        SCOPED_TRACE(Command.Caption);
        SetStripes();
        const fs::path Keep = Folder / (std::string("keep") + Command.Extension);
        WriteFile(Keep, Old);
        const ino_t Before = InodeOf(Keep);
        fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec);
        bool Seen = false;
        const std::string Report = Command.DiskFull;
        // Yes to the replace question, then the report.
        ChooseFile(Keep, [&Seen, Report] { ExpectErrorReport(Report, &Seen); });
        {
            // Room for the old file, not for the new one.
            TFullDisk Full(12 * 1024);
            Choose(Command.Caption);
        }
        fs::permissions(Folder, fs::perms::owner_all);
        EXPECT_TRUE(Seen);
        EXPECT_TRUE(ReadFile(Keep) == Old) << fs::file_size(Keep) << " bytes";
        EXPECT_EQ(InodeOf(Keep), Before);
        EXPECT_EQ(Names(Folder), std::vector<std::string> { Keep.filename().string() });
        EXPECT_EQ(Kept(), std::vector<std::string> {});
        ExpectUsable();
        fs::remove(Keep);
    }
}

TEST_F(SaveSafetyTest, PipesAndDevicesAreRefusedAtOnce)
{
    // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends,
    // so a command that tried to read either would hang and not fail.
    const std::string Pipe = (Folder / "pipe.bmp").string();
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0666), 0);
    struct TCase {
        const char* Command;
        std::string Name;
        std::string Report;
    };
    const TCase Cases[] = {
        { "&Open BMP", Pipe, "Cannot open file " + Pipe + "." },
        { "O&pen XPM", Pipe, "File access denied." },
        { "&Open BMP", "/dev/zero", "Cannot open file /dev/zero." },
        { "O&pen XPM", "/dev/zero", "File access denied." },
    };
    // The form starts with a stored image. The same pointer after each refusal shows that the
    // picture was not replaced.
    const TBytes* Stored = Picture()->StoredImage();
    ASSERT_NE(Stored, nullptr);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Command) + " " + Case.Name);
        bool Seen = false;
        const std::string Report = Case.Report;
        ChooseFile(Case.Name, [&Seen, Report] { ExpectErrorReport(Report, &Seen); });
        Choose(Case.Command);
        EXPECT_TRUE(Seen);
        EXPECT_EQ(Picture()->StoredImage(), Stored);
        ExpectUsable();
    }
}

}
