#include "platform/window/qt/Impl.h"
#include "support/CommandDriver.h"
#include "support/ModalDriver.h"
#include "tests/support/FileContents.h"
#include "ui/FormsFixture.h"
#include "x11/XServer.h"

#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The main and progress windows on the X server, the main window shown and active.
class FocusTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        Folder = support::FreshFolder("bitloom-x11");
        MainWindow = VisibleWindow("Bitloom");
        ASSERT_NE(MainWindow, nullptr);
        ASSERT_TRUE(x11::WaitUntil([this] {
            return x11::Managed(x11::WindowOf(MainWindow))
                && x11::ActiveWindow() == x11::WindowOf(MainWindow)
                && QApplication::activeWindow() == MainWindow;
        })) << "the main window never became active";
    }
    void TearDown() override
    {
        fs::remove_all(Folder);
        FormsTest::TearDown();
    }

    // Presses Alt+F at once and expects the File menu to drop down.
    void ExpectAltFOpensTheFileMenu()
    {
        // The window manager's part first: the progress window is gone from its list and the
        // main window is the active one; the program's part must be done by then.
        const xcb_window_t Progress = x11::WindowOf(Form2->FormImpl()->Widget);
        EXPECT_TRUE(x11::WaitUntil(
            [this, Progress] {
                const std::vector<std::uint32_t> Managed
                    = x11::Property32(x11::Root(), "_NET_CLIENT_LIST");
                return std::find(Managed.begin(), Managed.end(), Progress) == Managed.end()
                    && x11::ActiveWindow() == x11::WindowOf(MainWindow);
            },
            5000))
            << "the main window did not become the active window";
        x11::PressChord({ x11::kAltKey, 'f' });
        QMenu* FileMenu = nullptr;
        for (QAction* Menu : support::MenuBarActions())
            if (Menu->text() == "&File")
                FileMenu = Menu->menu();
        ASSERT_NE(FileMenu, nullptr);
        EXPECT_TRUE(x11::WaitUntil([FileMenu] { return FileMenu->isVisible(); }, 5000))
            << "Alt+F opened no menu; the active window is "
            << (QApplication::activeWindow()
                       ? QApplication::activeWindow()->windowTitle().toStdString()
                       : std::string("none"));
        FileMenu->close();
        x11::WaitUntil([FileMenu] { return !FileMenu->isVisible(); });
    }

    fs::path Folder;
    QWidget* MainWindow = nullptr;
};

// The hidden progress window must not keep the keyboard: Alt+F works right after each
// command, whether it ended normally, was cancelled or failed. Several rounds, since the
// window manager's focus events race with the command's end.
TEST_F(FocusTest, AltFWorksRightAfterEveryBusyCommand)
{
    std::ofstream(Folder / "broken.xpm") << "\"4 4 1 1\",\n\"a c #000000\",\n\"aaaa\",\n";
    for (int Round = 0; Round < 4; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        {
            SCOPED_TRACE("Save XPM");
            support::ChooseFile(Folder / ("saved" + std::to_string(Round) + ".xpm"));
            support::Choose("Sa&ve XPM");
            ExpectAltFOpensTheFileMenu();
        }
        {
            SCOPED_TRACE("Open XPM");
            support::ChooseFile(Folder / ("saved" + std::to_string(Round) + ".xpm"));
            support::Choose("O&pen XPM");
            ExpectAltFOpensTheFileMenu();
        }
        {
            SCOPED_TRACE("Save XPM cancelled");
            support::ChooseFile(Folder / "cancelled.xpm", [] { support::PressCancelWhenBusy(); });
            support::Choose("Sa&ve XPM");
            ExpectAltFOpensTheFileMenu();
        }
        {
            SCOPED_TRACE("Open XPM failing");
            bool Seen = false;
            support::ChooseFile(Folder / "broken.xpm",
                [&Seen] { support::ExpectErrorReport("Read beyond end of file.", &Seen); });
            support::Choose("O&pen XPM");
            EXPECT_TRUE(Seen);
            ExpectAltFOpensTheFileMenu();
        }
    }
}

}
