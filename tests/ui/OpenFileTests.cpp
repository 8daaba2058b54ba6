/*
 * Opens files by the two ways that need no menu: a call of OpenFile queued as for a name on the
 * command line, and a drop on the picture. Either way the work is done while ProcessMessages runs,
 * so answers to questions and reports are arranged before the file is opened. The fixture puts
 * names into the file dialogs beforehand and checks after the test that they are untouched and the
 * windows usable again. A guard with a timer closes a modal window that nobody answers, so that a
 * test fails instead of hanging.
 */
#include "platform/window/Application.h"
#include "support/DropDriver.h"
#include "support/ModalDriver.h"
#include "tests/support/FileContents.h"
#include "tests/support/Pictures.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/FormsFixture.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

using support::WriteFile;

// A 2 x 1 BMP file: red, then blue.
std::string TwoPixelBitmap() { return support::Bmp24(2, 1, { RGB(255, 0, 0), RGB(0, 0, 255) }); }

// An XPM text of 2 x 1 pixels whose first colour is given by name and so is asked.
const std::string kNamedColourXpm = "/* XPM */\n"
                                    "static char *named[] = {\n"
                                    "\"2 1 2 1\",\n"
                                    "\"n c None\",\n"
                                    "\"g c #00FF00\",\n"
                                    "\"ng\"};\n";

// The handler in AnswerColourQuestion picks this same colour as a QColor, so the two have to be
// changed together.
const TColor kAnswer = RGB(0x12, 0x34, 0x56);

// What lies under the middle of the main window's picture.
QWidget* PictureWidget()
{
    QWidget* Window = VisibleWindow("Bitloom");
    EXPECT_NE(Window, nullptr);
    // childAt gives null where no child widget lies, and then the window itself is the target. A
    // missing window is reported above, and null is returned.
    QWidget* Under = Window ? Window->childAt(Window->width() / 2, Window->height() / 2) : nullptr;
    return Under ? Under : Window;
}

// Closes, as a failure, any box or dialog left open for seconds: one that no answer expected.
class TUnexpectedModalGuard {
public:
    TUnexpectedModalGuard()
    {
        // Runs in the event loop of the modal window itself, which is where a test with an
        // unanswered question would be stuck.
        QObject::connect(&Poll, &QTimer::timeout, [this] {
            QWidget* Modal = QApplication::activeModalWidget();
            // A change of window restarts the clock, so several windows in a row may together last
            // longer than the limit for one.
            if (Modal != Seen) {
                Seen = Modal;
                Since.start();
            } else if (Modal && Since.elapsed() > 3000) {
                auto* Box = qobject_cast<QMessageBox*>(Modal);
                ADD_FAILURE() << "unexpected " << Modal->windowTitle().toStdString() << ": "
                              << (Box ? Box->text().toStdString() : "");
                // Closing the window lets the blocked call return, and the test goes on to its end
                // with the failure recorded.
                support::RejectDialog(Modal);
            }
        });
        Poll.start(100);
    }

private:
    QTimer Poll;
    // Turns null when the window is destroyed, so a new window at the same address starts a new
    // count.
    QPointer<QWidget> Seen;
    QElapsedTimer Since;
};

class OpenFileTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        Folder = support::FreshFolder("bitloom-open");
        // What the dialogs hold from earlier choices; opening without them keeps it.
        Form1->OpenDialog1->FileName = "/earlier/open.bmp";
        Form1->SaveDialog1->FileName = "/earlier/save.xpm";
    }
    void TearDown() override
    {
        // These checks come before FormsTest::TearDown, which sets Form1 and Form2 to null.
        EXPECT_EQ(Form1->OpenDialog1->FileName, "/earlier/open.bmp");
        EXPECT_EQ(Form1->SaveDialog1->FileName, "/earlier/save.xpm");
        // A title or a filter here would mean that the open dialog had been prepared for use.
        EXPECT_EQ(Form1->OpenDialog1->Title, "");
        EXPECT_EQ(Form1->OpenDialog1->Filter, "");
        EXPECT_TRUE(Form1->Enabled());
        EXPECT_FALSE(Form2->Visible());
        fs::remove_all(Folder);
        FormsTest::TearDown();
    }

    TBitmap* Picture() { return Form1->Image1->Picture()->Bitmap(); }

    // What the program does with a file named on its command line, once its window is up.
    void OpenFromCommandLine(const fs::path& File)
    {
        // The name is stored in the queued call itself, since the call runs later, from
        // ProcessMessages. That returns after the file has been opened, questions included.
        Application->QueueCall([Name = File.string()] { Form1->OpenFile(Name); });
        Application->ProcessMessages();
    }

    // Drops files on the main window's picture as a file manager would, and lets it open them.
    Qt::DropAction DropOnWindow(const std::vector<fs::path>& Files)
    {
        // The result tells whether the window took the drop: CopyAction if it did, IgnoreAction if
        // not. The file is opened from the messages processed afterwards, not during the drop.
        const Qt::DropAction Action
            = support::DropOn(PictureWidget(), *support::DraggedFiles(Files));
        Application->ProcessMessages();
        return Action;
    }

    // Compares the bytes themselves and not just their number. The assertion leaves this helper
    // alone, so the calling test continues after a failure.
    void ExpectBuiltInPicture()
    {
        const auto BuiltIn = resources::BuiltInPicture();
        ASSERT_NE(Picture()->StoredImage(), nullptr);
        EXPECT_EQ(
            *Picture()->StoredImage(), std::vector<std::uint8_t>(BuiltIn.begin(), BuiltIn.end()));
    }

    // Answers the colour question of Open XPM with kAnswer, and sees it asked in the busy state.
    void AnswerColourQuestion(std::string* Question)
    {
        // The handler runs after this function has returned, so Question must point to a string
        // that lives until the file has been opened.
        support::WhenModal([Question](QWidget* Box) {
            *Question = support::ReadMessageBox(Box).Text.toStdString();
            EXPECT_FALSE(Form1->Enabled());
            EXPECT_TRUE(Form2->Visible());
            // Has to be in place before OK is pressed, for the colour dialog follows as soon as
            // the box has closed.
            support::WhenModal([](QWidget* Dialog) {
                support::AcceptColorDialog(Dialog, QColor(0x12, 0x34, 0x56));
            });
            support::PressOk(Box);
        });
    }

    // Expects the default error report with Text, and closes it.
    void ExpectErrorReport(const std::string& Text, bool* Seen)
    {
        // Text is copied because the box appears after this function has returned; Seen points
        // into the test and is set when the box has come up.
        support::WhenModal([Text, Seen](QWidget* Box) {
            auto View = support::ReadMessageBox(Box);
            EXPECT_EQ(View.Caption, "Bitloom");
            EXPECT_EQ(View.Text.toStdString(), Text);
            EXPECT_EQ(View.Icon, QMessageBox::Critical);
            *Seen = true;
            support::PressOk(Box);
        });
    }

    fs::path Folder;
    // Being a member, it exists before SetUp and until after TearDown, and so watches over both of
    // them too.
    TUnexpectedModalGuard Guard;
};

TEST_F(OpenFileTest, BitmapFileOnTheCommandLineIsReadByItsContent)
{
    // The content decides, not the name.
    for (const char* Name : { "picture.bmp", "misnamed.xpm" }) {
        SCOPED_TRACE(Name);
        // Back to one white pixel, so that the second round cannot pass on the picture of the
        // first.
        Picture()->SetPixelData(1, 1, TPixels(1, 0xFFFFFF), {});
        WriteFile(Folder / Name, TwoPixelBitmap());
        OpenFromCommandLine(Folder / Name);
        ASSERT_EQ(Picture()->Width(), 2);
        EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(255, 0, 0));
        EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(0, 0, 255));
        ASSERT_NE(Picture()->StoredImage(), nullptr) << "read as Open BMP reads, bytes kept";
        EXPECT_EQ(Picture()->StoredImage()->size(), TwoPixelBitmap().size());
    }
}

TEST_F(OpenFileTest, XpmTextOnTheCommandLineIsReadAsOpenXpmWithItsQuestion)
{
    struct TCase {
        const char* Name;
        std::string Text;
    };
    // A byte-order mark and blank lines before the header are passed over, as the converter
    // passes over them.
    for (const TCase& Case : { TCase { "named.xpm", kNamedColourXpm },
             TCase { "misnamed.bmp", kNamedColourXpm }, TCase { "no extension", kNamedColourXpm },
             TCase { "marked.bmp", "\xEF\xBB\xBF\r\n  \r\n" + kNamedColourXpm } }) {
        const char* Name = Case.Name;
        SCOPED_TRACE(Name);
        WriteFile(Folder / Name, Case.Text);
        std::string Question;
        // Arranged anew in each round: the colour chosen in the round before does not spare the
        // next file its question.
        AnswerColourQuestion(&Question);
        OpenFromCommandLine(Folder / Name);
        EXPECT_EQ(Question, "What color does \" none\", represent?");
        ASSERT_EQ(Picture()->Width(), 2);
        EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), kAnswer);
        EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(0, 255, 0));
        // A picture read from XPM text has no BMP bytes to keep, unlike one opened from a bitmap
        // file.
        EXPECT_EQ(Picture()->StoredImage(), nullptr);
        EXPECT_EQ(Form2->Gauge1->Progress(), 100);
    }
}

TEST_F(OpenFileTest, XpmWithoutItsHeaderOpensByItsName)
{
    // Without the XPM comment at the top the content does not give the format away, so the
    // extension decides.
    WriteFile(Folder / "bare.xpm", "\"1 1 1 1\",\n\"a c #0000FF\",\n\"a\"\n");
    OpenFromCommandLine(Folder / "bare.xpm");
    ASSERT_EQ(Picture()->Width(), 1);
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(0, 0, 255));
}

