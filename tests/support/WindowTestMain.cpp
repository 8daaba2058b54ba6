#include "platform/window/Application.h"
#include "support/TestWatchdog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    // The real widgets without a display, unless the caller chose a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    // A death test runs in a fresh process of its own, which makes its own application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::TApplication Program(argc, argv);
    Program.SetTitle("Bitloom");
    support::InstallTestWatchdog();
    return RUN_ALL_TESTS();
}
