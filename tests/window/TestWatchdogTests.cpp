#include "platform/window/Dialogs.h"
#include "support/CommandDriver.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// The test program's own guards: a dialog that a test forgets, or that its driver cannot
// answer, ends that test with a failure within seconds instead of holding the whole run.
namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Far below the test command's timeout, and above the watchdog's few seconds.
constexpr auto kFailsWithin = std::chrono::seconds(10);

TEST(TestWatchdog, ColourDialogThatNoTestAnswersIsClosedAndFailsTheTest)
{
    TColorDialog Dialog(nullptr);
    bool Chosen = true;
    const auto Begin = Clock::now();
    EXPECT_NONFATAL_FAILURE(
        Chosen = Dialog.Execute(), "a modal window that no test expected: \"Select Color\"");
    EXPECT_FALSE(Chosen);
    EXPECT_LT(Clock::now() - Begin, kFailsWithin);
}

TEST(TestWatchdog, FileDialogThatTheDriverCannotAcceptIsClosedAndFailsTheTest)
{
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    TOpenDialog Dialog(nullptr);
    Dialog.Options = { TOpenOption::ofFileMustExist };
    bool Chosen = true;
    const auto Begin = Clock::now();
    // A file that does not exist greys Open.
    support::ChooseFile(Folder.filePath(QStringLiteral("missing.bmp")).toStdString());
    EXPECT_NONFATAL_FAILURE(Chosen = Dialog.Execute(), "AcceptFileDialog");
    EXPECT_FALSE(Chosen);
    EXPECT_LT(Clock::now() - Begin, kFailsWithin);
}

}
