#include "platform/window/qt/X11.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace platform::qt::x11 {

namespace {

// The focus value that makes the keys follow the pointer.
constexpr xcb_window_t kPointerRoot = 1;

}

xcb_connection_t* Connection()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return X11 ? X11->connection() : nullptr;
}

TKeyboardFocus KeyboardFocus()
{
    xcb_connection_t* X = Connection();
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> Reply(
        xcb_get_input_focus_reply(X, xcb_get_input_focus(X), nullptr), &std::free);
    if (!Reply)
        return {};
    const xcb_window_t Focused = Reply->focus;
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(X)).data->root;
    if (Focused == XCB_NONE || Focused == kPointerRoot || Focused == Root)
        return {};
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->testAttribute(Qt::WA_WState_Created)
            && static_cast<xcb_window_t>(Window->winId()) == Focused)
            return { Window->isVisible() ? TFocusOwner::VisibleWindow : TFocusOwner::HiddenWindow,
                Window };
    return { TFocusOwner::OtherProgram, nullptr };
}

void Focus(QWidget* Window)
{
    xcb_connection_t* X = Connection();
    if (!X || !Window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_set_input_focus(
        X, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Window->winId()), XCB_CURRENT_TIME);
    xcb_flush(X);
}

}
