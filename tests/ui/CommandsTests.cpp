/*
 * Runs the program's menu commands through live Qt menus and dialogs, then checks the picture, the
 * files written and the state of both windows. A test first arranges the answers to the dialogs
 * and then calls Choose, which comes back once the command has ended; an answer arranged after
 * that call would come too late. The answers run while the command is waiting in its dialogs and
 * report back through variables of the test. The bitmap held by Form1 and a temporary folder are
 * what a test and the command under test share.
 */
#include "platform/window/Application.h"
#include "platform/window/Clipbrd.h"
#include "support/CommandDriver.h"
#include "support/ModalDriver.h"
#include "tests/support/FileContents.h"
#include "tests/support/Pictures.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/FormsFixture.h"
#include "ui/Resources.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;
using support::Choose;
using support::ChooseFile;
using support::ExpectErrorReport;
using support::PressCancelWhenBusy;
using support::ReadFile;
using support::WriteFile;
namespace fs = std::filesystem;

namespace {

// Opens the Edit menu, which refreshes the Paste item, and closes it again.
bool PasteEnabledWhenEditMenuDropsDown()
{
    for (QAction* Menu : support::MenuBarActions())
        if (Menu->text() == "&Edit") {
            // popup returns at once instead of waiting for a choice, so the pending events are run
            // before the menu is closed again.
            Menu->menu()->popup(QPoint(0, 0));
            QApplication::processEvents();
            Menu->menu()->close();
        }
    return Form1->Paste1->Enabled();
}

// Gives a test its own folder beside the fresh windows of FormsTest, so that a file left by one
// test cannot pass for the output of another.
class CommandsTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        Folder = support::FreshFolder("bitloom-ui");
    }
    void TearDown() override
    {
        fs::remove_all(Folder);
        FormsTest::TearDown();
    }

    // Looked up through Form1 at each call, so a test sees the bitmap Image1 holds now, whether or
    // not a command has swapped it.
    TBitmap* Picture() { return Form1->Image1->Picture()->Bitmap(); }

    // Makes the picture W x H with the colours given row by row.
    void SetPicture(int W, int H, const std::vector<TColor>& Colours)
    {
        // Both sizes are narrowed to 16 bits, so they must not exceed 32767, and Colours is
        // expected to hold W * H entries.
        Picture()->SetPixelData(static_cast<std::int16_t>(W), static_cast<std::int16_t>(H),
            TPixels(Colours.begin(), Colours.end()), {});
    }

    // A running command disables the main window and shows the progress window. Both must be
    // undone however the command ended: done, cancelled or failed.
    void ExpectUsable()
    {
        EXPECT_TRUE(Form1->Enabled());
        EXPECT_FALSE(Form2->Visible());
    }

    fs::path Folder;
};

// Serves as the expected content of a saved file, and its length as the sign that a command left
// the built-in picture in place.
const std::string kBuiltIn = [] {
    auto Bytes = resources::BuiltInPicture();
    return std::string(Bytes.begin(), Bytes.end());
}();

TEST_F(CommandsTest, BitmapDialogsShowTheirTitleAndFilterAndCancelChangesNothing)
{
    struct TCase {
        QString Command, Title, FirstType;
    };
    for (const TCase& Case : { TCase { "&Open BMP", "Open BMP", "Bitmaps" },
             TCase { "&Save BMP", "Save BMP", "Bitmaps" },
             TCase { "O&pen XPM", "Open XPM", "XPM files" },
             TCase { "Sa&ve XPM", "Save XPM", "XPM files" } }) {
        SCOPED_TRACE(Case.Command.toStdString());
        support::TFileDialogView View;
        // The handler fills View while Choose is still running, so View is complete when the
        // checks below read it.
        support::WhenModal([&View](QWidget* Dialog) {
            View = support::ReadFileDialog(Dialog);
            support::RejectDialog(Dialog);
        });
        Choose(Case.Command);
        EXPECT_EQ(View.Title, Case.Title);
        EXPECT_EQ(View.FileTypes, (QStringList { Case.FirstType, "All files (*.*)" }));
        EXPECT_EQ(View.FileType, Case.FirstType);
        // The title tells which kind of dialog is due: "Save BMP" must be a saving dialog, "Open
        // XPM" must not.
        EXPECT_EQ(View.ForSaving, Case.Title.startsWith("Save"));
        ExpectUsable();
        // An assertion and not an expectation, because the next line would dereference the null
        // pointer.
        ASSERT_NE(Picture()->StoredImage(), nullptr);
        EXPECT_EQ(Picture()->StoredImage()->size(), kBuiltIn.size());
    }
    EXPECT_TRUE(fs::is_empty(Folder));
}

