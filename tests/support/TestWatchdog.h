#pragma once

// Makes window tests fail in seconds instead of hanging: while a test runs, a modal window that
// no answer of the test waits for is closed after a few seconds and fails the test; a test that
// runs past its time has its modal windows closed and fails; one that still does not end (a
// call that never returns to the event loop) ends the test program with a message naming it.
// A dialog still open when a test ends fails that test and is closed.
namespace support {

// Installs the watchdog for every test of the program; call after testing::InitGoogleTest.
void InstallTestWatchdog();

}
