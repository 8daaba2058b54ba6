#include "app/CommandLine.h"

#include "version/Version.h"

#include <string_view>

namespace app {

TEarlyAnswer EarlyAnswer(int Argc, const char* const* Argv)
{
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
        if (Options && Argument == "--") {
            Options = false;
        } else if (Options && Argument.size() > 1 && Argument[0] == '-') {
            Request.Error = "unrecognised option '" + std::string(Argument) + "'";
            return Request;
        } else if (Argument.empty()) {
            Request.Error = "the file name is empty";
            return Request;
        } else if (Request.FileName) {
            Request.Error = "only one file can be opened";
            return Request;
        } else {
            Request.FileName = std::string(Argument);
        }
    }
    return Request;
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
