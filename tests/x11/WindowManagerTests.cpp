#include "ui/FormsFixture.h"
#include "x11/XServer.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform;

namespace {

std::string Describe(const QRect& Rect)
{
    return std::to_string(Rect.width()) + " x " + std::to_string(Rect.height()) + " at "
        + std::to_string(Rect.x()) + ", " + std::to_string(Rect.y());
}

using WindowManagerTest = FormsTest;

bool Contains(const std::vector<std::uint32_t>& Atoms, const char* Name)
{
    return std::find(Atoms.begin(), Atoms.end(), x11::Atom(Name)) != Atoms.end();
}

// What the window manager lets a person do with each window: the main window can be moved,
// minimised and closed, never resized or maximised; the progress window has no frame and
// stays above the others.
TEST_F(WindowManagerTest, WindowsOfferWhatTheirBorderIconsSay)
{
    QWidget* Main = VisibleWindow("Bitloom");
    ASSERT_NE(Main, nullptr);
    const xcb_window_t MainId = x11::WindowOf(Main);
    ASSERT_TRUE(x11::WaitUntil([MainId] { return x11::Managed(MainId); }));
    const std::vector<std::uint32_t> Actions = x11::Property32(MainId, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(Contains(Actions, "_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(Contains(Actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(Contains(Actions, "_NET_WM_ACTION_MOVE"));
    EXPECT_FALSE(Contains(Actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(Contains(Actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(Contains(Actions, "_NET_WM_ACTION_RESIZE"));

    Form2->Show();
    QWidget* Progress = VisibleWindow("Progress");
    ASSERT_NE(Progress, nullptr);
    const xcb_window_t ProgressId = x11::WindowOf(Progress);
    ASSERT_TRUE(x11::WaitUntil([ProgressId] { return x11::Managed(ProgressId); }));
    EXPECT_EQ(x11::Property32(ProgressId, "_NET_FRAME_EXTENTS"),
        (std::vector<std::uint32_t> { 0, 0, 0, 0 }));
    EXPECT_TRUE(Contains(x11::Property32(ProgressId, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(x11::ScreenRect().contains(x11::FrameRect(ProgressId)));
    Form2->Hide();
}

// The stored place 30, 365 is kept where the whole frame fits the screen; otherwise the
// window moves the least distance that makes it fit (at scale 2 on a 1024 x 768 screen the
// stored place lies at device y 730).
TEST_F(WindowManagerTest, MainWindowOpensWhollyOnTheScreen)
{
    QWidget* Window = VisibleWindow("Bitloom");
    ASSERT_NE(Window, nullptr);
    const xcb_window_t Id = x11::WindowOf(Window);
    ASSERT_TRUE(x11::WaitUntil([Id] { return x11::Managed(Id); }));
    const QRect Screen = x11::ScreenRect();
    const qreal Scale = Window->devicePixelRatioF();
    const QPoint Stored(qRound(30 * Scale), qRound(365 * Scale));
    const QSize Size = x11::FrameRect(Id).size();
    const QPoint Expected(std::min(Stored.x(), Screen.right() + 1 - Size.width()),
        std::min(Stored.y(), Screen.bottom() + 1 - Size.height()));
    // Device pixels that are half a logical pixel at scale 2 may round either way.
    const int Slack = Scale > 1 ? 2 : 0;
    auto Placed = [&] {
        const QRect Frame = x11::FrameRect(Id);
        return Screen.contains(Frame)
            && (Frame.topLeft() - Expected).manhattanLength() <= 2 * Slack;
    };
    EXPECT_TRUE(x11::WaitUntil(Placed))
        << "the frame is " << Describe(x11::FrameRect(Id)) << " on a screen of " << Describe(Screen)
        << ", expected at " << Expected.x() << ", " << Expected.y();
}

}
