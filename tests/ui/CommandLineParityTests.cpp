/*
 * Checks that the converter and the window turn the same input into identical files. Typically a
 * test puts a picture into a scratch folder, drives the window's menu and file dialogs to save a
 * result under window, runs the converter to write its own under cli, and compares the two as
 * bytes. The window keeps its picture from one command to the next, so the order of the open and
 * save commands decides what is saved. Answers to dialogs are registered before the command that
 * opens them. The last test pins down a difference instead: a row that only the converter reads.
 */
#include "support/CommandDriver.h"
#include "support/ModalDriver.h"
#include "tests/cli/RunProgram.h"
#include "tests/support/Pictures.h"
#include "ui/Bitloom1.h"
#include "ui/FormsFixture.h"
#include "ui/Resources.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

// The command-line converter and the window's commands, given the same picture, write the
// same bytes.

namespace fs = std::filesystem;
using namespace support;

namespace {

// Chooses a command through the main window's menu, as a person would.
void Choose(const QString& Caption)
{
    // A fatal failure here, or the one at the end, leaves only this helper; the calling test goes
    // on with its next statement.
    QWidget* Window = VisibleWindow("Bitloom");
    ASSERT_NE(Window, nullptr);
    for (QAction* Menu : Window->findChild<QMenuBar*>()->actions())
        for (QAction* Action : Menu->menu()->actions())
            if (Action->text() == Caption) {
                Action->trigger();
                return;
            }
    FAIL() << "no menu item " << Caption.toStdString();
}

// Runs the command Caption, typing Name into its file dialog (the name is always new).
void ChooseWithFile(const QString& Caption, const fs::path& Name)
{
    // Registered before the command starts, because the answer has to run inside the dialog's own
    // event loop. Name is captured by value, so an answer still waiting when this function returns
    // holds no dangling reference.
    WhenModal([Name](QWidget* Dialog) {
        EXPECT_TRUE(AcceptFileDialog(Dialog, QString::fromStdString(Name.string())));
    });
    Choose(Caption);
}

// The scratch folder lives inside the base fixture's lifetime: it is made after the forms are set
// up and removed before they are torn down.
class CommandLineParityTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        Folder = FreshFolder("bitloom-parity");
        // Separate folders let both sides write the same file name without one replacing the
        // other.
        fs::create_directories(Folder / "window");
        fs::create_directories(Folder / "cli");
    }
    void TearDown() override
    {
        fs::remove_all(Folder);
        FormsTest::TearDown();
    }

    // Runs the converter on names relative to Folder. A bad exit code is reported without ending
    // the test, so the comparison that follows still runs.
    void Convert(std::vector<std::string> Args)
    {
        TRunResult Result = RunProgram(BITLOOM_CLI, std::move(Args), Folder);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    }
    std::string Read(const fs::path& Name) { return ReadFile(Folder / Name); }

    fs::path Folder;
};

// Name serves as the file stem and the trace label, so it must differ between pictures; Bmp holds
// the bytes of a whole file.
struct TPicture {
    std::string Name;
    std::string Bmp;
};

// BMP files of up to 180 x 180 pixels: keys of 0 to 3 characters, an 8-bit and a 4-bit file.
std::vector<TPicture> SmallPictures()
{
    // 8100 colours: keys of three characters.
    auto Gradient = [](int X, int Y) { return std::uint32_t(platform::RGB(X / 2, Y / 2, 0x40)); };
    auto BuiltIn = resources::BuiltInPicture();
    return {
        { "white", Bmp24(3, 2, TPixels(6, 0xFFFFFF)) },
        { "two", Bmp24(2, 2, { 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000 }) },
        { "eight-bit",
            Bmp8(5, 3, { 0x102030, 0x405060, 0x708090 },
                { 0, 1, 2, 2, 1, 0, 0, 0, 1, 1, 2, 2, 2, 1, 0 }) },
        { "built-in", std::string(BuiltIn.begin(), BuiltIn.end()) },
        { "gradient", Bmp24(180, 180, MakePixels(180, 180, Gradient)) },
    };
}

TEST_F(CommandLineParityTest, XpmOfABmpIsWhatSaveXpmWrites)
{
    for (const TPicture& Picture : SmallPictures()) {
        SCOPED_TRACE(Picture.Name);
        const std::string Bmp = Picture.Name + ".bmp";
        WriteFile(Folder / Bmp, Picture.Bmp);
        ChooseWithFile("&Open BMP", Folder / Bmp);
        ChooseWithFile("Sa&ve XPM", Folder / "window" / (Picture.Name + ".xpm"));
        // With -d the output keeps the input's stem: white.bmp becomes cli/white.xpm.
        Convert({ "--as-window", "-d", "cli", Bmp });
        const std::string Window = Read(fs::path("window") / (Picture.Name + ".xpm"));
        // Two empty results would compare equal, so the window's file must have content first.
        ASSERT_FALSE(Window.empty());
        EXPECT_EQ(Read(fs::path("cli") / (Picture.Name + ".xpm")), Window);
    }
}

