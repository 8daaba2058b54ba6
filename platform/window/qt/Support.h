#pragma once

#include "platform/core/Graphics.h"
#include "platform/window/Controls.h"

#include <QColor>
#include <QDialog>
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

// Our own strings are UTF-8; text from a file is read as UTF-8 when it is valid UTF-8 and as
// Latin-1 otherwise. A NUL is shown as the replacement character, so that no text ends there.
QString ToQString(std::string_view Text);

// An RGB pixel value (0x00BBGGRR) as Qt's opaque pixel.
QRgb ToQRgb(std::uint32_t Rgb);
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

// The window a dialog belongs to: the visible active window, else the main form, else none.
QWidget* DialogOwner();

// What a modal box or dialog leaves usable of the program's other windows.
enum class TModality {
    // Nothing: every other window is disabled while it is open.
    WholeProgram,
    // A window that stays on top of the others (the progress window) stays usable, so that
    // its Cancel can end a command that asks one question after another.
    SparingStayOnTop,
};

// Makes a dialog modal for the program: while it lives, every visible and enabled window of
// the program is disabled (but those the modality spares); afterwards exactly those are enabled
// again. While a window that stays on top is visible, the dialog goes above it and is placed
// clear of it where the screen has room, so that it is never covered.
class TModalScope {
public:
    explicit TModalScope(TModality Modality = TModality::WholeProgram);
    ~TModalScope();
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

    // The window the dialog is to be made with: while a spared window stays on top, that
    // window, so that the window manager keeps the dialog above it even when it is clicked.
    QWidget* Owner() const { return FOwner; }
    // Sets the dialog's stacking; call before it runs.
    void Prepare(QWidget& Dialog) const;
    // Runs the dialog to its end and returns its result. Qt's own modal run would block the
    // spared windows together with the owner, so for those the scope's disabling alone makes
    // the dialog modal.
    int Run(QDialog& Dialog) const;

private:
    TModality Modality;
    QPointer<QWidget> FOwner;
    bool OwnRun = false;
    std::vector<QPointer<QWidget>> Disabled;
};

// Moves a dialog that is about to be shown clear of the visible windows that stay on top, the
// least distance within its screen; where there is no room for that, clear of their buttons at
// least, else it stays. Its frame is taken to be that of the program's other framed windows,
// as the window manager has not framed it yet.
void KeepClearOfStayOnTop(QWidget& Dialog);

// A dialog of Qt's class TDialog that keeps clear of the windows that stay on top as it is
// shown: its size and Qt's place for it are known only then.
template <class TDialog> class TKeptClearOfStayOnTop : public TDialog {
public:
    using TDialog::TDialog;

protected:
    void showEvent(QShowEvent* Event) override
    {
        TDialog::showEvent(Event);
        KeepClearOfStayOnTop(*this);
    }
};

}
