/*
 * Answers where the X server sends the keys, moves that focus, and reads the clipboard over a
 * separate connection. The focus functions use Qt's connection, while TClipboardReader opens its
 * own and makes a hidden window that receives the answers. A read gets a server time stamp, asks
 * the clipboard's owner to convert, waits for its notification and then takes the property it
 * filled. The event waits of one call share one absolute deadline, so a later step gets only the
 * time the earlier ones left.
 */
#include "platform/window/qt/X11.h"

#include "platform/core/Graphics.h"

#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

// From the X library, which Qt's connection to the X server goes through: the name of the
// display, for a connection of our own to the same server.
extern "C" char* XDisplayString(Display* Connection);

namespace platform::qt::x11 {

namespace {

// The focus value that makes the keys follow the pointer.
constexpr xcb_window_t kPointerRoot = 1;

// The largest clipboard data taken: a picture at the bitmap bound with four bytes a pixel,
// and its headers.
constexpr std::size_t kMaxClipboardBytes = std::size_t(formats::kMaxPixels) * 4 + (1 << 20);
// A property is read in pieces of this many 32-bit words.
constexpr std::uint32_t kPieceWords = 1 << 20;

// xcb hands out replies allocated with malloc, so they must go back through free rather than
// delete.
template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply, which is how xcb reports a failed request, gives an empty pointer that callers
// test before use.
template <class T> TReply<T> Own(T* Reply) { return TReply<T>(Reply, &std::free); }

// The top bit marks an event that another client sent. A selection's owner answers that way, so
// its notification, type 31, arrives as 159; without the mask it would match nothing.
std::uint8_t EventType(const xcb_generic_event_t* Event) { return Event->response_type & 0x7F; }

}

xcb_connection_t* Connection()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return X11 ? X11->connection() : nullptr;
}

// Compares the server's focus window with the program's own top-level windows. No reply, no focus,
// focus that follows the pointer and focus on the root window all come back as Nothing.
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
    // Only windows that already exist natively are compared, because winId() would create a native
    // window for the others as a side effect of asking.
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->testAttribute(Qt::WA_WState_Created)
            && static_cast<xcb_window_t>(Window->winId()) == Focused)
            return { Window->isVisible() ? TFocusOwner::VisibleWindow : TFocusOwner::HiddenWindow,
                Window };
    return { TFocusOwner::OtherProgram, nullptr };
}

// Does nothing without a connection or before Window has a native window. The focus reverts to the
// parent if the window later stops being viewable.
void Focus(QWidget* Window)
{
    xcb_connection_t* X = Connection();
    if (!X || !Window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_set_input_focus(
        X, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Window->winId()), XCB_CURRENT_TIME);
    // xcb only queues requests; without the flush this one could wait until something else is
    // sent.
    xcb_flush(X);
}

TClipboardReader::TClipboardReader()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!X11)
        return;
    // The display Qt has open comes first, since it may differ from DISPLAY, for example when a
    // command line option chose it. With neither name, the null passed below lets xcb choose its
    // default.
    std::string Name;
    if (Display* Qt = X11->display())
        Name = XDisplayString(Qt);
    else if (const char* Environment = std::getenv("DISPLAY"))
        Name = Environment;
    xcb_connection_t* Connection = xcb_connect(Name.empty() ? nullptr : Name.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and that object must still be released. X
    // is set only after this check, so Connected() and the destructor see either a working
    // connection or null.
    if (xcb_connection_has_error(Connection)) {
        xcb_disconnect(Connection);
        return;
    }
    X = Connection;
    const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(X)).data;
    // This window is never mapped. It is the requestor that owners answer and the holder of the
    // properties they fill, and its property events drive both ServerTime and the transfer in
    // pieces.
    Window = xcb_generate_id(X);
    const std::uint32_t Events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(X, XCB_COPY_FROM_PARENT, Window, Screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &Events);
    xcb_flush(X);
}

TClipboardReader::~TClipboardReader()
{
    if (!X)
        return;
    xcb_destroy_window(X, Window);
    xcb_disconnect(X);
}

