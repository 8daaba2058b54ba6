#include "platform/window/Application.h"
#include "platform/window/Forms.h"
#include "platform/window/qt/Impl.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace platform {

namespace {

constexpr const char* kDropTargetName = "DropTarget";

// The local files among dropped data, in the order given.
std::vector<std::string> LocalFiles(const QMimeData* Data)
{
    std::vector<std::string> Names;
    if (!Data || !Data->hasUrls())
        return Names;
    for (const QUrl& Url : Data->urls()) {
        const QString Name = Url.toLocalFile();
        if (!Name.isEmpty())
            Names.push_back(QFile::encodeName(Name).toStdString());
    }
    return Names;
}

// Takes the drops on a form's window and hands the file names to the form's handler.
class TDropTarget : public QObject {
public:
    TDropTarget(QWidget* Window, TForm* Form)
        : QObject(Window)
        , Window(Window)
        , Form(Form)
    {
        setObjectName(kDropTargetName);
        Window->installEventFilter(this);
    }

    TDropFilesEvent OnDropFiles;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* Drag = static_cast<QDragMoveEvent*>(Event);
            if (Takes(*Drag))
                Accept(*Drag);
            else
                Drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* Drop = static_cast<QDropEvent*>(Event);
            if (!Takes(*Drop)) {
                Drop->ignore();
                return true;
            }
            Accept(*Drop);
            // The handler runs from the loop, so that the program the files came from is not
            // kept waiting while a command runs and asks its questions.
            QPointer<TDropTarget> Self(this);
            Application->QueueCall([Self, Names = LocalFiles(Drop->mimeData())] {
                if (Self && Self->OnDropFiles && Self->Window && Self->Window->isEnabled())
                    Self->OnDropFiles(Self->Form, Names);
            });
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool Takes(const QDropEvent& Drop) const
    {
        return OnDropFiles && Window && Window->isEnabled()
            && (Drop.possibleActions() & Qt::CopyAction) && !LocalFiles(Drop.mimeData()).empty();
    }

    // A copy only: a move would have the other program delete the file it dragged.
    static void Accept(QDropEvent& Drop)
    {
        Drop.setDropAction(Qt::CopyAction);
        Drop.accept();
    }

    QPointer<QWidget> Window;
    TForm* Form;
};

}

void TForm::SetOnDropFiles(TDropFilesEvent Value)
{
    QWidget* Window = FormImpl()->Widget;
    auto* Target = dynamic_cast<TDropTarget*>(
        Window->findChild<QObject*>(kDropTargetName, Qt::FindDirectChildrenOnly));
    if (!Target)
        Target = new TDropTarget(Window, this);
    Target->OnDropFiles = std::move(Value);
    Window->setAcceptDrops(static_cast<bool>(Target->OnDropFiles));
}

}
