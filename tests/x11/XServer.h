#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

// What the tests ask of the X server and its window manager directly, through the program's own
// connection, and the input a person gives (keys and clicks through the XTest extension).
namespace x11 {

// Processes the program's events until Condition holds or Milliseconds have passed; returns
// whether it holds. The deadlines are generous: they only bound a test that fails.
bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 10000);

xcb_connection_t* Connection();
xcb_window_t Root();
xcb_atom_t Atom(const char* Name);
std::string AtomName(xcb_atom_t Atom);

// The window's client window on the X server.
xcb_window_t WindowOf(QWidget* Widget);

// A property of Window as 32-bit values (atoms, windows, cardinals); empty when it is not set.
std::vector<std::uint32_t> Property32(xcb_window_t Window, const char* Name);

// The outer rectangle of a window as the window manager placed it (its frame, title bar
// included), in device pixels on the root window; null when it is not mapped.
QRect FrameRect(xcb_window_t Window);
// The area of the first screen in device pixels.
QRect ScreenRect();

// The window manager's stacking order of the managed windows, bottom first.
std::vector<xcb_window_t> Stacking();
// The window the window manager calls active.
xcb_window_t ActiveWindow();
// True once the window manager has the window mapped and decorated (its frame extents set).
bool Managed(xcb_window_t Window);

// X key symbols of the keys the tests press; a printable ASCII character is its own symbol.
inline constexpr std::uint32_t kAltKey = 0xFFE9;
inline constexpr std::uint32_t kReturnKey = 0xFF0D;
inline constexpr std::uint32_t kEscapeKey = 0xFF1B;

// Presses the keys in turn and releases them in reverse order, as one chord (for example
// { kAltKey, 'f' }).
void PressChord(const std::vector<std::uint32_t>& KeySymbols);
// Moves the pointer to a point of the root window (device pixels) and clicks the left button.
void ClickAt(QPoint DevicePoint);
// The centre of a widget in device pixels on the root window.
QPoint DeviceCentre(QWidget* Widget);

}
