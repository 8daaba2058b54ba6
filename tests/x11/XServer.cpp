/*
 * Queries the X server and its window manager over the xcb connection Qt already holds, and
 * injects key and mouse input through XTest. A query sends its request, waits for the reply and
 * passes no error pointer, so a failed request comes back as a null reply, which callers turn into
 * an empty result. Property32 and FrameRect carry the window manager checks built on them. An
 * application on the xcb platform must exist before any of this is called. Input is only sent, not
 * awaited, so its effect has to be polled for with WaitUntil.
 */
#include "x11/XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <xcb/xtest.h>

namespace x11 {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T> TReply<T> Own(T* Reply) { return TReply<T>(Reply, &std::free); }

// The root-window child that holds Window: the window manager's frame, or Window itself.
xcb_window_t TopAncestor(xcb_window_t Window)
{
    // Climbs one parent per pass: with root > frame > client, the first pass moves to the frame
    // and the second finds the root above it and returns the frame. The root itself has no parent
    // and is returned as it is.
    for (;;) {
        auto Tree = Own(
            xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), Window), nullptr));
        if (!Tree || Tree->parent == Tree->root || Tree->parent == XCB_NONE)
            return Window;
        Window = Tree->parent;
    }
}

xcb_keycode_t KeycodeOf(std::uint32_t KeySymbol)
{
    const xcb_setup_t* Setup = xcb_get_setup(Connection());
    // Keycodes lie in 8 to 255, so the count is at most 248 and fits the request's byte.
    const int Count = Setup->max_keycode - Setup->min_keycode + 1;
    auto Mapping = Own(xcb_get_keyboard_mapping_reply(Connection(),
        xcb_get_keyboard_mapping(
            Connection(), Setup->min_keycode, static_cast<std::uint8_t>(Count)),
        nullptr));
    if (!Mapping)
        return 0;
    // The table holds PerCode symbols for each keycode: with 7 per code and a minimum of 8, row 30
    // starts at entry 210 and belongs to keycode 38. Columns 0 and 1 are the plain and shifted
    // symbols, so 'f' and 'F' find the same key, and Shift must be a key of the chord itself.
    const xcb_keysym_t* Symbols = xcb_get_keyboard_mapping_keysyms(Mapping.get());
    const int PerCode = Mapping->keysyms_per_keycode;
    for (int Code = 0; Code < Count; ++Code)
        for (int Column = 0; Column < std::min(PerCode, 2); ++Column)
            if (Symbols[Code * PerCode + Column] == KeySymbol)
                return static_cast<xcb_keycode_t>(Setup->min_keycode + Code);
    // No key has code 0, so it can stand for "not found".
    return 0;
}

void FakeInput(std::uint8_t Type, std::uint8_t Detail, std::int16_t X = 0, std::int16_t Y = 0)
{
    // For motion, detail 0 makes X and Y absolute on the given root. The time is a delay here, and
    // XCB_CURRENT_TIME means none.
    xcb_test_fake_input(Connection(), Type, Detail, XCB_CURRENT_TIME,
        Type == XCB_MOTION_NOTIFY ? Root() : XCB_NONE, X, Y, 0);
}

}

bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds)
{
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Tested before the clock, so the condition is checked at least once and a success on the
        // last pass still counts.
        if (Condition())
            return true;
        if (Clock.elapsed() > Milliseconds)
            return false;
        QThread::msleep(5);
    }
}

