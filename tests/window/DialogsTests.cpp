/*
 * Runs the open, save and colour dialogs for real and plays the person in front of them. Execute
 * does not return until its dialog is closed, so each test first gives WhenModal a function that
 * works on the open dialog: it reads what is shown, then accepts or rejects. Results travel out
 * through variables captured by reference and are checked after Execute returns. The file tests
 * work in a temporary folder holding two empty files, and a separate test covers how filter
 * strings turn into Qt's name filters.
 */
#include "platform/window/Application.h"
#include "platform/window/Dialogs.h"
#include "platform/window/qt/FileFilter.h"
#include "platform/window/qt/Support.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace platform;

namespace {

struct TFilterCase {
    const char* Filter;
    QStringList NameFilters;
};

// A filter alternates descriptions and patterns between bars, and Qt wants the pattern in brackets
// after the description, with spaces for semicolons. "*.*" turns into "*" because Qt's "*.*" would
// hide names without a dot, such as README. A description without a pattern matches everything,
// and an empty filter gives no entries.
TEST(FileFilterTest, DescriptionsWithQtPatterns)
{
    const TFilterCase Cases[] = {
        { "Bitmaps|*.bmp|All files (*.*)|*.*", { "Bitmaps (*.bmp)", "All files (*.*) (*)" } },
        { "XPM files|*.xpm|All files (*.*)|*.*", { "XPM files (*.xpm)", "All files (*.*) (*)" } },
        { "Pictures|*.bmp;*.dib", { "Pictures (*.bmp *.dib)" } },
        { "Anything", { "Anything (*)" } },
        { "", {} },
    };
    for (const TFilterCase& Case : Cases)
        EXPECT_EQ(qt::NameFiltersFromFilter(Case.Filter), Case.NameFilters) << Case.Filter;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(Folder.isValid());
        for (const char* Name : { "picture.bmp", "README" }) {
            QFile File(Folder.filePath(QString::fromLatin1(Name)));
            // Opening for writing creates the file, and File closes it at the end of each turn.
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        }
    }

    // Gives the path in the file system's own encoding, the form in which FileName is compared.
    std::string PathOf(const char* Name) const
    {
        return QFile::encodeName(Folder.filePath(QString::fromLatin1(Name))).toStdString();
    }

    // Removes the folder and its files when the fixture is destroyed.
    QTemporaryDir Folder;
};

TEST_F(FileDialogTest, OpenShowsDescriptionsAndTheLastFileWithTheFirstTypeSelected)
{
    TOpenDialog Dialog(nullptr);
    Dialog.Options = { TOpenOption::ofHideReadOnly, TOpenOption::ofFileMustExist };
    Dialog.Title = "Open BMP";
    Dialog.Filter = "Bitmaps|*.bmp|All files (*.*)|*.*";

    support::TFileDialogView First;
    support::WhenModal([&](QWidget* Modal) {
        // Read before anything is picked, so First holds the state the dialog opened with.
        First = support::ReadFileDialog(Modal);
        // The person picks the other file type, then a file without a dot.
        Modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->setCurrentIndex(1);
        EXPECT_TRUE(support::AcceptFileDialog(Modal, Folder.filePath(QStringLiteral("README"))));
    });
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(First.Title, QStringLiteral("Open BMP"));
    EXPECT_EQ(First.FileTypes, (QStringList { "Bitmaps", "All files (*.*)" }));
    EXPECT_EQ(First.FileType, QStringLiteral("Bitmaps"));
    EXPECT_FALSE(First.ForSaving);
    EXPECT_EQ(Dialog.FileName, PathOf("README"));

    support::TFileDialogView Second;
    support::WhenModal([&](QWidget* Modal) {
        Second = support::ReadFileDialog(Modal);
        support::RejectDialog(Modal);
    });
    // A second run of the same component shows what it remembers: the folder and name of the last
    // file, but not the file type picked in the first run. Cancelling leaves FileName as it was.
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(Second.Directory, QDir(Folder.path()).absolutePath());
    EXPECT_EQ(Second.FileName, QStringLiteral("README"));
    EXPECT_EQ(Second.FileType, QStringLiteral("Bitmaps"));
    EXPECT_EQ(Dialog.FileName, PathOf("README"));
}

TEST_F(FileDialogTest, OpenAcceptsOnlyExistingFiles)
{
    TOpenDialog Dialog(nullptr);
    Dialog.Options = { TOpenOption::ofFileMustExist };
    // Starts as true so that the test also fails if the function below never runs.
    bool AcceptedMissing = true;
    support::WhenModal([&](QWidget* Modal) {
        // Refused, the driver closes the dialog.
        AcceptedMissing
            = support::AcceptFileDialog(Modal, Folder.filePath(QStringLiteral("missing.bmp")));
    });
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_FALSE(AcceptedMissing);
    EXPECT_EQ(Dialog.FileName, "");
}