TEST_F(CommandLineParityTest, BmpOfAnXpmIsWhatSaveBmpWrites)
{
    for (const TPicture& Picture : SmallPictures()) {
        SCOPED_TRACE(Picture.Name);
        // The XPM file comes from the window; its picture carries no stored bytes.
        const std::string Xpm = Picture.Name + ".xpm";
        WriteFile(Folder / "in.bmp", Picture.Bmp);
        ChooseWithFile("&Open BMP", Folder / "in.bmp");
        ChooseWithFile("Sa&ve XPM", Folder / Xpm);
        ChooseWithFile("O&pen XPM", Folder / Xpm);
        ChooseWithFile("&Save BMP", Folder / "window" / (Picture.Name + ".bmp"));
        Convert({ "-d", "cli", Xpm });
        const std::string Window = Read(fs::path("window") / (Picture.Name + ".bmp"));
        ASSERT_FALSE(Window.empty());
        EXPECT_EQ(Read(fs::path("cli") / (Picture.Name + ".bmp")), Window);
        fs::remove(Folder / "in.bmp");
    }
}

TEST_F(CommandLineParityTest, BmpToBmpKeepsTheBytesAsSaveBmpDoesOnlyWhenAsked)
{
    // An 8-bit file, so that one rebuilt with 24 bits a pixel cannot equal it by chance.
    const std::string Eight = Bmp8(4, 2, { 0x0000FF, 0x00FF00 }, { 0, 1, 1, 0, 1, 0, 0, 1 });
    WriteFile(Folder / "in.bmp", Eight);
    ChooseWithFile("&Open BMP", Folder / "in.bmp");
    ChooseWithFile("&Save BMP", Folder / "window" / "kept.bmp");
    Convert({ "--to", "bmp", "--keep-bytes", "-o", "cli/kept.bmp", "in.bmp" });
    EXPECT_EQ(Read("cli/kept.bmp"), Read("window/kept.bmp"));
    // Comparing the two outputs alone would also pass if both had been rebuilt in the same way.
    EXPECT_EQ(Read("cli/kept.bmp"), Eight);
    // Without it, the file is built anew, as Save BMP builds a picture read from an XPM file.
    ChooseWithFile("Sa&ve XPM", Folder / "in.xpm");
    ChooseWithFile("O&pen XPM", Folder / "in.xpm");
    ChooseWithFile("&Save BMP", Folder / "window" / "new.bmp");
    Convert({ "--to", "bmp", "-o", "cli/new.bmp", "in.bmp" });
    EXPECT_EQ(Read("cli/new.bmp"), Read("window/new.bmp"));
    EXPECT_NE(Read("cli/new.bmp"), Eight);
}

TEST_F(CommandLineParityTest, XpmToXpmIsWhatOpenXpmThenSaveXpmWrite)
{
    // The values line means 4 pixels by 2, 3 colours and 2 characters a key. The row "..XXoo.." is
    // therefore white, #102030, #ABCDEF, white. One colour line uses a tab where the others have a
    // space.
    WriteFile(Folder / "hand.xpm",
        "/* XPM */\nstatic char *hand[] = {\n\"4 2 3 2\",\n\"..\tc #FFFFFF\",\n\"XX c #102030\",\n"
        "\"oo c #ABCDEF\",\n\"..XXoo..\",\n\"XXXXoooo\"\n};\n");
    ChooseWithFile("O&pen XPM", Folder / "hand.xpm");
    ChooseWithFile("Sa&ve XPM", Folder / "window" / "hand.xpm");
    Convert({ "--as-window", "--to", "xpm", "-d", "cli", "hand.xpm" });
    EXPECT_EQ(Read("cli/hand.xpm"), Read("window/hand.xpm"));
}

