#pragma once

#include <QWidget>
#include <xcb/xcb.h>

// What the window layer asks of the X server itself, where Qt's own way is too slow or too
// indirect. On other window systems there is no connection and nothing is asked.
namespace platform::qt::x11 {

// Qt's connection to the X server, or null when the program does not run on X.
xcb_connection_t* Connection();

// Where the X server sends the keys now.
enum class TFocusOwner { Nothing, HiddenWindow, VisibleWindow, OtherProgram };
struct TKeyboardFocus {
    TFocusOwner Owner = TFocusOwner::Nothing;
    // The program's window for HiddenWindow and VisibleWindow.
    QWidget* Window = nullptr;
};
// Asks the X server; needs a connection.
TKeyboardFocus KeyboardFocus();

// Gives Window the keyboard focus of the X server at once, so that the next key goes to it
// even before the window manager has caught up.
void Focus(QWidget* Window);

}
