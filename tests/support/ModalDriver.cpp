/*
 * Answers dialogs from timers, because a modal dialog runs its own event loop and the code that
 * opened it waits until it closes. WhenModal polls until FrontDialog finds a dialog and hands it
 * to the answer, which inspects it with the Read functions and closes it with the Accept, Reject
 * or Press functions. A dialog of the wrong kind fails the test, and the accepting functions also
 * reject it so that the waiting command can return.
 */
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace support {

namespace {

// Together these give a wait of about ten seconds: 1000 polls, 10 ms apart.
constexpr int kPollMilliseconds = 10;
constexpr int kPollLimit = 1000;

// Answers queued by WhenModal that have neither started nor run out of polls.
int Pending = 0;

// Closes a dialog that the answer could not handle, so that the test goes on and fails.
void Abandon(QWidget* Modal)
{
    if (auto* Dialog = qobject_cast<QDialog*>(Modal))
        Dialog->reject();
}

// Finds the field by its content, a text such as #ff8000; null when no edit starts with #.
QLineEdit* HtmlField(QColorDialog* Dialog)
{
    for (auto* Edit : Dialog->findChildren<QLineEdit*>())
        if (Edit->text().startsWith(QLatin1Char('#')))
            return Edit;
    return nullptr;
}

}

QPushButton* ButtonOf(QWidget* Dialog, QDialogButtonBox::StandardButton Which)
{
    // Both StandardButton enums use the same values, so the cast keeps the meaning. A button the
    // box does not have gives null.
    if (auto* Box = qobject_cast<QMessageBox*>(Dialog))
        return qobject_cast<QPushButton*>(
            Box->button(static_cast<QMessageBox::StandardButton>(Which)));
    for (auto* Buttons : Dialog->findChildren<QDialogButtonBox*>())
        if (QPushButton* Button = Buttons->button(Which))
            return Button;
    return nullptr;
}

QWidget* FrontDialog()
{
    // A modal window comes first because it blocks the others. Dialogs that are not modal count
    // too, even when no window of the program is active.
    if (QWidget* Modal = QApplication::activeModalWidget())
        return Modal;
    QWidget* Active = QApplication::activeWindow();
    if (qobject_cast<QDialog*>(Active) && Active->isVisible())
        return Active;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(Window) && Window->isVisible())
            return Window;
    return nullptr;
}

int PendingModalAnswers() { return Pending; }

void WhenModal(std::function<void(QWidget* Modal)> Answer)
{
    ++Pending;
    auto* Timer = new QTimer(qApp);
    auto Polls = std::make_shared<int>(0);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Polls, Answer = std::move(Answer)] {
        QWidget* Modal = FrontDialog();
        // Polls counts only the rounds without a dialog: 999 of them return here, and the 1000th
        // goes on to report the failure.
        if (!Modal && ++*Polls < kPollLimit)
            return;
        // The timer stops before the answer runs, because a click in the answer can start a nested
        // event loop in which it would fire again. deleteLater is needed as the running lambda
        // belongs to the timer's connection.
        Timer->stop();
        Timer->deleteLater();
        --Pending;
        if (!Modal) {
            ADD_FAILURE() << "no modal window opened";
            return;
        }
        // A person answers the window in front, where the keyboard goes.
        if (QApplication::activeWindow() != Modal) {
            Modal->activateWindow();
            // Lets the activation be handled before the answer sets the focus or clicks.
            QApplication::processEvents();
        }
        Answer(Modal);
    });
    Timer->start(kPollMilliseconds);
}

TFileDialogView ReadFileDialog(QWidget* Widget)
{
    TFileDialogView View;
    auto* Dialog = qobject_cast<QFileDialog*>(Widget);
    if (!Dialog) {
        ADD_FAILURE() << "the modal window is not a file dialog";
        return View;
    }
    View.Title = Dialog->windowTitle();
    View.Directory = Dialog->directory().absolutePath();
    // These are the object names inside Qt's own file dialog; a field that is not found leaves its
    // part of the view empty.
    if (auto* Edit = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        View.FileName = Edit->text();
    if (auto* Types = Dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int Index = 0; Index < Types->count(); ++Index)
            View.FileTypes.append(Types->itemText(Index));
        View.FileType = Types->currentText();
    }
    View.ForSaving = Dialog->acceptMode() == QFileDialog::AcceptSave;
    return View;
}

bool AcceptFileDialog(QWidget* Widget, const QString& FileName)
{
    auto* Dialog = qobject_cast<QFileDialog*>(Widget);
    auto* Edit = Dialog ? Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!Edit) {
        ADD_FAILURE() << "the modal window is not a file dialog";
        Abandon(Widget);
        return false;
    }
    // A file selected in the list would win over the typed name, as a person clearing the
    // selection and typing sees it.
    for (auto* View : Dialog->findChildren<QAbstractItemView*>())
        if (View->selectionModel())
            View->selectionModel()->clear();
    Edit->setFocus(Qt::MouseFocusReason);
    Edit->selectAll();
    // Replaces the selected old name; without selectAll the new one would be added at the cursor.
    Edit->insert(FileName);
    QPushButton* Accept = ButtonOf(Dialog,
        Dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                        : QDialogButtonBox::Open);
    // Gives false without failing the test, so the caller decides what a refused name means.
    if (!Accept || !Accept->isEnabled()) {
        Abandon(Dialog);
        return false;
    }
    Accept->click();
    return true;
}

void RejectDialog(QWidget* Dialog)
{
    if (QPushButton* Cancel = ButtonOf(Dialog, QDialogButtonBox::Cancel)) {
        Cancel->click();
        return;
    }
    // QDialog takes Escape as a rejection, which covers dialogs without a Cancel button.
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Dialog, &Escape);
}

QColor ReadColorDialog(QWidget* Widget)
{
    auto* Dialog = qobject_cast<QColorDialog*>(Widget);
    if (!Dialog) {
        ADD_FAILURE() << "the modal window is not a colour dialog";
        return QColor();
    }
    return Dialog->currentColor();
}

void AcceptColorDialog(QWidget* Widget, const QColor& Color)
{
    auto* Dialog = qobject_cast<QColorDialog*>(Widget);
    QLineEdit* Html = Dialog ? HtmlField(Dialog) : nullptr;
    if (!Html) {
        ADD_FAILURE() << "the modal window is not a colour dialog";
        Abandon(Widget);
        return;
    }
    Html->setFocus(Qt::MouseFocusReason);
    Html->selectAll();
    // name() gives #rrggbb without alpha: red 255, green 128, blue 0 is entered as #ff8000.
    Html->insert(Color.name());
    PressOk(Dialog);
}

TMessageBoxView ReadMessageBox(QWidget* Widget)
{
    TMessageBoxView View;
    auto* Box = qobject_cast<QMessageBox*>(Widget);
    if (!Box) {
        ADD_FAILURE() << "the modal window is not a message box";
        return View;
    }
    View.Caption = Box->windowTitle();
    View.Text = Box->text();
    View.Icon = Box->icon();
    View.Buttons = Box->standardButtons();
    // Also counts buttons added with their own text, which standardButtons does not show.
    View.ButtonCount = static_cast<int>(Box->buttons().size());
    return View;
}

void PressOk(QWidget* Dialog) { PressButton(Dialog, QDialogButtonBox::Ok); }

void PressButton(QWidget* Dialog, QDialogButtonBox::StandardButton Which)
{
    QPushButton* Button = ButtonOf(Dialog, Which);
    if (!Button) {
        ADD_FAILURE() << "the modal window has no such button";
        Abandon(Dialog);
        return;
    }
    Button->click();
}

}