TEST_F(CommandsTest, BuiltInPictureSavedAtOnceByteForByte)
{
    ChooseFile(Folder / "start");
    Choose("&Save BMP");
    EXPECT_EQ(ReadFile(Folder / "start"), kBuiltIn) << "no extension is added either";
}

TEST_F(CommandsTest, OpenedBitmapSavedAgainByteForByteAfterCopyAndSaveXpm)
{
    // A 24-bit file with a resolution field and trailing bytes a fresh encoding would not keep.
    std::vector<std::uint32_t> Pixels(6, 0xFFFFFF);
    // Index 4 in rows of 3 is row 1, column 1 (1 * 3 + 1), the pixel read back below as (1, 1).
    Pixels[4] = RGB(10, 20, 30);
    std::string Original = support::Bmp24(3, 2, Pixels);
    // The file header takes 14 bytes and the field lies 24 bytes into the header after it, which
    // gives offset 38.
    Original[38] = 0x13; // horizontal resolution
    Original.push_back('\xAB');
    WriteFile(Folder / "in.dat", Original);

    ChooseFile(Folder / "in.dat");
    Choose("&Open BMP");
    ASSERT_EQ(Picture()->Width(), 3);
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 1), RGB(10, 20, 30));
    // Copy and Save XPM come between opening and saving to show that neither disturbs the bytes
    // kept from the opened file.
    Choose("&Copy");
    ChooseFile(Folder / "in.xpm");
    Choose("Sa&ve XPM");
    ChooseFile(Folder / "out.bmp");
    Choose("&Save BMP");
    EXPECT_EQ(ReadFile(Folder / "out.bmp"), Original);
}

TEST_F(CommandsTest, RefusedBitmapIsReportedAndThePictureStays)
{
    WriteFile(Folder / "text.bmp", "this is no bitmap");
    bool Seen = false;
    // The expected report is handed over together with the file, so that it answers the box that
    // follows the file dialog and not the file dialog itself. Seen proves that the box came up;
    // without it a silent refusal would pass.
    ChooseFile(
        Folder / "text.bmp", [&Seen] { ExpectErrorReport("Bitmap image is not valid.", &Seen); });
    Choose("&Open BMP");
    EXPECT_TRUE(Seen);
    ASSERT_NE(Picture()->StoredImage(), nullptr);
    EXPECT_EQ(Picture()->StoredImage()->size(), kBuiltIn.size());
    ExpectUsable();
}

TEST_F(CommandsTest, CopyThenPasteKeepsSizeAndPixelsAndDropsTheStoredImage)
{
    SetPicture(2, 2, { RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(1, 2, 3) });
    // Loading the picture from BMP bytes gives it a stored image, so that the null after Paste
    // means that Paste dropped it.
    Picture()->LoadFromBytes(support::SavedBmp(*Picture()));
    ASSERT_NE(Picture()->StoredImage(), nullptr);
    // Text on the clipboard beforehand makes sure that an image found there later was put there by
    // Copy.
    QGuiApplication::clipboard()->setText("words");
    Choose("&Copy");
    EXPECT_TRUE(PasteEnabledWhenEditMenuDropsDown());
    EXPECT_FALSE(QGuiApplication::clipboard()->text() == "words") << "Copy replaces the text";

    // A white picture of another size, so that the 2 x 2 result can only have come from the
    // clipboard.
    Picture()->SetPixelData(5, 5, TPixels(25, 0xFFFFFF), {});
    Choose("&Paste");
    ASSERT_EQ(Picture()->Width(), 2);
    ASSERT_EQ(Picture()->Height(), 2);
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 1), RGB(1, 2, 3));
    EXPECT_EQ(Picture()->StoredImage(), nullptr);

    // Saved now, the picture is built anew at 24 bits per pixel.
    ChooseFile(Folder / "pasted.bmp");
    Choose("&Save BMP");
    std::string Saved = ReadFile(Folder / "pasted.bmp");
    // A file header of 14 bytes, an info header of 40, and two rows of 8: two pixels take 6 bytes,
    // padded to a multiple of 4. That makes 70 bytes.
    ASSERT_EQ(Saved.size(), 14u + 40 + 2 * 8);
    EXPECT_EQ(Saved.substr(0, 2), "BM");
    // The low byte of the bits per pixel, 14 bytes into the info header and so at 14 + 14 = 28.
    EXPECT_EQ(static_cast<unsigned char>(Saved[28]), 24);
}

