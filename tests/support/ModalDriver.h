#pragma once

#include <QColor>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

// Answers the program's modal dialogs the way a person would, through their widgets.
namespace support {

// The program's dialog in front: the active modal window, else a visible dialog (a question
// asked while the progress window stays usable is modal through the program's own means).
QWidget* FrontDialog();

// Calls Answer once with the dialog in front as soon as one is open, from inside that
// window's own event loop; fails the test if none opens within ten seconds. For dialogs one
// after the other, register the next answer inside the previous one, after it has closed its
// dialog; for a question that a dialog asks on top of itself, register it just before the
// action that asks.
void WhenModal(std::function<void(QWidget* Modal)> Answer);

// How many answers of WhenModal wait for their window.
int PendingModalAnswers();

// What a file dialog shows.
struct TFileDialogView {
    QString Title;
    QString Directory;
    // The text in the file-name field.
    QString FileName;
    // The file types in the list, as shown, and the one selected.
    QStringList FileTypes;
    QString FileType;
    bool ForSaving = false;
};
TFileDialogView ReadFileDialog(QWidget* Dialog);

// Types FileName into the file dialog's name field and presses Open or Save. Returns false,
// and closes the dialog, so that the test goes on and fails, when that button is greyed.
bool AcceptFileDialog(QWidget* Dialog, const QString& FileName);

// Presses the dialog's Cancel button, or Escape when it has none.
void RejectDialog(QWidget* Dialog);

// The colour a colour dialog shows.
QColor ReadColorDialog(QWidget* Dialog);
// Types Color as "#rrggbb" into the colour dialog's HTML field and presses OK.
void AcceptColorDialog(QWidget* Dialog, const QColor& Color);

// What a message box shows.
struct TMessageBoxView {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    int ButtonCount = 0;
};
TMessageBoxView ReadMessageBox(QWidget* Box);

// One of a message box's or dialog's standard buttons (Yes, No, ...), or null.
QPushButton* ButtonOf(QWidget* Dialog, QDialogButtonBox::StandardButton Which);

// Presses the OK button of a message box or dialog.
void PressOk(QWidget* Dialog);
// Presses one of a message box's or dialog's standard buttons (Yes, No, ...).
void PressButton(QWidget* Dialog, QDialogButtonBox::StandardButton Which);

}
