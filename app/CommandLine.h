#pragma once

#include <optional>
#include <string>

// The program's own command line: an optional file to open, --help and --version.
namespace app {

enum class TEarlyAnswer { None, Help, Version };

// Looks for -h, --help and --version before any "--"; they are answered before the window
// system starts, whatever else the command line holds.
TEarlyAnswer EarlyAnswer(int Argc, const char* const* Argv);

// What the rest of the command line asks for.
struct TStartRequest {
    // The file to open once the window is up.
    std::optional<std::string> FileName;
    // Why the command line cannot be followed; empty when it can.
    std::string Error;
};

// Reads the arguments the window system has left: at most one file name, "--" before a name
// that begins with "-".
TStartRequest ParseArguments(int Argc, const char* const* Argv);

// Reads the arguments as ParseArguments does after the window system's own options (-display,
// -platform, -style, ...) are set aside, so that a command line that cannot be followed is
// refused before a window system is needed at all.
TStartRequest PreviewArguments(int Argc, const char* const* Argv);

std::string HelpText();
std::string VersionText();

}
