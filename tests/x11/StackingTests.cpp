#include "base/Exceptions.h"
#include "platform/window/Dialogs.h"
#include "platform/window/qt/Impl.h"
#include "support/ModalDriver.h"
#include "ui/BusyState.h"
#include "ui/FormsFixture.h"
#include "x11/XServer.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace platform;

namespace {

enum class TClose { ByReturnKey, ByClickingItsButton };

struct TStackingCase {
    const char* Name;
    // Opens the box or dialog during the busy state and returns when it is closed.
    std::function<void()> Open;
    // The progress window's Cancel must work while it is open.
    bool CancelUsable;
    TClose Close;
    // The button a click closes it with.
    QDialogButtonBox::StandardButton Button;
};

void PrintTo(const TStackingCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::string Describe(const QRect& Rect)
{
    return std::to_string(Rect.width()) + " x " + std::to_string(Rect.height()) + " at "
        + std::to_string(Rect.x()) + ", " + std::to_string(Rect.y());
}

// The progress window covers Dialog when their frames overlap and it lies above it.
void ExpectNotCovered(QWidget* Dialog, QWidget* Progress, const char* When)
{
    const xcb_window_t DialogId = x11::WindowOf(Dialog);
    const xcb_window_t ProgressId = x11::WindowOf(Progress);
    const QRect DialogFrame = x11::FrameRect(DialogId);
    const QRect ProgressFrame = x11::FrameRect(ProgressId);
    const std::vector<xcb_window_t> Stacking = x11::Stacking();
    const auto DialogLevel = std::find(Stacking.begin(), Stacking.end(), DialogId);
    const auto ProgressLevel = std::find(Stacking.begin(), Stacking.end(), ProgressId);
    ASSERT_NE(DialogLevel, Stacking.end());
    ASSERT_NE(ProgressLevel, Stacking.end());
    EXPECT_FALSE(DialogFrame.intersects(ProgressFrame) && ProgressLevel > DialogLevel)
        << When << ": the progress window (" << Describe(ProgressFrame) << ") lies over "
        << Describe(DialogFrame);
    // Qt's colour dialog is larger than a 1024 x 768 screen at scale 2.
    const QRect Screen = x11::ScreenRect();
    if (DialogFrame.width() <= Screen.width() && DialogFrame.height() <= Screen.height()) {
        EXPECT_TRUE(Screen.contains(DialogFrame))
            << When << ": " << Describe(DialogFrame) << " is not wholly on the screen";
    }
}

class StackingTest : public FormsTest, public ::testing::WithParamInterface<TStackingCase> { };

// Boxes and dialogs that open during a busy command are never covered by the progress window,
// which stays on top of everything else, and take the keyboard and the mouse; a question
// leaves the progress window's Cancel usable.
TEST_P(StackingTest, BoxOpenedWhileBusyIsNeverCoveredAndUsable)
{
    const TStackingCase& Case = GetParam();
    TBusyState Busy;
    QWidget* Progress = Form2->FormImpl()->Widget;
    auto* Cancel = static_cast<QPushButton*>(Form2->Button1->Impl()->Widget.data());
    // The question comes at once, as in Open XPM, before the window manager has shown the
    // progress window.
    bool Answered = false;
    support::WhenModal([&](QWidget* Dialog) {
        Answered = true;
        const xcb_window_t Id = x11::WindowOf(Dialog);
        EXPECT_TRUE(x11::WaitUntil([Dialog, Id, Progress] {
            return x11::Managed(Id) && x11::Managed(x11::WindowOf(Progress))
                && QApplication::activeWindow() == Dialog;
        })) << "it never became the active window";
        ExpectNotCovered(Dialog, Progress, "when it opened");
        // Cancel stays in view where the screen has room for the dialog beside it.
        const QRect DialogFrame = x11::FrameRect(Id);
        const QRect Screen = x11::ScreenRect();
        const bool Room
            = DialogFrame.width() <= Screen.width() && DialogFrame.height() <= Screen.height();
        if (Case.CancelUsable && Room) {
            EXPECT_FALSE(DialogFrame.contains(x11::DeviceCentre(Cancel)))
                << Describe(DialogFrame) << " covers Cancel";
            x11::ClickAt(x11::DeviceCentre(Cancel));
            EXPECT_TRUE(x11::WaitUntil([] { return Form2->Cancelled; }, 5000))
                << "a click on Cancel did not reach it";
            ExpectNotCovered(Dialog, Progress, "after Cancel was clicked");
        }
        if (Case.Close == TClose::ByReturnKey) {
            x11::PressChord({ x11::kReturnKey });
        } else {
            QPushButton* Button = support::ButtonOf(Dialog, Case.Button);
            ASSERT_NE(Button, nullptr);
            x11::ClickAt(x11::DeviceCentre(Button));
        }
        if (!x11::WaitUntil([Dialog] { return !Dialog->isVisible(); }, 5000)) {
            ADD_FAILURE() << "the person's answer did not close it";
            if (auto* Modal = qobject_cast<QDialog*>(Dialog))
                Modal->reject();
        }
    });
    Case.Open();
    EXPECT_TRUE(Answered);
    EXPECT_TRUE(!Form2->Cancelled || Case.CancelUsable);
}

INSTANTIATE_TEST_SUITE_P(Windows, StackingTest,
    ::testing::Values(TStackingCase { "question box, clicked",
                          [] {
                              Application->MessageBox(
                                  "What color does \" red\", represent?", "Select Color", 0);
                          },
                          true, TClose::ByClickingItsButton, QDialogButtonBox::Ok },
        TStackingCase { "question box, by keyboard",
            [] {
                Application->MessageBox("What color does \" red\", represent?", "Select Color", 0);
            },
            false, TClose::ByReturnKey, QDialogButtonBox::Ok },
        TStackingCase { "colour dialog",
            [] {
                TColorDialog Dialog(nullptr);
                Dialog.Execute();
            },
            true, TClose::ByClickingItsButton, QDialogButtonBox::Cancel },
        TStackingCase { "error box",
            [] { Application->ShowException(EInOutError(EInOutError::kDiskFull)); }, false,
            TClose::ByReturnKey, QDialogButtonBox::Ok }));

}
