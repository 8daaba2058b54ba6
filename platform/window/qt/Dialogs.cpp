#include "platform/window/Dialogs.h"

#include "platform/window/qt/FileFilter.h"
#include "platform/window/qt/Support.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace platform {

namespace qt {

QStringList NameFiltersFromFilter(std::string_view Filter)
{
    const QStringList Parts = ToQString(Filter).split(QLatin1Char('|'));
    QStringList Result;
    if (Filter.empty())
        return Result;
    for (qsizetype Index = 0; Index < Parts.size(); Index += 2) {
        const QString Description = Parts[Index];
        const QString Patterns = Index + 1 < Parts.size() ? Parts[Index + 1] : QString();
        QStringList QtPatterns;
        for (const QString& Pattern : Patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString Trimmed = Pattern.trimmed();
            QtPatterns.append(Trimmed == QLatin1String("*.*") ? QStringLiteral("*") : Trimmed);
        }
        if (QtPatterns.isEmpty())
            QtPatterns.append(QStringLiteral("*"));
        Result.append(Description + QStringLiteral(" (") + QtPatterns.join(QLatin1Char(' '))
            + QLatin1Char(')'));
    }
    return Result;
}

}

// Taking down Qt's file dialog costs up to 25 ms (it closes a file-system watcher, which waits
// for the kernel, and writes its settings); done as the dialog closes, the command it was opened
// for would wait for that. So a closed dialog is taken down once the loop is back from that
// command, and at the latest at the next run or with its component.
struct TClosedFileDialog {
    QPointer<QFileDialog> Dialog;

    ~TClosedFileDialog() { delete Dialog.data(); }
};

namespace {

void Retire(QFileDialog& Dialog)
{
    // Its list of completions would still open when the folder's listing arrives, and hold the
    // keyboard.
    for (QCompleter* Completer : Dialog.findChildren<QCompleter*>()) {
        if (QWidget* Popup = Completer->popup())
            Popup->hide();
        Completer->setWidget(nullptr);
    }
    // As deleteLater does, but behind the paintings the command asks for, which are posted at
    // low priority: a picture just opened shows before the dialog's taking down.
    QCoreApplication::postEvent(&Dialog, new QDeferredDeleteEvent, Qt::LowEventPriority - 1);
}

}

TOpenDialog::TOpenDialog(TComponent* Owner)
    : TOpenDialog(Owner, false)
{
}

TOpenDialog::TOpenDialog(TComponent* Owner, bool ForSaving)
    : TComponent(Owner)
    , ForSaving(ForSaving)
{
}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute()
{
    // The last run's dialog goes first: a new dialog reads the settings it writes.
    FClosed.reset();
    qt::TModalScope Modal;
    auto* Made = new QFileDialog(Modal.Owner());
    FClosed = std::make_unique<TClosedFileDialog>();
    FClosed->Dialog = Made;
    QFileDialog& Dialog = *Made;
    Modal.Prepare(Dialog);
    // Qt's own dialog, the same on every desktop; set first, before anything the native one
    // would take.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!Title.empty())
        Dialog.setWindowTitle(qt::ToQString(Title));
    Dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList Filters = qt::NameFiltersFromFilter(Filter);
    if (!Filters.isEmpty()) {
        Dialog.setNameFilters(Filters);
        Dialog.selectNameFilter(Filters.first());
    }
    if (ForSaving) {
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setFileMode(QFileDialog::AnyFile);
        Dialog.setOption(
            QFileDialog::DontConfirmOverwrite, !Options.Contains(TOpenOption::ofOverwritePrompt));
    } else {
        Dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (Options.Contains(TOpenOption::ofAllowMultiSelect))
            Dialog.setFileMode(QFileDialog::ExistingFiles);
        else if (Options.Contains(TOpenOption::ofFileMustExist))
            Dialog.setFileMode(QFileDialog::ExistingFile);
        else
            Dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!FileName.empty()) {
        const QFileInfo Last(QFile::decodeName(QByteArray::fromStdString(FileName)));
        Dialog.setDirectory(Last.absolutePath());
        Dialog.selectFile(Last.fileName());
    }
    const int Result = Modal.Run(Dialog);
    Retire(Dialog);
    if (Result != QDialog::Accepted)
        return false;
    const QStringList Chosen = Dialog.selectedFiles();
    if (Chosen.isEmpty())
        return false;
    FileName = QFile::encodeName(Chosen.first()).toStdString();
    return true;
}

TSaveDialog::TSaveDialog(TComponent* Owner)
    : TOpenDialog(Owner, true)
{
}

TColorDialog::TColorDialog(TComponent* Owner)
    : TComponent(Owner)
{
}

bool TColorDialog::Execute()
{
    // A question of a busy command leaves the progress window's Cancel usable.
    qt::TModalScope Modal(qt::TModality::SparingStayOnTop);
    qt::TKeptClearOfStayOnTop<QColorDialog> Dialog(Modal.Owner());
    Modal.Prepare(Dialog);
    Dialog.setOption(QColorDialog::DontUseNativeDialog);
    Dialog.setCurrentColor(qt::ToQColor(Color));
    if (Modal.Run(Dialog) != QDialog::Accepted)
        return false;
    Color = qt::FromQColor(Dialog.selectedColor());
    return true;
}

}