TEST_F(CommandLineParityTest, ALargePictureIsWrittenWholeOrCutToTheWindowsArea)
{
    // X % 64 takes all 64 values within each of the three hundreds that X / 100 tells apart, and Y
    // % 50 takes 50, which gives 64 x 3 x 50 = 9600 colours.
    const TPixels Pixels = MakePixels(300, 200,
        [](int X, int Y) { return std::uint32_t(platform::RGB(X % 64, Y % 50, X / 100)); });
    WriteFile(Folder / "large.bmp", Bmp24(300, 200, Pixels));
    ChooseWithFile("&Open BMP", Folder / "large.bmp");
    ChooseWithFile("Sa&ve XPM", Folder / "window" / "large.xpm");
    Convert({ "--as-window", "-d", "cli", "large.bmp" });
    EXPECT_EQ(Read("cli/large.xpm"), Read("window/large.xpm"));

    // Without --as-window the picture is not cut, so the values line keeps 300 by 200 and all 9600
    // colours.
    Convert({ "-o", "whole.xpm", "large.bmp" });
    const std::string Whole = Read("whole.xpm");
    EXPECT_NE(Whole.find("\n\"300 200 9600 3\",\n"), std::string::npos);
    // The window reads the whole picture back.
    ChooseWithFile("O&pen XPM", Folder / "whole.xpm");
    platform::TBitmap* Picture = Form1->Image1->Picture()->Bitmap();
    ASSERT_EQ(Picture->Width(), 300);
    ASSERT_EQ(Picture->Height(), 200);
    EXPECT_EQ(PixelsOf(*Picture), Pixels);
}

TEST_F(CommandLineParityTest, NamedColoursGiveWhatTheUserWouldPickInTheWindow)
{
    WriteFile(Folder / "named.xpm",
        "/* XPM */\nstatic char *named[] = {\n\"3 1 3 1\",\n\"r c red\",\n\"n c None\",\n"
        "\"g c DarkSlateGray\",\n\"rng\"};\n");
    // Each question is a message box and then the colour dialog; the answers are the X11 colour
    // of the name and white for None.
    std::vector<QColor> Answers = { QColor(255, 0, 0), QColor(255, 255, 255), QColor(47, 79, 79) };
    // Queues the answers to one question and, once its colour is accepted, calls itself for the
    // next until Answers is empty. The lambdas hold references to Answers and to this function, so
    // both must outlive the command.
    std::function<void()> AnswerNext = [&] {
        if (Answers.empty())
            return;
        WhenModal([&](QWidget* Box) {
            // Queued before OK is pressed, so that an answer is already waiting when the colour
            // dialog follows the message box.
            WhenModal([&](QWidget* Dialog) {
                AcceptColorDialog(Dialog, Answers.front());
                // The used colour goes before the next call, which would otherwise see it again
                // and never find the list empty.
                Answers.erase(Answers.begin());
                AnswerNext();
            });
            PressOk(Box);
        });
    };
    WhenModal([&](QWidget* Dialog) {
        EXPECT_TRUE(
            AcceptFileDialog(Dialog, QString::fromStdString((Folder / "named.xpm").string())));
        // Called only after the file dialog is accepted, so that the answer meant for a message
        // box does not go to the file dialog.
        AnswerNext();
    });
    Choose("O&pen XPM");
    // A colour left over would mean that the window asked fewer than three questions.
    EXPECT_TRUE(Answers.empty());
    ChooseWithFile("&Save BMP", Folder / "window" / "named.bmp");
    ChooseWithFile("Sa&ve XPM", Folder / "window" / "named.xpm");
    Convert({ "-d", "cli", "named.xpm" });
    EXPECT_EQ(Read("cli/named.bmp"), Read("window/named.bmp"));
    // The converter reads "None" as transparent; as the window writes it, it is its colour.
    Convert({ "--as-window", "--to", "xpm", "-d", "cli", "named.xpm" });
    EXPECT_EQ(Read("cli/named.xpm"), Read("window/named.xpm"));
}

TEST_F(CommandLineParityTest, AnIndentedRowIsReadByTheConverterAndPassedOverByTheWindow)
{
    // The space before "ba" is the point of this file: the window skips that row, finds one row
    // where two are announced, and runs into the end of the file.
    WriteFile(Folder / "arrows.xpm",
        "/* XPM */\nstatic char *arrows[] = {\n\"2 2 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n"
        "\"ab\",\n \"ba\"};\n");
    bool Seen = false;
    ChooseFile(
        Folder / "arrows.xpm", [&Seen] { ExpectErrorReport("Read beyond end of file.", &Seen); });
    Choose("O&pen XPM");
    EXPECT_TRUE(Seen);
    EXPECT_EQ(Form1->Image1->Picture()->Bitmap()->Width(), 153) << "the built-in picture stays";
    Convert({ "arrows.xpm" });
    // Pixels are held as 0x00BBGGRR, so #FF0000 reads as 0x0000FF; the rows "ab" and "ba" give
    // red, blue, blue, red.
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "arrows.bmp")),
        (TPixels { 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF }));
}

}