xcb_connection_t* Connection()
{
    auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Qt owns the connection; it must not be closed here.
    return X11 ? X11->connection() : nullptr;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

xcb_atom_t Atom(const char* Name)
{
    // An atom keeps its value as long as the server runs, so each name needs one round trip.
    static std::map<std::string, xcb_atom_t> Known;
    auto Found = Known.find(Name);
    if (Found != Known.end())
        return Found->second;
    auto Reply = Own(xcb_intern_atom_reply(Connection(),
        xcb_intern_atom(Connection(), 0, static_cast<std::uint16_t>(std::strlen(Name)), Name),
        nullptr));
    const xcb_atom_t Value = Reply ? Reply->atom : XCB_NONE;
    Known.emplace(Name, Value);
    return Value;
}

std::string AtomName(xcb_atom_t Atom)
{
    auto Reply = Own(
        xcb_get_atom_name_reply(Connection(), xcb_get_atom_name(Connection(), Atom), nullptr));
    if (!Reply)
        return {};
    // The name in the reply has no terminating NUL, so its length must be passed.
    return std::string(xcb_get_atom_name_name(Reply.get()),
        static_cast<std::size_t>(xcb_get_atom_name_name_length(Reply.get())));
}

xcb_window_t WindowOf(QWidget* Widget) { return static_cast<xcb_window_t>(Widget->winId()); }

std::vector<std::uint32_t> Property32(xcb_window_t Window, const char* Name)
{
    // Reads without deleting, at most 4096 units of 32 bits (16 KiB).
    auto Reply = Own(xcb_get_property_reply(Connection(),
        xcb_get_property(Connection(), 0, Window, Atom(Name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr));
    // A property that is not set yields a reply of format 0, which ends here too.
    if (!Reply || Reply->format != 32)
        return {};
    const auto* Values = static_cast<const std::uint32_t*>(xcb_get_property_value(Reply.get()));
    // The length is in bytes: four frame extents are 16 bytes, giving 4 values.
    return std::vector<std::uint32_t>(
        Values, Values + xcb_get_property_value_length(Reply.get()) / 4);
}

QRect FrameRect(xcb_window_t Window)
{
    auto Attributes = Own(xcb_get_window_attributes_reply(
        Connection(), xcb_get_window_attributes(Connection(), Window), nullptr));
    // Viewable requires every ancestor to be mapped too, so a client inside an unmapped frame
    // counts as not shown.
    if (!Attributes || Attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return QRect();
    const xcb_window_t Frame = TopAncestor(Window);
    auto Geometry
        = Own(xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), Frame), nullptr));
    if (!Geometry)
        return QRect();
    // The size excludes the border, while x and y are the border's outer corner: width 100 with
    // border 1 spans 102.
    const int Border = Geometry->border_width;
    return QRect(
        Geometry->x, Geometry->y, Geometry->width + 2 * Border, Geometry->height + 2 * Border);
}

QRect ScreenRect()
{
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data;
    return QRect(0, 0, Screen->width_in_pixels, Screen->height_in_pixels);
}

std::vector<xcb_window_t> Stacking()
{
    const std::vector<std::uint32_t> List = Property32(Root(), "_NET_CLIENT_LIST_STACKING");
    return std::vector<xcb_window_t>(List.begin(), List.end());
}

xcb_window_t ActiveWindow()
{
    const std::vector<std::uint32_t> Active = Property32(Root(), "_NET_ACTIVE_WINDOW");
    return Active.empty() ? XCB_NONE : Active.front();
}

bool Managed(xcb_window_t Window)
{
    // A frameless window has extents of four zeros, which is not empty, so it counts as managed
    // once mapped.
    return !Property32(Window, "_NET_FRAME_EXTENTS").empty() && !FrameRect(Window).isNull();
}

void PressChord(const std::vector<std::uint32_t>& KeySymbols)
{
    // All symbols are resolved before the first press, so a missing key fails the test without
    // leaving others held down.
    std::vector<xcb_keycode_t> Codes;
    for (std::uint32_t Symbol : KeySymbols) {
        Codes.push_back(KeycodeOf(Symbol));
        ASSERT_NE(Codes.back(), 0) << "no key for symbol " << Symbol;
    }
    for (xcb_keycode_t Code : Codes)
        FakeInput(XCB_KEY_PRESS, Code);
    for (auto Code = Codes.rbegin(); Code != Codes.rend(); ++Code)
        FakeInput(XCB_KEY_RELEASE, *Code);
    // xcb buffers requests; without the flush the input could stay unsent.
    xcb_flush(Connection());
}

void ClickAt(QPoint DevicePoint)
{
    FakeInput(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(DevicePoint.x()),
        static_cast<std::int16_t>(DevicePoint.y()));
    FakeInput(XCB_BUTTON_PRESS, 1);
    FakeInput(XCB_BUTTON_RELEASE, 1);
    xcb_flush(Connection());
}

QPoint DeviceCentre(QWidget* Widget)
{
    const QPoint Logical = Widget->mapToGlobal(Widget->rect().center());
    const qreal Ratio = Widget->devicePixelRatioF();
    // Qt maps in logical pixels, so the result is scaled: 100, 50 at ratio 2 becomes 200, 100.
    return QPoint(qRound(Logical.x() * Ratio), qRound(Logical.y() * Ratio));
}

}
