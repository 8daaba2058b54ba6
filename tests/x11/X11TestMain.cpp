#include "platform/window/Application.h"
#include "support/TestWatchdog.h"
#include "x11/XServer.h"

#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdlib.h>

// The window tests that only a real X server with a window manager can show: focus, stacking,
// placement, frames, the clipboard with other programs.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "These tests need an X server with a window manager in DISPLAY.\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::InitGoogleTest(&argc, argv);
    platform::TApplication Program(argc, argv);
    Program.SetTitle("Bitloom");
    // The window manager announces itself on the root window once it runs.
    if (!x11::WaitUntil(
            [] { return !x11::Property32(x11::Root(), "_NET_SUPPORTING_WM_CHECK").empty(); },
            20000)) {
        std::fprintf(stderr, "No window manager runs on the X server.\n");
        return 2;
    }
    // It announces itself before it manages new windows, and a window mapped in between is
    // never framed: the first test starts only once a window of ours has been, mapped anew
    // until it is.
    {
        QWidget Probe;
        Probe.resize(40, 40);
        bool Framed = false;
        for (int Try = 0; Try < 20 && !Framed; ++Try) {
            Probe.show();
            Framed = x11::WaitUntil([&] { return x11::Managed(x11::WindowOf(&Probe)); }, 1000);
            Probe.hide();
        }
        if (!Framed) {
            std::fprintf(stderr, "The window manager does not manage new windows.\n");
            return 2;
        }
    }
    support::InstallTestWatchdog();
    return RUN_ALL_TESTS();
}
