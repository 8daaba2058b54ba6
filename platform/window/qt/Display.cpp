/*
 * Works out, before a window is opened, whether a display can be reached, and returns the message
 * to show when none can; an empty string means no problem was found. A platform choice outside X
 * and Wayland ends the check early. Otherwise one answering display, X tried first, is enough.
 */
#include "base/Messages.h"
#include "platform/window/Application.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// True when an X server answers at Display.
bool ReachesX(const char* Display)
{
    // xcb_connect returns a connection object even on failure, never null, so the error is asked
    // of it and it is disconnected either way.
    xcb_connection_t* Connection = xcb_connect(Display, nullptr);
    const bool Reached = xcb_connection_has_error(Connection) == 0;
    xcb_disconnect(Connection);
    return Reached;
}

// True when a Wayland compositor's socket is there and Qt has the plugin to speak to it.
bool ReachesWayland(const char* Display)
{
    std::string Socket = Display;
    // An absolute path stands as it is; "wayland-0" under "/run/user/1000" becomes
    // "/run/user/1000/wayland-0".
    if (!Socket.starts_with('/')) {
        const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!Runtime)
            return false;
        Socket = std::string(Runtime) + "/" + Socket;
    }
    struct stat Status { };
    if (stat(Socket.c_str(), &Status) != 0 || !S_ISSOCK(Status.st_mode))
        return false;
    const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !Platforms.entryList(QStringList { "libqwayland*.so" }, QDir::Files).isEmpty();
}

// An empty variable counts as unset.
const char* NonEmpty(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : nullptr;
}

}

std::string DisplayProblem(int Argc, const char* const* Argv)
{
    // Another platform named by the user (offscreen, vnc, ...) is Qt's to start or refuse.
    for (int Index = 1; Index < Argc; ++Index)
        if (std::string_view(Argv[Index]) == "-platform")
            return {};
    // Prefixes are compared, so "wayland-egl" is still checked below, while "offscreen" returns
    // here.
    if (const char* Platform = NonEmpty("QT_QPA_PLATFORM"); Platform
        && !std::string_view(Platform).starts_with("xcb")
        && !std::string_view(Platform).starts_with("wayland"))
        return {};
    const char* X = NonEmpty("DISPLAY");
    const char* Wayland = NonEmpty("WAYLAND_DISPLAY");
    if ((X && ReachesX(X)) || (Wayland && ReachesWayland(Wayland)))
        return {};
    // When both are set and fail, the message names the X display.
    if (X)
        return messages::FormatMessage(messages::kDisplayUnreachableFormat, X);
    if (Wayland)
        return messages::FormatMessage(messages::kDisplayUnreachableFormat, Wayland);
    return std::string(messages::kNoDisplay);
}

}