// A closed dialog is taken down once the loop is back from the command it was opened for, or
// sooner at the next run or with its component: it never piles up, and nothing of it opens on
// the screen once it is closed, not even the list of completions for a name half typed.
TEST_F(FileDialogTest, AClosedDialogGoesOnceTheLoopIsBackAndShowsNothingMore)
{
    // Counts hidden file dialogs as well, since a closed one stays in the list until it is
    // deleted.
    auto Count = [] {
        int Made = 0;
        for (QWidget* Window : QApplication::topLevelWidgets())
            Made += qobject_cast<QFileDialog*>(Window) != nullptr;
        return Made;
    };
    // Counts visible windows of every kind, so a stray list of completions is noticed too.
    auto Shown = [] {
        int Visible = 0;
        for (QWidget* Window : QApplication::topLevelWidgets())
            Visible += Window->isVisible();
        return Visible;
    };
    ASSERT_EQ(Count(), 0);
    const int ShownBefore = Shown();
    {
        TOpenDialog Dialog(nullptr);
        // Opens the dialog in the temporary folder, where "pic" has picture.bmp as its completion.
        Dialog.FileName = PathOf("README");
        for (int Run = 0; Run < 3; ++Run) {
            // No real count is -1, so a function that never ran cannot pass for one open dialog.
            int Open = -1;
            support::WhenModal([&](QWidget* Modal) {
                Open = Count();
                // Typed before the folder is listed: the completions open when it is.
                auto* Edit = Modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(Edit, nullptr);
                ASSERT_NE(Edit->completer(), nullptr);
                // setText does not start completion the way typing does, so the prefix and the
                // list are set off by hand.
                Edit->setText(QStringLiteral("pic"));
                Edit->completer()->setCompletionPrefix(QStringLiteral("pic"));
                Edit->completer()->complete();
                support::RejectDialog(Modal);
            });
            EXPECT_FALSE(Dialog.Execute());
            // From the second run on, a count of 1 means the dialog of the run before is already
            // gone.
            EXPECT_EQ(Open, 1) << "run " << Run;
            // The folder's listing arrives.
            QElapsedTimer Clock;
            Clock.start();
            while (!Clock.hasExpired(300))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "run " << Run;
            EXPECT_EQ(Shown(), ShownBefore) << "run " << Run;
        }
        // The processEvents calls above do not count as being back in the loop, so the last closed
        // dialog is still there. It goes with its component at the end of this block.
        EXPECT_EQ(Count(), 1) << "taken down before the loop is back";
    }
    EXPECT_EQ(Count(), 0);

    TOpenDialog Dialog(nullptr);
    support::WhenModal([](QWidget* Modal) { support::RejectDialog(Modal); });
    EXPECT_FALSE(Dialog.Execute());
    // Delivers the pending deletions as a returning event loop would. Dialog is still in scope, so
    // its destructor cannot be what brings the count to 0.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Count(), 0);
}

TEST_F(FileDialogTest, SaveKeepsATypedNameWithoutExtension)
{
    TSaveDialog Dialog(nullptr);
    // Even with ofAllowMultiSelect set, a save ends in one name.
    Dialog.Options = { TOpenOption::ofOverwritePrompt, TOpenOption::ofHideReadOnly,
        TOpenOption::ofAllowMultiSelect };
    Dialog.Filter = "Bitmaps|*.bmp|All files (*.*)|*.*";
    // The typed name "copy" has no folder and lands in the folder of this file. It gets no ".bmp",
    // although Bitmaps is the first type.
    Dialog.FileName = PathOf("picture.bmp");
    bool ForSaving = false;
    support::WhenModal([&](QWidget* Modal) {
        ForSaving = support::ReadFileDialog(Modal).ForSaving;
        EXPECT_TRUE(support::AcceptFileDialog(Modal, QStringLiteral("copy")));
    });
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_TRUE(ForSaving);
    EXPECT_EQ(Dialog.FileName, PathOf("copy"));
}

struct TOverwriteCase {
    TOpenOptions Options;
    bool Asks;
};

void PrintTo(const TOverwriteCase& Case, std::ostream* Out)
{
    *Out << (Case.Asks ? "ofOverwritePrompt" : "no prompt");
}

class OverwriteTest : public FileDialogTest,
                      public ::testing::WithParamInterface<TOverwriteCase> { };

TEST_P(OverwriteTest, AsksBeforeReplacingOnlyWhenTold)
{
    TSaveDialog Dialog(nullptr);
    Dialog.Options = GetParam().Options;
    bool Asked = false;
    support::WhenModal([&](QWidget* Modal) {
        // The question opens while AcceptFileDialog is still at work, so its own function has to
        // be set up before that call.
        if (GetParam().Asks)
            support::WhenModal([&Asked](QWidget* Question) {
                Asked = qobject_cast<QMessageBox*>(Question) != nullptr;
                // Yes lets the save go ahead, so Execute returns true whether or not the question
                // came.
                support::PressButton(Question, QDialogButtonBox::Yes);
            });
        EXPECT_TRUE(
            support::AcceptFileDialog(Modal, Folder.filePath(QStringLiteral("picture.bmp"))));
    });
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(Asked, GetParam().Asks);
    EXPECT_EQ(Dialog.FileName, PathOf("picture.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Options, OverwriteTest,
    ::testing::Values(
        TOverwriteCase { { TOpenOption::ofOverwritePrompt }, true }, TOverwriteCase { {}, false }));

struct TColorCase {
    bool Accept;
    TColor Expected;
};

TEST(ColorDialogTest, OpensWithColorAndTakesTheChoiceOnlyAfterOk)
{
    for (const TColorCase& Case :
        { TColorCase { true, RGB(10, 20, 30) }, TColorCase { false, clBtnFace } }) {
        TColorDialog Dialog(nullptr);
        Dialog.Color = clBtnFace;
        // A default QColor is invalid and would not match if the dialog were never read.
        QColor Shown;
        support::WhenModal([&](QWidget* Modal) {
            Shown = support::ReadColorDialog(Modal);
            if (Case.Accept)
                support::AcceptColorDialog(Modal, QColor(10, 20, 30));
            else
                support::RejectDialog(Modal);
        });
        EXPECT_EQ(Dialog.Execute(), Case.Accept);
        EXPECT_EQ(Shown, qt::ToQColor(clBtnFace));
        // After a cancel Color must still be clBtnFace as assigned, not the colour it was shown
        // as.
        EXPECT_EQ(Dialog.Color, Case.Expected);
    }
}

}