TEST_F(CommandsTest, PasteWithoutAnImageIsGreyedAndRefused)
{
    QGuiApplication::clipboard()->setText("only text");
    EXPECT_FALSE(PasteEnabledWhenEditMenuDropsDown());
    // Were the command reached all the same, it reports and leaves the picture as it was.
    Form1->Paste1->SetEnabled(true);
    bool Seen = false;
    // Paste opens no file dialog, so the report is the first window to appear and its answer is
    // arranged directly.
    ExpectErrorReport("Unsupported clipboard format.", &Seen);
    Choose("&Paste");
    EXPECT_TRUE(Seen);
    // The width of the built-in picture, which the refused command must leave alone.
    EXPECT_EQ(Picture()->Width(), 153);
    ASSERT_NE(Picture()->StoredImage(), nullptr);
}

TEST_F(CommandsTest, SaveXpmWritesTheWorkedExample)
{
    SetPicture(2, 2, { RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255) });
    ChooseFile(Folder / "two.xpm");
    Choose("Sa&ve XPM");
    // The header gives width, height, number of colours and characters per pixel. Colours take
    // their codes in the order they are met: red, the first pixel, gets the blank, and blue gets
    // 0. The pixel rows are therefore " 0" and "00". Lines end in CR LF, and the array is named
    // after the file.
    EXPECT_EQ(ReadFile(Folder / "two.xpm"),
        "/* XPM */\r\n"
        "static char *two_xpm[]={\r\n"
        "\"2 2 2 1\",\r\n"
        "\"      c #FF0000\",\r\n"
        "\"0     c #0000FF\",\r\n"
        "\" 0\",\r\n"
        "\"00\"};\r\n");
    EXPECT_EQ(Form2->Gauge1->Progress(), 100);
    ExpectUsable();
}

TEST_F(CommandsTest, SaveXpmDeclaresACIdentifierWhateverTheFileName)
{
    SetPicture(1, 1, { clWhite });
    struct TCase {
        const char* FileName;
        const char* Declaration;
    };
    // The extension gives way to _xpm, and a character that C does not allow in a name becomes an
    // underscore. In the fourth name the four characters []={ give four underscores, 0 stays, and
    // }; gives two. A leading digit gets an underscore in front, and so does a name with nothing
    // before its extension.
    const TCase Cases[] = {
        { "my icon.xpm", "static char *my_icon_xpm[]={" },
        { "9lives.xpm", "static char *_9lives_xpm[]={" },
        { ".xpm", "static char *__xpm[]={" },
        { "x[]={0};char*y.bmp", "static char *x____0__char_y_xpm[]={" },
        // A name that is an identifier keeps the bytes it always had.
        { "logo_2.xpm", "static char *logo_2_xpm[]={" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.FileName);
        ChooseFile(Folder / Case.FileName);
        Choose("Sa&ve XPM");
        // Read under the name that was chosen: the declaration changes, the file name does not,
        // even where it ends in .bmp.
        const std::string Text = ReadFile(Folder / Case.FileName);
        // Cuts the text just after its first brace. Were there none, find would return npos, npos
        // + 1 wraps to 0, and the empty text would fail the comparison.
        EXPECT_EQ(
            Text.substr(0, Text.find('{') + 1), std::string("/* XPM */\r\n") + Case.Declaration);
    }
    ExpectUsable();
}

