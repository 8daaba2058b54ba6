#pragma once

#include <chrono>
#include <poll.h>
#include <vector>

namespace platform::qt {

// Tells, for the cost of one poll of a few descriptors, whether the GUI thread's event loop may
// have anything to dispatch. Every event posted to the thread and every event the X server sends
// wakes the loop through a descriptor it waits on, and the loop knows when its next timer falls
// due; so between two dispatches nothing can be pending unless a descriptor is ready or that
// time has come. A loop whose descriptors cannot be asked for always may have something.
class TPendingEvents {
public:
    // True when a dispatch may find an event; false only when none can be waiting.
    bool MayBePending();
    // Takes note of what the loop waits on now: called right after every dispatch.
    void Update();

private:
    bool Known = false;
    std::vector<pollfd> Descriptors;
    // The next timer's time, or sooner: a timer started after the update, or a descriptor the
    // loop took up since (a modal dialog ran it), is not in the answer, so it is trusted briefly.
    std::chrono::steady_clock::time_point Deadline;
};

}