TEST_F(OpenFileTest, RefusedOrMissingFilesAreReportedAndTheBuiltInPictureStays)
{
    WriteFile(Folder / "text.bmp", "this is no bitmap");
    WriteFile(Folder / "text", "this is no bitmap");
    // Two rows are promised and one is there.
    WriteFile(Folder / "broken.xpm", "/* XPM */\n\"2 2 1 1\",\n\"a c #000000\",\n\"aa\",\n");
    // A 124-byte header, as most programs write today: the window keeps its 12- and 40-byte rule.
    WriteFile(Folder / "v5.bmp",
        support::AsText(support::TBmpFile { .HeaderSize = 124, .Pixels = { 1, 2, 3, 0 } }.Build()));
    struct TCase {
        fs::path File;
        std::string Report;
    };
    // What is not recognised as XPM by content or name goes to the bitmap reader, hence its report
    // for a text file without extension. A missing file has no content, so its name alone decides:
    // .XPM, in capitals too, leads to the XPM reader and its own wording, other names to the
    // bitmap reader.
    const std::vector<TCase> Cases {
        { Folder / "text.bmp", "Bitmap image is not valid." },
        { Folder / "text", "Bitmap image is not valid." },
        { Folder / "v5.bmp", "Bitmap image is not valid." },
        { Folder / "broken.xpm", "Read beyond end of file." },
        { Folder / "missing.bmp", "Cannot open file " + (Folder / "missing.bmp").string() + "." },
        { Folder / "missing", "Cannot open file " + (Folder / "missing").string() + "." },
        { Folder / "missing.XPM", "File not found." },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.File.filename().string());
        bool Seen = false;
        ExpectErrorReport(Case.Report, &Seen);
        OpenFromCommandLine(Case.File);
        EXPECT_TRUE(Seen);
        // The cases share one window, so the built-in picture has to outlast the whole series of
        // failures.
        ExpectBuiltInPicture();
        EXPECT_TRUE(Form1->Enabled());
        EXPECT_FALSE(Form2->Visible());
    }
}

TEST_F(OpenFileTest, DroppedBitmapAndXpmFilesOpen)
{
    WriteFile(Folder / "dropped.bmp", TwoPixelBitmap());
    // An assertion, since a refused drop would make the checks of the picture below meaningless.
    ASSERT_EQ(DropOnWindow({ Folder / "dropped.bmp" }), Qt::CopyAction);
    ASSERT_EQ(Picture()->Width(), 2);
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(0, 0, 255));

    WriteFile(Folder / "dropped.xpm", kNamedColourXpm);
    std::string Question;
    // Must precede the drop, because DropOnWindow returns after the file has been read and its
    // colour asked.
    AnswerColourQuestion(&Question);
    ASSERT_EQ(DropOnWindow({ Folder / "dropped.xpm" }), Qt::CopyAction);
    EXPECT_EQ(Question, "What color does \" none\", represent?");
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), kAnswer);
    EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(0, 255, 0));
}

TEST_F(OpenFileTest, OfSeveralDroppedFilesTheFirstOpens)
{
    WriteFile(Folder / "first.bmp", TwoPixelBitmap());
    WriteFile(Folder / "second.xpm", kNamedColourXpm);
    // No answer is arranged for the colour question of the second file; were that file opened too,
    // the guard would report the box after three seconds.
    ASSERT_EQ(DropOnWindow({ Folder / "first.bmp", Folder / "second.xpm" }), Qt::CopyAction);
    ASSERT_EQ(Picture()->Width(), 2);
    EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(255, 0, 0)) << "no question was asked";
}

TEST_F(OpenFileTest, NothingIsTakenWhileACommandIsBusy)
{
    // Fifty rows keep the command busy long enough for the timer to get its turn while they are
    // read.
    std::string Rows = "/* XPM */\n\"2 50 1 1\",\n\"a c #000000\",\n";
    for (int Row = 0; Row < 50; ++Row)
        Rows += "\"aa\",\n";
    WriteFile(Folder / "rows.xpm", Rows);
    WriteFile(Folder / "other.bmp", TwoPixelBitmap());
    // Tries a drop at every dispatch while the command reads its rows.
    std::vector<Qt::DropAction> Tries;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        // The progress window marks the busy time; before and after it a drop would rightly be
        // taken.
        if (Form2->Visible())
            Tries.push_back(
                support::DropOn(PictureWidget(), *support::DraggedFiles({ Folder / "other.bmp" })));
    });
    // With an interval of 0 the timer fires whenever events are processed, so it takes the
    // openings the command gives while it reads.
    Poll.start(0);
    OpenFromCommandLine(Folder / "rows.xpm");
    Poll.stop();
    // Gives a file taken by mistake the chance to open, so that the size check below would show
    // it.
    Application->ProcessMessages();
    // Without a single try the loop below would pass without having checked anything.
    ASSERT_FALSE(Tries.empty());
    for (Qt::DropAction Action : Tries)
        EXPECT_EQ(Action, Qt::IgnoreAction);
    // Both pictures are 2 wide, so the height tells them apart: 50 for the XPM file, 1 for the
    // dropped bitmap.
    EXPECT_EQ(Picture()->Width(), 2);
    EXPECT_EQ(Picture()->Height(), 50) << "the XPM file, not the dropped one";
}

}