TEST_F(CommandsTest, CancelDuringTheScanLeavesAnExistingFileUnchanged)
{
    WriteFile(Folder / "keep.xpm", "old content");
    // The press is arranged along with the file choice, so it waits for the scan that starts once
    // the file dialog is closed.
    ChooseFile(Folder / "keep.xpm", [] { PressCancelWhenBusy(); });
    Choose("Sa&ve XPM");
    EXPECT_EQ(ReadFile(Folder / "keep.xpm"), "old content");
    // Still set after the command, this tells a cancelled save from one that left the file alone
    // for another reason.
    EXPECT_TRUE(Form2->Cancelled);
    ExpectUsable();
}

TEST_F(CommandsTest, SaveXpmFailuresAreReportedAndTheProgramGoesOn)
{
    struct TCase {
        const char* Name;
        int W, H;
        fs::path Target;
        std::string Report;
    };
    // On Linux a write to /dev/full fails as if the disk were full, so no real disk has to be
    // filled. The second case has 0 * 0 pixels and hence an empty colour list.
    const std::vector<TCase> Cases {
        { "full disk", 4, 4, "/dev/full", "Disk full." },
        { "no pixels", 0, 0, Folder / "empty.xpm", "Invalid floating point operation." },
    };
    // Both cases run in the same windows, so the second also shows that a command can be started
    // after a failed one.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        SetPicture(Case.W, Case.H, std::vector<TColor>(Case.W * Case.H, clWhite));
        bool Seen = false;
        std::string Report = Case.Report;
        ChooseFile(Case.Target, [&Seen, Report] { ExpectErrorReport(Report, &Seen); });
        Choose("Sa&ve XPM");
        EXPECT_TRUE(Seen);
        ExpectUsable();
    }
    // The failed save leaves no file behind.
    EXPECT_FALSE(fs::exists(Folder / "empty.xpm"));
}

TEST_F(CommandsTest, SaveXpmThenOpenXpmGivesThePictureBack)
{
    // The pixels are collected before anything is saved, row by row, in the same order as they are
    // read back below.
    std::vector<TColor> Expected;
    for (int Y = 0; Y < Picture()->Height(); ++Y)
        for (int X = 0; X < Picture()->Width(); ++X)
            Expected.push_back(support::PixelOf(*Picture(), X, Y));
    ChooseFile(Folder / "built-in.xpm");
    Choose("Sa&ve XPM");
    // One white pixel replaces the picture, so that an Open XPM that did nothing could not pass.
    Picture()->SetPixelData(1, 1, TPixels(1, 0xFFFFFF), {});
    ChooseFile(Folder / "built-in.xpm");
    Choose("O&pen XPM");
    ASSERT_EQ(Picture()->Width(), 153);
    ASSERT_EQ(Picture()->Height(), 139);
    std::vector<TColor> Read;
    for (int Y = 0; Y < Picture()->Height(); ++Y)
        for (int X = 0; X < Picture()->Width(); ++X)
            Read.push_back(support::PixelOf(*Picture(), X, Y));
    EXPECT_EQ(Read, Expected);
    ExpectUsable();
}

