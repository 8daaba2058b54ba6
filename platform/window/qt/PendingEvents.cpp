#include "platform/window/qt/PendingEvents.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <glib.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace platform::qt {

namespace {

// A timer started between two dispatches, which the loop's last answer does not know, is served
// at most this late: a frame's time, and a dispatch this seldom costs nothing measurable.
constexpr std::chrono::milliseconds kLongestTrust { 16 };

// The descriptors are not asked again sooner than this: the rows of a large picture follow each
// other every microsecond or two, and a system call for each would cost more than the reading.
constexpr std::chrono::microseconds kAskEvery { 10 };

std::uint32_t EpollEvents(short PollEvents)
{
    std::uint32_t Events = 0;
    if (PollEvents & POLLIN)
        Events |= EPOLLIN;
    if (PollEvents & POLLOUT)
        Events |= EPOLLOUT;
    if (PollEvents & POLLPRI)
        Events |= EPOLLPRI;
    return Events;
}

}

TPendingEvents::~TPendingEvents()
{
    if (FWatched >= 0)
        ::close(FWatched);
}

bool TPendingEvents::MayBePending()
{
    const auto Now = std::chrono::steady_clock::now();
    if (!FKnown || Now >= FDeadline)
        return true;
    if (Now - FAsked < kAskEvery)
        return false;
    FAsked = Now;
    // An error counts as pending: the dispatch then finds out.
    if (FWatched >= 0) {
        epoll_event Ready;
        return ::epoll_wait(FWatched, &Ready, 1, 0) != 0;
    }
    for (pollfd& Descriptor : FDescriptors)
        Descriptor.revents = 0;
    return ::poll(FDescriptors.data(), FDescriptors.size(), 0) != 0;
}

void TPendingEvents::Watch(const std::vector<pollfd>& Descriptors)
{
    // Made anew each time: a descriptor closed since, whose number was given to another one,
    // would have left the set unseen.
    if (FWatched >= 0)
        ::close(FWatched);
    FWatched = ::epoll_create1(EPOLL_CLOEXEC);
    if (FWatched < 0)
        return;
    for (const pollfd& Descriptor : Descriptors) {
        epoll_event Event {};
        Event.events = EpollEvents(Descriptor.events);
        Event.data.fd = Descriptor.fd;
        // A descriptor epoll cannot wait on (or one the loop names twice) leaves the poll.
        if (::epoll_ctl(FWatched, EPOLL_CTL_ADD, Descriptor.fd, &Event) != 0) {
            ::close(FWatched);
            FWatched = -1;
            return;
        }
    }
}

void TPendingEvents::Update()
{
    FKnown = false;
    // Qt's loop on this system runs on the thread's default GLib context; another kind of loop
    // is dispatched every time.
    QAbstractEventDispatcher* Dispatcher = QCoreApplication::eventDispatcher();
    if (!Dispatcher || !Dispatcher->inherits("QEventDispatcherGlib"))
        return;
    GMainContext* Context = g_main_context_default();
    if (!g_main_context_acquire(Context))
        return;
    // Read before the loop reads its own: the deadline then falls no later than the timer's,
    // however long the making of the epoll set below takes.
    const auto Now = std::chrono::steady_clock::now();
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

    std::vector<pollfd> Descriptors;
    for (gint Index = 0; Index < Count; ++Index)
        Descriptors.push_back({ Polled[Index].fd, static_cast<short>(Polled[Index].events), 0 });
    Watch(Descriptors);
    FDescriptors = std::move(Descriptors);
    FAsked = Now;
    FDeadline = Now + kLongestTrust;
    if (Timeout >= 0)
        FDeadline = std::min(FDeadline, Now + std::chrono::milliseconds(Timeout));
    FKnown = true;
}

}
