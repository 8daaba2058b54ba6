/*
 * Triggers commands through the menu bar's actions and answers the dialogs they open with
 * callbacks. ChooseFile and ExpectErrorReport queue their answer with WhenModal, and
 * PressCancelWhenBusy starts a timer, so a test calls them before Choose when the command blocks
 * in its dialog. The answers then run inside that dialog's event loop.
 */
#include "support/CommandDriver.h"

#include "support/ModalDriver.h"
#include "ui/FormsFixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace support {

std::vector<QAction*> MenuBarActions()
{
    QWidget* Window = VisibleWindow("Bitloom");
    auto* Bar = Window ? Window->findChild<QMenuBar*>() : nullptr;
    if (!Bar)
        return {};
    const QList<QAction*> Menus = Bar->actions();
    return { Menus.begin(), Menus.end() };
}

void Choose(const QString& Caption)
{
    for (QAction* Menu : MenuBarActions())
        for (QAction* Action : Menu->menu()->actions())
            if (Action->text() == Caption) {
                // A failed ASSERT_TRUE leaves this function only: the action is not triggered, but
                // the calling test goes on.
                ASSERT_TRUE(Action->isEnabled()) << Caption.toStdString();
                Action->trigger();
                return;
            }
    FAIL() << "no menu item " << Caption.toStdString();
}

void ChooseFile(const fs::path& Name, std::function<void()> Then)
{
    WhenModal([Name, Then](QWidget* Dialog) {
        // Looked up before the dialog is accepted, because the command may create the file while
        // the click is still running.
        bool Exists = fs::exists(Name);
        if (Exists && ReadFileDialog(Dialog).ForSaving)
            WhenModal([Then](QWidget* Question) {
                // This answer is queued first, as the question can open before AcceptFileDialog
                // returns. Then runs either here or below, not in both.
                PressButton(Question, QDialogButtonBox::Yes);
                if (Then)
                    Then();
            });
        EXPECT_TRUE(AcceptFileDialog(Dialog, QString::fromStdString(Name.string())));
        if (Then && !(Exists && ReadFileDialog(Dialog).ForSaving))
            Then();
    });
}

void ExpectErrorReport(const std::string& Text, bool* Seen)
{
    WhenModal([Text, Seen](QWidget* Box) {
        auto View = ReadMessageBox(Box);
        EXPECT_EQ(View.Caption, "Bitloom");
        EXPECT_EQ(View.Text.toStdString(), Text);
        EXPECT_EQ(View.Icon, QMessageBox::Critical);
        EXPECT_EQ(View.ButtonCount, 1);
        *Seen = true;
        PressOk(Box);
    });
}

void PressCancelWhenBusy()
{
    auto* Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [Poll] {
        QWidget* Progress = VisibleWindow("Progress");
        if (!Progress)
            return;
        Progress->findChild<QPushButton*>()->click();
        Poll->stop();
        Poll->deleteLater();
    });
    // With interval 0 the timer fires on each pass of the event loop.
    Poll->start(0);
}

}