TEST_F(CommandsTest, NamedColourIsAskedAndTheDialogKeepsItsColour)
{
    // Two pixels in one row, with two colours of one character: n has a name instead of a value
    // and has to be asked, r is plain red. The row "nr" puts the asked colour at (0, 0).
    WriteFile(Folder / "named.xpm",
        "/* XPM */\nstatic char *named[] = {\n\"2 1 2 1\",\n\"n c None\",\n\"r c #FF0000\",\n"
        "\"nr\"};\n");
    std::vector<support::TMessageBoxView> Questions;
    std::vector<QColor> Offered;
    // Each question is a message box and then the colour dialog.
    auto Answer = [&](bool Accept) {
        support::WhenModal([&, Accept](QWidget* Box) {
            Questions.push_back(support::ReadMessageBox(Box));
            // Arranged before OK is pressed, because closing the box lets the command go on to its
            // colour dialog.
            support::WhenModal([&, Accept](QWidget* Dialog) {
                Offered.push_back(support::ReadColorDialog(Dialog));
                if (Accept)
                    support::AcceptColorDialog(Dialog, QColor(0x12, 0x34, 0x56));
                else
                    support::RejectDialog(Dialog);
            });
            support::PressOk(Box);
        });
    };
    ChooseFile(Folder / "named.xpm", [&] { Answer(false); });
    Choose("O&pen XPM");
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Caption, "Select Color");
    // The name is shown in lower case, together with the blank that stands before it in the file.
    EXPECT_EQ(Questions[0].Text.toStdString(), "What color does \" none\", represent?");
    EXPECT_EQ(Questions[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Questions[0].ButtonCount, 1);
    // Nothing has been chosen yet, so Cancel leaves the colour the dialog starts with, clBtnFace,
    // resolved here to its actual RGB value.
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), static_cast<TColor>(ColorToRGB(clBtnFace)));
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(255, 0, 0));

    ChooseFile(Folder / "named.xpm", [&] { Answer(true); });
    Choose("O&pen XPM");
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(0x12, 0x34, 0x56));
    ChooseFile(Folder / "named.xpm", [&] { Answer(false); });
    Choose("O&pen XPM");
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(0x12, 0x34, 0x56))
        << "Cancel keeps the last choice";
    ASSERT_EQ(Offered.size(), 3u);
    // The third dialog already opened with the colour accepted in the second, so the choice lasts
    // from one command to the next.
    EXPECT_EQ(Offered[2], QColor(0x12, 0x34, 0x56));
    ExpectUsable();
}

// Clicks a button as a person's click arrives: through the window system, which gives it to
// no window that a modal box blocks, and to no disabled button.
void ClickAsAPerson(QPushButton* Button)
{
    // The click goes to the native window, which counts from its own corner, so the centre of the
    // button is mapped to window coordinates. The window must have been shown, or it has no handle
    // yet.
    QWidget* Window = Button->window();
    QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
        Button->mapTo(Window, Button->rect().center()));
}

// Answers every question window that opens while it lives: OK for a box, Cancel for the
// colour dialog; before it answers the window of number StepAt (from 1) it runs Step.
class TAnswerEveryQuestion {
public:
    // Step is copied into the handler, so a temporary may be passed. The handler keeps this, which
    // is sound because the timer is a member and its connection ends with it.
    TAnswerEveryQuestion(int StepAt, std::function<void()> Step)
    {
        QObject::connect(&Poll, &QTimer::timeout, [this, StepAt, Step] {
            // The file dialog is answered by the command's own answer.
            QWidget* Modal = support::FrontDialog();
            // A window stays in front for several ticks while it closes or while Step runs, so the
            // last one handled is skipped.
            if (!Modal || Modal == Last || qobject_cast<QFileDialog*>(Modal))
                return;
            // Marked before Step and the answer, since both can run events and let the timer fire
            // again on the same window.
            Last = Modal;
            // Counted before the comparison, so 1 means the first window. Step runs while that
            // window is still open.
            if (++Windows == StepAt)
                Step();
            if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
                // Read before OK is pressed, as the press closes the box.
                Boxes.push_back(support::ReadMessageBox(Box));
                support::PressOk(Box);
            } else {
                ++Dialogs;
                support::RejectDialog(Modal);
            }
        });
        // The timer also ticks inside the event loop of a modal window, and so reaches windows
        // that block the test itself.
        Poll.start(5);
    }

    std::vector<support::TMessageBoxView> Boxes;
    int Dialogs = 0;

private:
    QTimer Poll;
    // Becomes null when the window is destroyed, so a later window at the same address counts as a
    // new one.
    QPointer<QWidget> Last;
    int Windows = 0;
};

// Whether the process holds a file of this name open.
bool HoldsOpen(const fs::path& File)
{
    // On Linux this directory has one symbolic link for each open descriptor of the process,
    // pointing to its file. The comparison is by exact path, so File has to be absolute.
    for (const auto& Entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code Error;
        // With an error code the call returns an empty path instead of throwing when a link cannot
        // be read, and an empty path matches no file.
        if (fs::read_symlink(Entry.path(), Error) == File)
            return true;
    }
    return false;
}

