#pragma once

#include "platform/core/Graphics.h"
#include "platform/window/Controls.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::qt {

// Runs one call from the window system into the program's code; an exception it raises is shown
// by the application's default report and never reaches Qt. Terminates the program only when
// the report itself fails.
void Dispatch(const std::function<void()>& Call) noexcept;

// Our strings are UTF-8.
QString ToQString(std::string_view Text);

// A colour as it looks now; system colours are resolved.
QColor ToQColor(TColor Color);
// The RGB colour of a Qt colour, alpha dropped.
TColor FromQColor(const QColor& Color);

// The font a control's font description names.
QFont ToQFont(const TFont& Font);

// A read-only view of the top-left Width x Height pixels of Bitmap (no copy on little-endian
// machines); valid while the bitmap is unchanged.
QImage BitmapView(const TBitmap& Bitmap, int Width, int Height);
// A copy of the whole bitmap as an image that owns its pixels.
QImage BitmapToImage(const TBitmap& Bitmap);

// Where Frame goes when it is moved the least distance that brings it wholly inside Area; a
// frame larger than Area in a direction keeps its top or left edge on Area's.
QPoint FitInside(const QRect& Frame, const QRect& Area);

// True for the program's ordinary windows: not menus, tooltips or other pop-ups.
bool IsOrdinaryWindow(const QWidget* Widget);

// The window a dialog belongs to: the active window, else the main form, else none.
QWidget* DialogOwner();

// Makes a dialog modal for the whole program: while it lives, every visible and enabled window
// of the program is disabled; afterwards exactly those are enabled again.
class TModalScope {
public:
    TModalScope();
    ~TModalScope();
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

private:
    std::vector<QPointer<QWidget>> Disabled;
};

}
