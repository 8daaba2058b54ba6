#pragma once

// The busy state of the XPM commands: the main window disabled and the progress window shown
// for as long as the object lives, so a failing command leaves the program usable.
class TBusyState {
public:
    // Disables the main window, sets the gauge to 0 and shows the progress window.
    TBusyState();
    // Hides the progress window, then enables the main window (without activating it).
    ~TBusyState();
    TBusyState(const TBusyState&) = delete;
    TBusyState& operator=(const TBusyState&) = delete;

    // After row Row of RowCount: moves the gauge, dispatches the pending messages once and
    // returns true when the user has pressed Cancel.
    bool RowDone(int Row, int RowCount);
};
