#include "base/Exceptions.h"
#include "platform/window/Clipbrd.h"
#include "support/CommandDriver.h"
#include "tests/support/Pictures.h"
#include "ui/FormsFixture.h"
#include "x11/XServer.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using namespace platform;

namespace {

// A generous bound for "gives up within a second", for a loaded machine.
constexpr qint64 kGivesUpWithin = 3000;

// Another program that owns the clipboard with a file's content in one format, as
// "xclip -selection clipboard -t TYPE -i FILE" does, until it ends or is stopped.
class TOtherProgram {
public:
    TOtherProgram(const QString& File, const QString& Type)
    {
        if (QGuiApplication::clipboard()->ownsClipboard())
            QGuiApplication::clipboard()->clear();
        const xcb_window_t Before = Owner();
        Program.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), Type, QStringLiteral("-i"), File });
        Started = Program.waitForStarted(10000)
            && x11::WaitUntil([Before] { return Owner() != XCB_NONE && Owner() != Before; });
    }
    ~TOtherProgram()
    {
        if (Program.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(Program.processId()), SIGCONT);
        Program.kill();
        Program.waitForFinished(10000);
    }

    // Whether it runs and owns the clipboard.
    bool Started = false;

    // Stops it, as SIGSTOP does: it owns the clipboard and never answers.
    void Freeze() { ::kill(static_cast<pid_t>(Program.processId()), SIGSTOP); }

    static xcb_window_t Owner()
    {
        auto* Reply = xcb_get_selection_owner_reply(x11::Connection(),
            xcb_get_selection_owner(x11::Connection(), x11::Atom("CLIPBOARD")), nullptr);
        const xcb_window_t Result = Reply ? Reply->owner : XCB_NONE;
        std::free(Reply);
        return Result;
    }

private:
    QProcess Program;
};

class ClipboardTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        ASSERT_TRUE(Folder.isValid());
    }

    QString Save(const QImage& Image, const char* Name, const char* Format)
    {
        const QString Path = Folder.filePath(QString::fromLatin1(Name));
        EXPECT_TRUE(Image.save(Path, Format));
        return Path;
    }

    // Opens the Edit menu as a person does, which sets Paste, and closes it again.
    static bool PasteEnabledInTheEditMenu()
    {
        for (QAction* Menu : support::MenuBarActions())
            if (Menu->text() == "&Edit") {
                Menu->menu()->popup(QPoint(0, 0));
                Menu->menu()->close();
            }
        return Form1->Paste1->Enabled();
    }

    TBitmap* Picture() { return Form1->Image1->Picture()->Bitmap(); }

    QTemporaryDir Folder;
};

// An owner that never answers costs a second: the Edit menu then greys Paste, and Paste gives
// up with the error; the picture stays. Qt's own reading waits seconds for each request.
TEST_F(ClipboardTest, FrozenOwnerCostsASecondAndPasteGivesUp)
{
    QImage Image(4, 4, QImage::Format_RGB32);
    Image.fill(Qt::red);
    TOtherProgram Owner(Save(Image, "red.png", "PNG"), QStringLiteral("image/png"));
    ASSERT_TRUE(Owner.Started) << "xclip did not take the clipboard";
    ASSERT_TRUE(PasteEnabledInTheEditMenu()) << "a responsive owner offers its image";
    Owner.Freeze();

    QElapsedTimer Clock;
    Clock.start();
    EXPECT_FALSE(PasteEnabledInTheEditMenu());
    EXPECT_LT(Clock.elapsed(), kGivesUpWithin) << "opening the Edit menu waited too long";

    Clock.restart();
    try {
        Picture()->Assign(*Clipboard());
        ADD_FAILURE() << "Paste took a picture from a frozen owner";
    } catch (const EInvalidGraphic& Error) {
        EXPECT_STREQ(Error.what(), "Unsupported clipboard format");
    }
    EXPECT_LT(Clock.elapsed(), kGivesUpWithin) << "Paste waited too long";
    EXPECT_EQ(Picture()->Width(), 153);
}

// Pictures pasted from another program: transparency laid over white, and sizes up to the
// bitmap bound, also when the owner hands the data over in pieces (a large BMP).
TEST_F(ClipboardTest, PicturesFromAnotherProgram)
{
    QImage Transparent(3, 2, QImage::Format_ARGB32);
    Transparent.fill(qRgba(0, 0, 0, 0));
    Transparent.setPixel(1, 0, qRgba(40, 50, 60, 128));
    Transparent.setPixel(2, 1, qRgba(70, 80, 90, 255));
    {
        TOtherProgram Owner(Save(Transparent, "transparent.png", "PNG"), "image/png");
        ASSERT_TRUE(Owner.Started);
        support::Choose("&Paste");
        ASSERT_EQ(Picture()->Width(), 3);
        EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(255, 255, 255));
        EXPECT_EQ(support::PixelOf(*Picture(), 1, 0), RGB(147, 152, 157));
        EXPECT_EQ(support::PixelOf(*Picture(), 2, 1), RGB(70, 80, 90));
    }

    // 8000 x 8000 one-bit pixels lie within the bitmap bound but beyond Qt's reader's own limit
    // when made into colours.
    QImage Large(8000, 8000, QImage::Format_Mono);
    Large.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    Large.fill(1);
    Large.setPixel(7999, 7999, 0);
    {
        TOtherProgram Owner(Save(Large, "large.png", "PNG"), "image/png");
        ASSERT_TRUE(Owner.Started);
        support::Choose("&Paste");
        ASSERT_EQ(Picture()->Width(), 8000);
        ASSERT_EQ(Picture()->Height(), 8000);
        EXPECT_EQ(support::PixelOf(*Picture(), 0, 0), RGB(255, 255, 255));
        EXPECT_EQ(support::PixelOf(*Picture(), 7999, 7999), RGB(0, 0, 0));
    }

    // Six megabytes of BMP: more than one request can carry.
    QImage Colours(1500, 1400, QImage::Format_RGB32);
    for (int Y = 0; Y < Colours.height(); ++Y)
        for (int X = 0; X < Colours.width(); ++X)
            Colours.setPixel(X, Y, qRgb(X % 256, Y % 256, (X + Y) % 256));
    {
        TOtherProgram Owner(Save(Colours, "colours.bmp", "BMP"), "image/bmp");
        ASSERT_TRUE(Owner.Started);
        support::Choose("&Paste");
        ASSERT_EQ(Picture()->Width(), 1500);
        ASSERT_EQ(Picture()->Height(), 1400);
        EXPECT_EQ(
            support::PixelOf(*Picture(), 1499, 1399), RGB(1499 % 256, 1399 % 256, 2898 % 256));
        EXPECT_EQ(support::PixelOf(*Picture(), 700, 3), RGB(700 % 256, 3, 703 % 256));
    }
}

}
