#pragma once

#include <QByteArray>
#include <QWidget>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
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

// The moment by which an answer must have come.
using TDeadline = std::chrono::steady_clock::time_point;

// Reads the clipboard of the X server over a connection of its own, so that waiting for its
// owner, another program, holds up nothing else and ends at a deadline: Qt's own reading waits
// seconds for every request to an owner that does not answer. Never asks the program itself.
class TClipboardReader {
public:
    // Connects to the X server that Qt uses; Connected() tells whether that worked.
    TClipboardReader();
    ~TClipboardReader();
    TClipboardReader(const TClipboardReader&) = delete;
    TClipboardReader& operator=(const TClipboardReader&) = delete;

    bool Connected() const { return X != nullptr; }

    // The names of the formats the clipboard's owner offers ("image/png", ...); empty when the
    // clipboard has no owner; std::nullopt when the owner has not answered by Deadline.
    std::optional<std::vector<std::string>> Targets(TDeadline Deadline);
    // The clipboard's data in the format Target; std::nullopt when the owner refuses it or has
    // not handed all of it over by Deadline.
    std::optional<QByteArray> Data(const std::string& Target, TDeadline Deadline);

private:
    xcb_atom_t Atom(const std::string& Name);
    std::string NameOf(xcb_atom_t Atom);
    // The next event for this connection, or null at the deadline.
    xcb_generic_event_t* NextEvent(TDeadline Deadline);
    // A time stamp of the server, for requests that owners accept.
    std::optional<xcb_timestamp_t> ServerTime(TDeadline Deadline);
    // Asks for the selection in Target and waits for the owner's answer; the property that
    // holds it, or none.
    std::optional<xcb_atom_t> Convert(xcb_atom_t Target, TDeadline Deadline);
    // Takes the property that an answer left, in pieces when the owner hands it over so.
    std::optional<QByteArray> TakeProperty(TDeadline Deadline, xcb_atom_t* Type);

    xcb_connection_t* X = nullptr;
    xcb_window_t Window = XCB_NONE;
    std::map<std::string, xcb_atom_t> Atoms;
    std::map<xcb_atom_t, std::string> Names;
};

}