// Asks the server once for each name and remembers the answer in both directions, so NameOf can
// use it too. A failure gives XCB_NONE and is not remembered, so the next call asks again.
xcb_atom_t TClipboardReader::Atom(const std::string& Name)
{
    auto Known = Atoms.find(Name);
    if (Known != Atoms.end())
        return Known->second;
    auto Reply = Own(xcb_intern_atom_reply(
        X, xcb_intern_atom(X, 0, static_cast<std::uint16_t>(Name.size()), Name.c_str()), nullptr));
    const xcb_atom_t Value = Reply ? Reply->atom : XCB_NONE;
    if (Value != XCB_NONE) {
        Atoms.emplace(Name, Value);
        Names.emplace(Value, Name);
    }
    return Value;
}

// The reverse of Atom, sharing its two maps. Gives an empty name when the server does not answer
// or does not know the atom.
std::string TClipboardReader::NameOf(xcb_atom_t Value)
{
    auto Known = Names.find(Value);
    if (Known != Names.end())
        return Known->second;
    auto Reply = Own(xcb_get_atom_name_reply(X, xcb_get_atom_name(X, Value), nullptr));
    if (!Reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be given.
    std::string Name(xcb_get_atom_name_name(Reply.get()),
        static_cast<std::size_t>(xcb_get_atom_name_name_length(Reply.get())));
    Names.emplace(Value, Name);
    Atoms.emplace(Name, Value);
    return Name;
}

// The caller owns the event and must free it. Events already received are handed out even after
// the deadline; null means the time is up or the connection has failed.
xcb_generic_event_t* TClipboardReader::NextEvent(TDeadline Deadline)
{
    for (;;) {
        if (xcb_generic_event_t* Event = xcb_poll_for_event(X))
            return Event;
        if (xcb_connection_has_error(X))
            return nullptr;
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return nullptr;
        pollfd Wait { xcb_get_file_descriptor(X), POLLIN, 0 };
        // The milliseconds left were rounded down, so one is added: with 5.7 ms to go, poll waits
        // 6 rather than 5 and does not wake early just to go round again. An interrupted wait goes
        // round the loop and works out the time left afresh.
        if (::poll(&Wait, 1, static_cast<int>(Left.count()) + 1) < 0 && errno != EINTR)
            return nullptr;
    }
}

std::optional<xcb_timestamp_t> TClipboardReader::ServerTime(TDeadline Deadline)
{
    // Appending nothing to a property changes nothing but tells the time.
    const xcb_atom_t Clock = Atom("BITLOOM_CLOCK");
    xcb_change_property(X, XCB_PROP_MODE_APPEND, Window, Clock, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(X);
    // Events other than our own clock change are dropped here, so this must run before the request
    // whose answer is awaited, as Convert does.
    while (xcb_generic_event_t* Event = NextEvent(Deadline)) {
        std::optional<xcb_timestamp_t> Time;
        if (EventType(Event) == XCB_PROPERTY_NOTIFY) {
            const auto* Change = reinterpret_cast<xcb_property_notify_event_t*>(Event);
            if (Change->window == Window && Change->atom == Clock)
                Time = Change->time;
        }
        std::free(Event);
        if (Time)
            return Time;
    }
    return std::nullopt;
}

// Three outcomes must be kept apart: std::nullopt means no answer in time, XCB_NONE means the
// owner refused, and any other atom names the property that holds the data.
std::optional<xcb_atom_t> TClipboardReader::Convert(xcb_atom_t Target, TDeadline Deadline)
{
    const std::optional<xcb_timestamp_t> Time = ServerTime(Deadline);
    if (!Time)
        return std::nullopt;
    const xcb_atom_t Clipboard = Atom("CLIPBOARD");
    const xcb_atom_t Property = Atom("BITLOOM_SELECTION");
    // Clears what an earlier, abandoned request may have left, so that old data is not taken for
    // the new answer.
    xcb_delete_property(X, Window, Property);
    xcb_convert_selection(X, Window, Clipboard, Target, Property, *Time);
    xcb_flush(X);
    while (xcb_generic_event_t* Event = NextEvent(Deadline)) {
        std::optional<xcb_atom_t> Answer;
        if (EventType(Event) == XCB_SELECTION_NOTIFY) {
            const auto* Notify = reinterpret_cast<xcb_selection_notify_event_t*>(Event);
            // An owner that woke up late may still answer an earlier request of ours.
            if (Notify->requestor == Window && Notify->selection == Clipboard
                && Notify->target == Target)
                Answer = Notify->property;
        }
        std::free(Event);
        if (Answer)
            return Answer;
    }
    return std::nullopt;
}

// Takes what Convert's answer announced. Type receives the type of the last property read. Data
// beyond kMaxClipboardBytes gives std::nullopt, whether it comes whole or in pieces.
std::optional<QByteArray> TClipboardReader::TakeProperty(TDeadline Deadline, xcb_atom_t* Type)
{
    const xcb_atom_t Property = Atom("BITLOOM_SELECTION");
    // The whole value, in pieces; the server deletes it with the last piece.
    auto ReadAll = [this, Property](QByteArray& Into, xcb_atom_t& ValueType) {
        std::uint32_t Offset = 0;
        for (;;) {
            auto Reply = Own(xcb_get_property_reply(X,
                xcb_get_property(
                    X, 1, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, Offset, kPieceWords),
                nullptr));
            if (!Reply)
                return false;
            ValueType = Reply->type;
            const int Length = xcb_get_property_value_length(Reply.get());
            if (Into.size() + Length > qsizetype(kMaxClipboardBytes))
                return false;
            Into.append(static_cast<const char*>(xcb_get_property_value(Reply.get())), Length);
            if (Reply->bytes_after == 0)
                return true;
            // The offset counts 32-bit words, not bytes. A value of 10 MiB is read at offsets 0,
            // 1048576 and 2097152, with 6 MiB, 2 MiB and then nothing left after each.
            Offset += static_cast<std::uint32_t>(Length / 4);
        }
    };
    QByteArray Value;
    if (!ReadAll(Value, *Type))
        return std::nullopt;
    if (*Type != Atom("INCR"))
        return Value;
    // Handed over in pieces: each one follows the deletion of the one before, and an empty
    // piece ends it. Reading the first one above has deleted the announcement.
    xcb_flush(X);
    QByteArray Whole;
    while (xcb_generic_event_t* Event = NextEvent(Deadline)) {
        bool Piece = false;
        if (EventType(Event) == XCB_PROPERTY_NOTIFY) {
            const auto* Change = reinterpret_cast<xcb_property_notify_event_t*>(Event);
            // Our own deletions raise property events too; only a new value means that the owner
            // has put down the next piece.
            Piece = Change->window == Window && Change->atom == Property
                && Change->state == XCB_PROPERTY_NEW_VALUE;
        }
        std::free(Event);
        if (!Piece)
            continue;
        QByteArray Part;
        if (!ReadAll(Part, *Type) || Whole.size() + Part.size() > qsizetype(kMaxClipboardBytes))
            return std::nullopt;
        // The read above deleted the piece, which tells the owner to go on. The empty piece is
        // deleted in the same way before the transfer ends.
        xcb_flush(X);
        if (Part.isEmpty())
            return Whole;
        Whole.append(Part);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> TClipboardReader::Targets(TDeadline Deadline)
{
    // Without an owner there is nobody to ask, so the empty list comes back at once, without a
    // conversion.
    auto Owner = Own(
        xcb_get_selection_owner_reply(X, xcb_get_selection_owner(X, Atom("CLIPBOARD")), nullptr));
    if (!Owner || Owner->owner == XCB_NONE)
        return std::vector<std::string>();
    const std::optional<xcb_atom_t> Answer = Convert(Atom("TARGETS"), Deadline);
    if (!Answer)
        return std::nullopt;
    if (*Answer == XCB_NONE)
        return std::vector<std::string>();
    xcb_atom_t Type = XCB_NONE;
    const std::optional<QByteArray> Value = TakeProperty(Deadline, &Type);
    if (!Value)
        return std::nullopt;
    std::vector<std::string> Result;
    // The value is a row of 4-byte atoms, copied out because the bytes need not be aligned. An
    // incomplete atom at the end is ignored: 10 bytes give two names.
    for (qsizetype At = 0; At + 4 <= Value->size(); At += 4) {
        xcb_atom_t Target;
        std::memcpy(&Target, Value->constData() + At, 4);
        Result.push_back(NameOf(Target));
    }
    return Result;
}

// A refusal, a missed deadline and data that is too large all come back as std::nullopt. The type
// the owner gave the data is not passed on.
std::optional<QByteArray> TClipboardReader::Data(const std::string& Target, TDeadline Deadline)
{
    const std::optional<xcb_atom_t> Answer = Convert(Atom(Target), Deadline);
    if (!Answer || *Answer == XCB_NONE)
        return std::nullopt;
    xcb_atom_t Type = XCB_NONE;
    return TakeProperty(Deadline, &Type);
}

}
