/*
 * Plays a drag by sending enter, move and drop events in turn to the target widget, stopping at
 * the first one that is not accepted. The events keep only a pointer to the QMimeData, so the
 * caller's object must outlive the call.
 */
#include "support/DropDriver.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QList>
#include <QUrl>

namespace support {

std::unique_ptr<QMimeData> DraggedFiles(const std::vector<std::filesystem::path>& Files)
{
    QList<QUrl> Urls;
    for (const auto& File : Files)
        Urls.append(QUrl::fromLocalFile(QString::fromStdString(File.string())));
    auto Data = std::make_unique<QMimeData>();
    Data->setUrls(Urls);
    return Data;
}

Qt::DropAction DropOn(QWidget* Target, const QMimeData& Data, Qt::DropActions Offered,
    Qt::KeyboardModifiers Modifiers, const std::function<void()>& BeforeDrop)
{
    const QPoint Middle = Target->rect().center();
    QDragEnterEvent Enter(Middle, Offered, &Data, Qt::LeftButton, Modifiers);
    QApplication::sendEvent(Target, &Enter);
    if (!Enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent Move(Middle, Offered, &Data, Qt::LeftButton, Modifiers);
    QApplication::sendEvent(Target, &Move);
    if (!Move.isAccepted())
        return Qt::IgnoreAction;
    if (BeforeDrop)
        BeforeDrop();
    QDropEvent Drop(QPointF(Middle), Offered, &Data, Qt::LeftButton, Modifiers);
    QApplication::sendEvent(Target, &Drop);
    // The handler may have settled on another action than the one Qt proposed from Offered and
    // Modifiers, so the result is read from the event afterwards.
    return Drop.isAccepted() ? Drop.dropAction() : Qt::IgnoreAction;
}

}
