#include "platform/window/qt/PendingEvents.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <glib.h>

namespace platform::qt {

namespace {

// A timer started between two dispatches, which the loop's last answer does not know, is served
// at most this late; a dispatch this often costs nothing that can be measured.
constexpr std::chrono::milliseconds kLongestTrust { 1 };

}

bool TPendingEvents::MayBePending()
{
    if (!Known || std::chrono::steady_clock::now() >= Deadline)
        return true;
    for (pollfd& Descriptor : Descriptors)
        Descriptor.revents = 0;
    // An error counts as pending: the dispatch then finds out.
    return ::poll(Descriptors.data(), Descriptors.size(), 0) != 0;
}

void TPendingEvents::Update()
{
    Known = false;
    // Qt's loop on this system runs on the thread's default GLib context; another kind of loop
    // is dispatched every time.
    QAbstractEventDispatcher* Dispatcher = QCoreApplication::eventDispatcher();
    if (!Dispatcher || !Dispatcher->inherits("QEventDispatcherGlib"))
        return;
    GMainContext* Context = g_main_context_default();
    if (!g_main_context_acquire(Context))
        return;
    // What the loop's next iteration would wait on: a source that is ready already makes the
    // timeout 0, so the next question is answered yes.
    gint Priority = 0;
    g_main_context_prepare(Context, &Priority);
    std::vector<GPollFD> Polled(8);
    gint Timeout = -1;
    gint Count;
    while ((Count = g_main_context_query(
                Context, Priority, &Timeout, Polled.data(), static_cast<gint>(Polled.size())))
        > static_cast<gint>(Polled.size()))
        Polled.resize(static_cast<std::size_t>(Count));
    g_main_context_release(Context);

    Descriptors.clear();
    for (gint Index = 0; Index < Count; ++Index)
        Descriptors.push_back({ Polled[Index].fd, static_cast<short>(Polled[Index].events), 0 });
    const auto Now = std::chrono::steady_clock::now();
    Deadline = Now + kLongestTrust;
    if (Timeout >= 0)
        Deadline = std::min(Deadline, Now + std::chrono::milliseconds(Timeout));
    Known = true;
}

}
