#pragma once

#include <QMimeData>
#include <QWidget>
#include <Qt>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// Drops data on the program's windows the way a drag from another program arrives.
namespace support {

// What a file manager drags: the files as local file URLs, in this order.
std::unique_ptr<QMimeData> DraggedFiles(const std::vector<std::filesystem::path>& Files);

// Drags Data onto the middle of Target and drops it there, as the window system delivers it:
// enter, move, drop, each sent to Target and passed on by Qt to the widget that takes drops.
// The dragging program offers the actions Offered; Modifiers are the keys held (Shift asks for
// a move); BeforeDrop runs between the move and the drop. Returns the action the drop was
// taken with, or Qt::IgnoreAction when any step refused it.
Qt::DropAction DropOn(QWidget* Target, const QMimeData& Data,
    Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const std::function<void()>& BeforeDrop = {});

}
