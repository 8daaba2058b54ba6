#pragma once

#include <chrono>
#include <poll.h>
#include <vector>

namespace platform::qt {

// Tells, for the cost of reading the clock, whether the GUI thread's event loop may have
// anything from the window system, a descriptor or a timer to dispatch. Every event the X server
// sends and every descriptor the loop watches wakes the loop through a descriptor it waits on,
// and the loop knows when its next timer falls due; so between two dispatches nothing of that
// can be pending unless a descriptor is ready or that time has come. The descriptors are asked
// in one call, and not again within a few microseconds, less than an event from the X server
// takes to reach the loop. Events posted to the thread are not asked for here: the caller
// delivers them from Qt's own queue. A loop whose descriptors cannot be asked for always may
// have something.
class TPendingEvents {
public:
    TPendingEvents() = default;
    ~TPendingEvents();
    TPendingEvents(const TPendingEvents&) = delete;
    TPendingEvents& operator=(const TPendingEvents&) = delete;

    // True when a dispatch may find an event; false only when none can be waiting, or when the
    // descriptors were asked a few microseconds ago.
    bool MayBePending();
    // Takes note of what the loop waits on now: called right after every dispatch.
    void Update();
    // Another run of the loop (a modal dialog's) may have taken up descriptors or timers that
    // the notes do not have.
    void Forget() { FKnown = false; }

private:
    // Makes the epoll set of Descriptors; where it cannot, FWatched stays -1.
    void Watch(const std::vector<pollfd>& Descriptors);

    bool FKnown = false;
    // The descriptors, and an epoll set of them that answers in one call however many they
    // are; -1 where the set could not be made, and then they are polled.
    std::vector<pollfd> FDescriptors;
    int FWatched = -1;
    // The next timer's time, or sooner: a timer started after the update is not in the
    // answer, so it is trusted briefly.
    std::chrono::steady_clock::time_point FDeadline;
    std::chrono::steady_clock::time_point FAsked;
};

}
