/*
 * Turns the command line into an early answer, a file to open or an error text, and prints nothing
 * itself. EarlyAnswer scans the raw arguments. PreviewArguments drops the window system's options
 * and hands the rest to ParseArguments, which alone decides what is an error. ParseArguments knows
 * none of those options and would refuse "-style", so it must run on arguments they have been
 * taken out of.
 */
#include "app/CommandLine.h"

#include "version/Version.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace app {

namespace {

// The options the window system takes out of the arguments itself: these with the argument
// after them (or after "="), and those alone.
constexpr std::array<std::string_view, 15> kWindowOptionsWithValue = { "platform",
    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowicon",
    "icon", "qwindowtitle", "title", "session", "display", "name", "style", "stylesheet" };
constexpr std::array<std::string_view, 8> kWindowFlags = { "reverse", "widgetcount", "nograb",
    "dograb", "sync", "testability", "qmljsdebugger", "visual" };

// The window system's option name in Argument ("-style", "--style=fusion": "style"), or empty.
std::string_view WindowOptionName(std::string_view Argument)
{
    if (!Argument.starts_with('-'))
        return {};
    // One dash or two give the same name. A lone "-" or "--" leaves an empty name, which is in
    // neither table.
    Argument.remove_prefix(Argument.starts_with("--") ? 2 : 1);
    return Argument.substr(0, Argument.find('='));
}

template <std::size_t N>
bool IsOneOf(std::string_view Name, const std::array<std::string_view, N>& Names)
{
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

}

TEarlyAnswer EarlyAnswer(int Argc, const char* const* Argv)
{
    // The first match wins: "--version --help" gives Version.
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Argument = Argv[I];
        if (Argument == "--")
            break;
        if (Argument == "-h" || Argument == "--help")
            return TEarlyAnswer::Help;
        if (Argument == "--version")
            return TEarlyAnswer::Version;
    }
    return TEarlyAnswer::None;
}

TStartRequest ParseArguments(int Argc, const char* const* Argv)
{
    TStartRequest Request;
    bool Options = true;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Argument = Argv[I];
        // Only the first "--" ends the options; a second one is taken as a file name.
        if (Options && Argument == "--") {
            // A lone "-" is too short to be an option and counts as a file name.
            Options = false;
        } else if (Options && Argument.size() > 1 && Argument[0] == '-') {
            Request.Error = "unrecognised option '" + std::string(Argument) + "'";
            return Request;
        } else if (Argument.empty()) {
            Request.Error = "the file name is empty";
            return Request;
        } else if (Request.FileName) {
            // FileName still holds the first name here, so callers must test Error before using
            // it.
            Request.Error = "only one file can be opened";
            return Request;
        } else {
            Request.FileName = std::string(Argument);
        }
    }
    return Request;
}

TStartRequest PreviewArguments(int Argc, const char* const* Argv)
{
    // ParseArguments starts at index 1, so slot 0 must be filled even when Argc is 0.
    std::vector<const char*> Left = { Argc > 0 ? Argv[0] : "Bitloom" };
    int I = 1;
    for (; I < Argc; ++I) {
        const std::string_view Argument = Argv[I];
        if (Argument == "--")
            break;
        const std::string_view Name = WindowOptionName(Argument);
        if (IsOneOf(Name, kWindowOptionsWithValue)) {
            // The value stands in the same argument after "=", or in the next one.
            if (Argument.find('=') == std::string_view::npos)
                ++I;
            continue;
        }
        if (IsOneOf(Name, kWindowFlags))
            continue;
        Left.push_back(Argv[I]);
    }
    // The "--" itself is copied too, so that in "-- -style" ParseArguments takes "-style" as the
    // file.
    for (; I < Argc; ++I)
        Left.push_back(Argv[I]);
    return ParseArguments(static_cast<int>(Left.size()), Left.data());
}

std::string HelpText()
{
    return "Usage: Bitloom [OPTION]... [FILE]\n"
           "Show a picture and convert it between BMP and XPM files.\n"
           "\n"
           "With FILE, the window opens with that BMP file or XPM text, as if it had been\n"
           "chosen in File > Open BMP or File > Open XPM.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             end of options: the next argument is the file\n"
           "\n"
           "The window system's own options, such as -display, -platform and -style, are\n"
           "taken as well.\n";
}

std::string VersionText() { return "Bitloom " + std::string(bitloom::Version()) + "\n"; }

}