// Fifty colours given by name are fifty questions of a box and a dialog each; Cancel on the
// progress window, pressed while the first box or the first dialog is open, ends Open XPM
// after that question: no further window, the picture and the file as they were, no error.
TEST_F(CommandsTest, CancelDuringTheQuestionsEndsOpenXpmAndKeepsThePicture)
{
    std::string Text = "\"2 1 50 2\",\n";
    // The first letter runs through A to Z, and the second moves on after 26 entries: index 0
    // gives Aa, 26 gives Ab and 49 gives Xb, so the 50 codes differ. The pixel row uses the first
    // two, Aa and Ba.
    for (int Index = 0; Index < 50; ++Index)
        Text += std::string { '"', char('A' + Index % 26), char('a' + Index / 26) } + " c red\",\n";
    Text += "\"AaBa\"};\n";
    const fs::path File = Folder / "many named.xpm";
    WriteFile(File, Text);
    struct TCase {
        const char* Name;
        int CancelAtWindow;
        int Dialogs;
    };
    // Window 1 is the first box: cancelled there, no colour dialog may follow. Window 2 is the
    // dialog after it, so one dialog has been counted by then.
    for (const TCase& Case :
        { TCase { "during the box", 1, 0 }, TCase { "during the dialog", 2, 1 } }) {
        SCOPED_TRACE(Case.Name);
        bool CancelTaken = false;
        // Lives for one round of the loop, so its timer and its counts start afresh for the next
        // case.
        TAnswerEveryQuestion Answers(Case.CancelAtWindow, [&CancelTaken] {
            QWidget* Progress = VisibleWindow("Progress");
            // A failed assertion leaves just this function; CancelTaken then stays false and the
            // test fails below as well.
            ASSERT_NE(Progress, nullptr);
            ClickAsAPerson(Progress->findChild<QPushButton*>());
            // Read at once, while the question is still open, to show that the click got past the
            // modal window.
            CancelTaken = Form2->Cancelled;
        });
        ChooseFile(File);
        Choose("O&pen XPM");
        EXPECT_TRUE(CancelTaken) << "the progress window's Cancel took no click";
        ASSERT_EQ(Answers.Boxes.size(), 1u);
        EXPECT_EQ(Answers.Boxes[0].Caption, "Select Color");
        EXPECT_EQ(Answers.Dialogs, Case.Dialogs);
        ASSERT_NE(Picture()->StoredImage(), nullptr) << "the picture was replaced";
        EXPECT_EQ(Picture()->StoredImage()->size(), kBuiltIn.size());
        EXPECT_FALSE(HoldsOpen(File));
        ExpectUsable();
    }
}

TEST_F(CommandsTest, CancelWhileReadingKeepsTheRowsReadSoFar)
{
    // Three columns, four rows and two colours; b, in the middle of the row "aba", is blue.
    std::string Text = "\"3 4 2 1\",\n\"a c #000000\",\n\"b c #0000FF\",\n";
    for (int Row = 0; Row < 4; ++Row)
        Text += "\"aba\",\n";
    WriteFile(Folder / "rows.xpm", Text);
    ChooseFile(Folder / "rows.xpm", [] { PressCancelWhenBusy(); });
    Choose("O&pen XPM");
    // Unlike a cancel during the questions, one during the rows does replace the picture, at the
    // full size given in the header.
    ASSERT_EQ(Picture()->Width(), 3);
    ASSERT_EQ(Picture()->Height(), 4);
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(0, 0, 255));
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 3), clWhite) << "rows after the cancel stay white";
    ExpectUsable();
}

TEST_F(CommandsTest, BrokenXpmIsReportedAndThePictureStays)
{
    // The header promises four rows and the file holds one, so reading runs off the end after a
    // row has already been read.
    WriteFile(Folder / "short.xpm", "\"4 4 1 1\",\n\"a c #000000\",\n\"aaaa\",\n");
    bool Seen = false;
    ChooseFile(
        Folder / "short.xpm", [&Seen] { ExpectErrorReport("Read beyond end of file.", &Seen); });
    Choose("O&pen XPM");
    EXPECT_TRUE(Seen);
    EXPECT_EQ(Picture()->Width(), 153);
    ExpectUsable();
}

}
