#pragma once

#include "cli/Convert.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// An option that only some conversions take: those from In to Out (any format where it is
// empty), told in messages as Scope ("XPM outputs").
struct TOptionScope {
    std::string_view Option;
    std::string_view Scope;
    // The formats of the inputs and of the outputs that take it; none: any.
    std::vector<TFormat> In;
    std::vector<TFormat> Out;
};

// Everything the command line asks for.
// The colour a --symbol option gives an XPM symbolic name.
struct TSymbolColor {
    std::string Name;
    platform::TColor Color = platform::clBlack;
    bool Transparent = false;
};

struct TOptions {
    // The files and folders to convert; "-" is standard input.
    std::vector<std::string> Inputs;
    // The output of the one input (-o, "-" for standard output), or the folder of every output
    // (-d); both empty puts each output beside its input.
    std::string Output;
    std::string Directory;
    // Convert the BMP, PNG and XPM files beneath the folders given.
    bool Recursive = false;
    // Skip an input whose output exists.
    bool SkipExisting = false;
    // Tell "IN -> OUT" for each conversion.
    bool Verbose = false;
    // Tell what would be written, and write nothing.
    bool DryRun = false;
    // The name that XPM outputs declare, instead of one made from the file's name.
    std::optional<std::string> Name;
    std::optional<TFormat> To;
    xpm::TExportArea Area = xpm::kWholePicture;
    bool Force = false;
    bool KeepBytes = false;
    bool Quiet = false;
    // BMP outputs keep transparent pixels transparent.
    bool Alpha = false;
    // XPM outputs are what the window's Save XPM writes.
    bool AsWindow = false;
    platform::TColor None = platform::clWhite;
    // --colour NAME=COLOUR, in the order given; a later one wins.
    std::vector<std::pair<std::string, platform::TColor>> Colors;
    std::optional<platform::TColor> Unknown;
    // --symbol NAME=COLOUR: the colours of XPM symbolic names, in the order given; "None" is
    // transparent.
    std::vector<TSymbolColor> Symbols;
    unsigned Jobs = 1;
    // --thumbnail SIZE: the one input's thumbnail of at most SIZE pixels a side goes to Output
    // as a PNG file.
    std::optional<int> Thumbnail;
    // --size N: the entry of an icon or cursor nearest N pixels; --each: every entry.
    std::optional<int> EntrySize;
    bool EachEntry = false;
    // --sizes A,B,...: the sizes of an icon or cursor output; --enlarge: sizes larger than the
    // picture too.
    std::vector<int> IconSizes;
    bool Enlarge = false;
    // --hotspot X,Y: a cursor output's hotspot.
    std::optional<formats::THotspot> Hotspot;
    // The options given that only some conversions take, each of which some conversion of the
    // run must take.
    std::vector<TOptionScope> Scoped;
};

// The result of reading the command line: the options to run with, or an exit code with what
// to print (help and version on standard output, a usage error on standard error).
struct TParsedOptions {
    std::optional<TOptions> Options;
    int ExitCode = 0;
    std::string Out;
    std::string Err;
};

// Exit codes of the program.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Stopped by SIGINT or SIGTERM before every input was tried.
inline constexpr int kExitInterrupted = 130;

// "bitloom: Message" and where help is found, as a usage error is told; throws only
// std::bad_alloc.
std::string UsageErrorText(std::string_view Message);

// The name of Format in messages: "BMP", "PNG" or "XPM"; throws nothing.
std::string_view FormatName(TFormat Format);

// The format every output of Options is written in, when the command line fixes one (--to, the
// extension of -o FILE, --thumbnail); else each input's format decides. Throws nothing.
std::optional<TFormat> FixedOutputFormat(const TOptions& Options);

// The number of cores this process may run on, at least 1; throws nothing.
unsigned AvailableCores();

// A colour given on the command line: "#RGB", "#RRGGBB" or an X11 colour name; nothing when
// Text is none of these. Throws only std::bad_alloc.
std::optional<platform::TColor> ParseColorArgument(std::string_view Text);

// Reads the command line Argv[1..Argc-1]; throws only std::bad_alloc.
TParsedOptions ParseOptions(int Argc, const char* const* Argv);

}
