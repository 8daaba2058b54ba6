/*
 * Checks that a form's own properties and the Qt window behind it agree. Tests that depend on
 * settled geometry or activation show the form and run Application->ProcessMessages() before they
 * compare the form's values with those of the widget that WindowOf returns. The parameterised
 * suites run one test body over a table of cases, and some tables carry the expected result beside
 * the input. The FitInside suite needs no form at all and works on plain rectangles.
 */
#include "platform/window/Application.h"
#include "platform/window/Forms.h"
#include "platform/window/Menus.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace platform;

namespace {

QWidget* WindowOf(const TForm& Form) { return Form.FormImpl()->Widget; }

// A form with a one-menu bar, as the main window has.
std::unique_ptr<TForm> FormWithMenu(TFormBorderStyle Style)
{
    auto Form = std::make_unique<TForm>(nullptr);
    // The form owns the menu and both items and destroys them with itself, so these raw pointers
    // are not deleted here.
    auto* Menu = MakeComponent<TMainMenu>(Form.get());
    auto* File = MakeComponent<TMenuItem>(Form.get());
    File->SetCaption("&File");
    auto* Open = MakeComponent<TMenuItem>(Form.get());
    Open->SetCaption("&Open BMP");
    File->Add(Open);
    Menu->Items()->Add(File);
    Form->SetMenu(Menu);
    Form->SetBorderStyle(Style);
    // With biMaximize left out, the window must lack the maximise hint, which the border test
    // checks for each style.
    Form->SetBorderIcons({ TBorderIcon::biSystemMenu, TBorderIcon::biMinimize });
    Form->SetClientWidth(180);
    // The client size excludes the menu bar: with a bar 22 pixels high the window becomes 180 x
    // 202.
    Form->SetClientHeight(180);
    return Form;
}

// Resizable and Frameless are expected results; Style alone is handed to the form.
struct TBorderCase {
    const char* Name;
    TFormBorderStyle Style;
    bool Resizable;
    bool Frameless;
};

// googletest finds this overload through the namespace of its argument, so it must stay beside the
// type; a failing case is then reported by name.
void PrintTo(const TBorderCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BorderStyleTest : public ::testing::TestWithParam<TBorderCase> { };

TEST_P(BorderStyleTest, ClientAreaLiesBelowTheMenuBar)
{
    auto Form = FormWithMenu(GetParam().Style);
    Form->Show();
    Application->ProcessMessages();
    QWidget* Window = WindowOf(*Form);
    QMenuBar* Bar = Form->FormImpl()->MenuBar;
    ASSERT_NE(Bar, nullptr);
    // The height depends on the font and widget style, so it is measured and not written as a
    // number.
    const int BarHeight = Bar->height();
    EXPECT_GT(BarHeight, 0);
    EXPECT_EQ(Form->ClientWidth(), 180);
    EXPECT_EQ(Form->ClientHeight(), 180);
    EXPECT_EQ(Form->FormImpl()->Client->geometry(), QRect(0, BarHeight, 180, 180));
    EXPECT_EQ(Window->size(), QSize(180, BarHeight + 180));
    EXPECT_FALSE(Window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Window->windowFlags().testFlag(Qt::FramelessWindowHint), GetParam().Frameless);

    // Resizes from Qt's side, so the form has to pick up the new size by itself. A fixed style has
    // equal minimum and maximum sizes, to which Qt clamps the request: 300 x 260 ends as 180 wide
    // and the bar plus 180 high.
    Window->resize(300, 260);
    if (GetParam().Resizable) {
        EXPECT_EQ(Form->ClientWidth(), 300);
        // Read again, because a menu bar's height may change with its width.
        EXPECT_EQ(Form->ClientHeight(), 260 - Bar->height());
    } else {
        EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
        EXPECT_EQ(Window->size(), QSize(180, BarHeight + 180));
        EXPECT_EQ(Form->ClientWidth(), 180);
        EXPECT_EQ(Form->ClientHeight(), 180);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, BorderStyleTest,
    ::testing::Values(TBorderCase { "bsSingle", TFormBorderStyle::bsSingle, false, false },
        TBorderCase { "bsNone", TFormBorderStyle::bsNone, false, true },
        TBorderCase { "bsSizeable", TFormBorderStyle::bsSizeable, true, false }));

TEST(FormTest, ClientAlignedControlFollowsTheClientArea)
{
    auto Form = FormWithMenu(TFormBorderStyle::bsSizeable);
    auto* Panel = MakeComponent<TPanel>(Form.get());
    Panel->SetParent(Form.get());
    // Bounds unlike the client area, so the alignment has something to change.
    Panel->SetBounds(5, 5, 10, 10);
    Panel->SetAlign(TAlign::alClient);
    EXPECT_EQ(
        QRect(Panel->Left(), Panel->Top(), Panel->Width(), Panel->Height()), QRect(0, 0, 180, 180));
    // The form is not shown in this test and no events are processed, so the panel must follow
    // within the setters themselves.
    Form->SetClientWidth(250);
    Form->SetClientHeight(120);
    EXPECT_EQ(Panel->Width(), 250);
    EXPECT_EQ(Panel->Height(), 120);
}

// Place is the expected top-left corner only; FitInside does not return a size.
struct TFitCase {
    const char* Name;
    QRect Frame;
    QPoint Place;
};

void PrintTo(const TFitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FitInsideTest : public ::testing::TestWithParam<TFitCase> { };

// A screen of 512 x 384 logical pixels below a 24-pixel panel, as 1024 x 768 at scale 2.
TEST_P(FitInsideTest, MovesTheLeastDistanceIntoTheArea)
{
    const QRect Area(0, 24, 512, 360);
    EXPECT_EQ(qt::FitInside(GetParam().Frame, Area), GetParam().Place);
}

// The area spans 0 to 512 across and 24 to 384 down. A frame at 365 with height 220 would end at
// 585, so it moves up to 384 - 220 = 164; one at 400 with width 182 moves left to 512 - 182 = 330.
// When the frame is too large, the top-left edge wins: 384 - 500 = -116 is raised to 24.
INSTANTIATE_TEST_SUITE_P(Frames, FitInsideTest,
    ::testing::Values(TFitCase { "fits", QRect(30, 100, 182, 220), QPoint(30, 100) },
        TFitCase { "touches every edge", QRect(0, 24, 512, 360), QPoint(0, 24) },
        TFitCase { "below the bottom", QRect(30, 365, 182, 220), QPoint(30, 164) },
        TFitCase { "beyond the right", QRect(400, 100, 182, 220), QPoint(330, 100) },
        TFitCase { "above and left", QRect(-50, -10, 182, 220), QPoint(0, 24) },
        TFitCase { "under the panel", QRect(30, 10, 182, 220), QPoint(30, 24) },
        TFitCase { "taller than the area", QRect(30, 300, 182, 500), QPoint(30, 24) },
        TFitCase { "wider than the area", QRect(100, 50, 600, 100), QPoint(0, 50) }));

TEST(FormTest, DesignedPositionIsKept)
{
    auto Form = FormWithMenu(TFormBorderStyle::bsSingle);
    // No Position is set in this test, so the coordinates given before Show must survive both the
    // showing and the events that follow.
    Form->SetLeft(30);
    Form->SetTop(365);
    Form->Show();
    Application->ProcessMessages();
    EXPECT_EQ(Form->Left(), 30);
    EXPECT_EQ(Form->Top(), 365);
}

// The first two sizes differ by one in each direction, so both odd and even differences are
// halved: on a screen 1024 wide, (1024 - 393) / 2 and (1024 - 394) / 2 both give 315.
struct TCentreCase {
    int ClientWidth;
    int ClientHeight;
};

void PrintTo(const TCentreCase& Case, std::ostream* Out)
{
    *Out << Case.ClientWidth << " x " << Case.ClientHeight;
}

class ScreenCentreTest : public ::testing::TestWithParam<TCentreCase> { };

TEST_P(ScreenCentreTest, CentresAtTheFirstShowingOnly)
{
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    TForm Form(nullptr);
    // Without a frame or a menu the window is as large as its client area, so the expected centre
    // follows from the client size alone.
    Form.SetBorderStyle(TFormBorderStyle::bsNone);
    Form.SetLeft(270);
    Form.SetTop(217);
    Form.SetClientWidth(GetParam().ClientWidth);
    Form.SetClientHeight(GetParam().ClientHeight);
    Form.SetPosition(TPosition::poScreenCenter);
    Form.Show();
    Application->ProcessMessages();
    // Centring uses the whole screen, not the area left free by panels. A width of 5000 on a 1024
    // screen gives -1988, which is raised to 0.
    EXPECT_EQ(Form.Left(), std::max(0, (Screen.width() - GetParam().ClientWidth) / 2));
    EXPECT_EQ(Form.Top(), std::max(0, (Screen.height() - GetParam().ClientHeight) / 2));

    // Moved after the first showing: if the second Show centred again, these coordinates would be
    // lost.
    Form.SetLeft(11);
    Form.SetTop(12);
    Form.Hide();
    Form.Show();
    Application->ProcessMessages();
    // A form larger than the screen cannot fit it: it covers it from the top-left corner.
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool Fits
        = GetParam().ClientWidth <= Area.width() && GetParam().ClientHeight <= Area.height();
    EXPECT_EQ(Form.Left(), Fits ? 11 : Area.left());
    EXPECT_EQ(Form.Top(), Fits ? 12 : Area.top());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenCentreTest,
    ::testing::Values(TCentreCase { 393, 41 }, TCentreCase { 394, 42 },
        // Larger than any test screen: raised to 0.
        TCentreCase { 5000, 4000 }));

TEST(FormTest, ShowRunsOnShowBeforeTheWindowIsVisible)
{
    TForm Form(nullptr);
    int Shows = 0;
    // Starts as true, so the check below also fails if the handler does not run.
    bool VisibleDuringOnShow = true;
    Form.OnShow = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &Form);
        ++Shows;
        VisibleDuringOnShow = WindowOf(Form)->isVisible();
    };
    Form.Show();
    Application->ProcessMessages();
    EXPECT_EQ(Shows, 1);
    EXPECT_FALSE(VisibleDuringOnShow);
    EXPECT_TRUE(Form.Visible());
    EXPECT_EQ(QApplication::activeWindow(), WindowOf(Form));
    // Already visible: brought to the front, not shown again.
    Form.Show();
    EXPECT_EQ(Shows, 1);
}

// OtherActivated is the expected result, and OtherEnabled is the state given to the second form
// before the first one hides.
struct THideCase {
    bool OtherEnabled;
    bool OtherActivated;
};

void PrintTo(const THideCase& Case, std::ostream* Out)
{
    *Out << (Case.OtherEnabled ? "other enabled" : "other disabled");
}

class HideTest : public ::testing::TestWithParam<THideCase> { };

TEST_P(HideTest, ActivatesAnotherVisibleEnabledWindow)
{
    TForm Other(nullptr);
    TForm Form(nullptr);
    Other.Show();
    Form.Show();
    Application->ProcessMessages();
    // The form shown last must hold the activation first; otherwise hiding it would prove nothing
    // about where activation goes.
    ASSERT_EQ(QApplication::activeWindow(), WindowOf(Form));
    // Disabled only after both are shown, so Other is still visible and its enabled state alone
    // decides whether it may be activated.
    Other.SetEnabled(GetParam().OtherEnabled);
    Form.Hide();
    Application->ProcessMessages();
    EXPECT_FALSE(Form.Visible());
    // One comparison serves both cases: an enabled Other must be active, a disabled one must not.
    EXPECT_EQ(QApplication::activeWindow() == WindowOf(Other), GetParam().OtherActivated);
}

INSTANTIATE_TEST_SUITE_P(
    Other, HideTest, ::testing::Values(THideCase { true, true }, THideCase { false, false }));

TEST(FormTest, DisabledFormRefusesToClose)
{
    TForm Form(nullptr);
    Form.Show();
    Form.SetEnabled(false);
    EXPECT_FALSE(Form.Enabled());
    Form.Close();
    EXPECT_TRUE(Form.Visible());
    // The window manager's request takes the same way.
    EXPECT_FALSE(WindowOf(Form)->close());
    EXPECT_TRUE(Form.Visible());
    // Enabling the form again lets the same Close succeed, which ties the refusals above to the
    // disabled state.
    Form.SetEnabled(true);
    Form.Close();
    EXPECT_FALSE(Form.Visible());
}

TEST(FormTest, StyleAndIconsBecomeWindowFlags)
{
    TForm Form(nullptr);
    Form.SetBorderStyle(TFormBorderStyle::bsSingle);
    Form.SetBorderIcons({ TBorderIcon::biSystemMenu, TBorderIcon::biMinimize });
    Form.SetFormStyle(TFormStyle::fsStayOnTop);
    // Read without showing the form, so the setters must already have put their flags on the
    // widget.
    const Qt::WindowFlags Flags = WindowOf(Form)->windowFlags();
    EXPECT_TRUE(Flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowStaysOnTopHint));
    Form.SetCaption("Bitloom");
    EXPECT_EQ(WindowOf(Form)->windowTitle(), QStringLiteral("Bitloom"));
}

}
