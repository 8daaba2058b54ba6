/*
 * Turns the command line into a TOptions, or into the text and exit status with which the program
 * ends instead. DeclareOptions binds flags and lists straight to TOptions and leaves texts that
 * need checking in a TGivenTexts; RunParser then fills both. After that a fixed list of steps
 * reads the texts, checks combinations and completes TOptions, and the first step to return a
 * message ends the parse as a usage error. Later steps build on what earlier ones stored, so their
 * order is part of the logic. Beyond looking up whether names exist, nothing here touches the
 * inputs or outputs.
 */
#include "cli/Options.h"

#include "cli/Messages.h"
#include "cli/ShownName.h"
#include "files/Exists.h"
#include "formats/xpm/ColorNames.h"
#include "formats/xpm/XpmReader.h"
#include "version/Version.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sched.h>
#include <thread>

namespace cli {

namespace {

constexpr std::string_view kDescription
    = "Converts BMP, PNG, ICO and CUR files to XPM and XPM files to BMP, each by its\n"
      "content; makes icons and cursors of several sizes and thumbnails for file managers.";

// The text restates rules that the code enforces elsewhere, such as the agreement of --to with the
// output's extension in TakeFormat and the scopes listed in TakeScopes, so a change there needs
// one here too.
constexpr std::string_view kFooter
    = R"(Each output goes beside its input with the extension of its format (a BMP,
PNG, ICO or CUR file becomes .xpm, an XPM file .bmp) unless -o or -d says
otherwise. A FILE named by -o ending in .bmp, .png, .xpm, .ico or .cur is
written in that format; --to must then agree with it (a usage error
otherwise). An existing file is never replaced without --force. XPM files are written with LF line ends and at least
one character a pixel, and transparent pixels as "None".
Named XPM colours are the X11 colour names; "None" is white in a BMP file
unless --none says otherwise, or stays transparent with --alpha and in PNG
files. INPUT "-" reads standard input and writes standard output unless -o
names a file; a file named "-" is reached as ./-. A picture may be at most
32767 pixels a side and 67108864 pixels in all.
An ICO or CUR input gives its largest entry (the deepest of equals), or with
--size N the one nearest N; --each writes every entry, as NAME-WxH.EXT, or
NAME-WxH-BITSbit.EXT where two entries share a size. ICO and CUR outputs hold
the --sizes listed (the longer side; the picture's own size without it), each
scaled down as thumbnails are; a size larger than the picture is left out
with a warning unless --enlarge repeats its pixels. Entries of 256 are PNG,
smaller ones 32-bit BMP with a mask. A CUR file's hotspot is kept both ways.

Usage errors, told before anything is written: two names of which the second
does not exist and ends in .bmp, .png or .xpm (name the output with -o); an
option that no conversion of the run takes (--area, --as-window, --name: XPM
outputs; --alpha: BMP outputs; --none: XPM inputs written as BMP;
--keep-bytes: BMP inputs written as BMP; --colour, --unknown: XPM inputs),
where --to, the extension of -o FILE or --thumbnail fixes the output's format
and else each input's content decides; with -r and without --to, a folder
whose files would go both ways. An input whose output exists is skipped with
-n; a file beneath a folder that is no picture is ignored.

Examples:
  bitloom icon.bmp                   writes icon.xpm beside it
  bitloom -o small.xpm --area 180x180 photo.bmp
  bitloom -o photo.png photo.bmp     a PNG file, as its name says
  bitloom -d xpm/ icons/*.bmp        one XPM file in xpm/ for each BMP file
  bitloom -r --to xpm -d xpm/ icons/ the tree of icons/ again in xpm/
  bitloom -n -d xpm/ icons/*.bmp     again, skipping what is done
  bitloom - -o - < a.bmp > a.xpm     from standard input to standard output
  bitloom --to png theme/*.xpm       PNG files; "None" pixels transparent
  bitloom --thumbnail 256 in.xpm out.png   a thumbnail, 256 pixels at most
  bitloom --to bmp --force *.bmp     rewrites every BMP file as 24-bit
  bitloom --none '#c0c0c0' --colour accent=#3366ff theme/*.xpm
  bitloom --alpha icon.xpm           a 32-bit icon.bmp, "None" transparent
  bitloom --as-window photo.bmp      photo.xpm as the window's Save XPM has it
  bitloom favicon.ico                favicon.xpm of its largest entry
  bitloom --each -d xpm/ app.ico     xpm/app-16x16.xpm, xpm/app-32x32.xpm, ...
  bitloom --sizes 16,32,48,256 -o app.ico app.png   one icon of four sizes
  bitloom --hotspot 3,2 -o arrow.cur arrow.xpm      a cursor clicking at 3,2

Exit status: 0 when every input was converted, 1 when any failed, 2 for a
usage error.)";

// Splits at the first "x" or "X" and reads both sides as whole numbers: "180x180" gives 180 and
// 180. "1x2x3" fails because the second part, "2x3", is not read to its end, and "x5" fails
// because its first part is empty.
std::optional<xpm::TExportArea> ParseArea(std::string_view Text)
{
    const std::size_t Cross = Text.find_first_of("xX");
    if (Cross == std::string_view::npos)
        return std::nullopt;
    auto Side = [](std::string_view Digits) -> std::optional<std::int16_t> {
        int Value = 0;
        const auto [End, Error]
            = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
        // from_chars stops quietly at the first character that is no digit, so "12a" would pass as
        // 12 without the comparison with End. An overflowing number comes back as an error, and a
        // negative one falls below 1. The upper bound also keeps the value within what the
        // narrowing to 16 bits below can hold.
        if (Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size()
            || Value < 1 || Value > platform::kMaxBitmapSide)
            return std::nullopt;
        return static_cast<std::int16_t>(Value);
    };
    const auto Width = Side(Text.substr(0, Cross));
    const auto Height = Side(Text.substr(Cross + 1));
    if (!Width || !Height)
        return std::nullopt;
    return xpm::TExportArea { *Width, *Height };
}

// The highest count that -j accepts: 4096 passes and 4097 is a usage error. The default taken from
// AvailableCores is not measured against it.
constexpr unsigned kMaxJobs = 4096;

// A file manager runs "bitloom --thumbnail SIZE INPUT OUTPUT" with the names as they are, so a
// name that begins with "-" is still a name there.
std::vector<std::string> ThumbnailArguments(int Argc, const char* const* Argv)
{
    // The program's name and four arguments make five. With another count, or with --thumbnail in
    // another place, the empty result sends the command line through the ordinary parse, where a
    // name beginning with "-" reads as an option.
    if (Argc != 5 || std::string_view(Argv[1]) != "--thumbnail")
        return {};
    // CLI11 expects the arguments of a vector in reverse order, last one first. Read from the back
    // this is --thumbnail SIZE -- INPUT OUTPUT, and the "--" makes the parser take both names as
    // positionals whatever they begin with.
    return { Argv[4], Argv[3], "--", Argv[2], "--thumbnail" };
}

// A usage error as the program reports it; the arguments it quotes are passed through
// ShownName by the caller.
TParsedOptions UsageError(const std::string& Message)
{
    TParsedOptions Result;
    Result.ExitCode = kExitUsage;
    Result.Err = UsageErrorText(Message);
    return Result;
}

// The first argument that looks like an option the parser does not know, as a usage error.
std::optional<TParsedOptions> UnknownOption(const CLI::App& App)
{
    // A lone "-" is the name of a standard stream and "--" only ends the options, so neither
    // counts as unknown.
    for (const std::string& Extra : App.remaining())
        if (Extra.size() > 1 && Extra[0] == '-' && Extra != "--")
            return UsageError("unrecognised option '" + ShownName(Extra) + "'");
    return std::nullopt;
}

// What the inputs and outputs ask that cannot be done: the standard streams can be named once.
std::optional<std::string> StreamError(const TOptions& Options)
{
    // The count covers repeats anywhere in the list: "- a.bmp -" gives 2 and is refused, since the
    // first reading would use the stream up.
    const auto Stdin = std::count(Options.Inputs.begin(), Options.Inputs.end(), kStandardStream);
    if (Stdin > 1)
        return "standard input (-) can be read only once";
    if (Options.Output == kStandardStream && Options.Inputs.size() > 1)
        return "-o - writes the one input to standard output; use -d DIR for several";
    return std::nullopt;
}

// The texts of the options that are read after the parser is done, as given.
struct TGivenTexts {
    // An empty text stands for an option that was not given, and the steps test for just that.
    // Name is the exception, because an empty name is a value of its own; NameOption's count tells
    // the two cases apart.
    std::string To, Area, None, Unknown, Jobs, Thumbnail, Name, Size, Sizes, Hotspot;
    std::vector<std::string> Colors;
    std::vector<std::string> Symbols;
    // Set by the parser; tells whether --name was given, also as "".
    const CLI::Option* NameOption = nullptr;
};

// Declares every option of the program to App: flags and lists straight into Options, the
// texts that need reading into Given.
void DeclareOptions(CLI::App& App, TOptions& Options, TGivenTexts& Given)
{
    App.footer(std::string(kFooter));
    App.set_help_flag("-h,--help", "Print this help and exit");
    App.set_version_flag(
        "--version", "bitloom " + std::string(bitloom::Version()), "Print the version and exit");
    // Being required, INPUT leaves at least one entry in Options.Inputs whenever the parse
    // succeeds.
    App.add_option("INPUT", Options.Inputs,
           "The files (with -r, folders too) to convert; - reads standard input")
        ->required()
        ->type_name("");
    App.add_option("-o,--output", Options.Output, "Write the one INPUT to FILE")->type_name("FILE");
    App.add_option(
           "-d,--directory", Options.Directory, "Write the outputs into DIR (made if missing)")
        ->type_name("DIR");
    App.add_option("--to", Given.To, "Write this format, whatever the input (bmp: 24-bit)")
        ->type_name("bmp|png|xpm|ico|cur");
    App.add_option("--area", Given.Area, "Write only the top-left WxH pixels into XPM files")
        ->type_name("WxH");
    App.add_flag("-r,--recursive", Options.Recursive,
        "Convert the BMP, PNG and XPM files beneath folders (links to folders are not followed)");
    App.add_flag("-f,--force", Options.Force, "Replace outputs that exist");
    App.add_flag("-n,--skip-existing", Options.SkipExisting, "Skip inputs whose output exists");
    App.add_flag("--keep-bytes", Options.KeepBytes, "BMP to BMP: keep the bytes as they are");
    App.add_option("--none", Given.None, "The colour of \"None\" in XPM files (white)")
        ->type_name("COLOUR");
    App.add_flag("--alpha", Options.Alpha, "Keep \"None\" transparent in BMP files (32-bit)");
    App.add_flag(
        "--as-window", Options.AsWindow, "Write XPM files byte for byte as the window's Save XPM");
    App.add_option(
           "--colour,--color", Given.Colors, "Let the XPM colour name NAME stand for COLOUR")
        ->type_name("NAME=COLOUR");
    App.add_option("--symbol", Given.Symbols,
           "Give the XPM symbolic colour name NAME (s NAME) the colour COLOUR or None")
        ->type_name("NAME=COLOUR");
    App.add_option("--unknown", Given.Unknown, "The colour of unknown names (else the input fails)")
        ->type_name("COLOUR");
    App.add_option("-j,--jobs", Given.Jobs, "Convert N files at a time (the number of cores)")
        ->type_name("N");
    // The pointer belongs to App. TakeName and TakeScopes ask it for its count after the parse, so
    // App has to live until the last step is done.
    Given.NameOption = App.add_option("--name", Given.Name,
                              "The name XPM outputs declare (from the output file's name)")
                           ->type_name("NAME");
    App.add_option("--size", Given.Size, "ICO/CUR input: the entry nearest N pixels (the largest)")
        ->type_name("N");
    App.add_flag("--each", Options.EachEntry,
        "ICO/CUR input: every entry, into NAME-WxH.EXT (NAME-WxH-32bit.EXT if sizes repeat)");
    App.add_option("--sizes", Given.Sizes, "ICO/CUR output: these sizes (the picture's own)")
        ->type_name("N,N,...");
    App.add_flag("--enlarge", Options.Enlarge, "ICO/CUR output: make sizes beyond the picture too");
    App.add_option("--hotspot", Given.Hotspot, "CUR output: the hotspot (the input's, else 0,0)")
        ->type_name("X,Y");
    App.add_flag("-q,--quiet", Options.Quiet, "Print errors only: no progress, no summary");
    App.add_flag("-v,--verbose", Options.Verbose, "Print IN -> OUT for each conversion");
    App.add_flag("--dry-run", Options.DryRun, "Print what would be written; write nothing");
    // Unknown options are named here, not in the parser's words.
    App.allow_extras();
    App.add_option(
           "--thumbnail", Given.Thumbnail, "INPUT OUTPUT: thumbnail as PNG, SIZE pixels at most")
        ->type_name("SIZE");
    App.get_formatter()->column_width(26);
    // CLI11 marks required options with this word in the help; the empty label drops it.
    App.get_formatter()->label("REQUIRED", "");
}

// Runs the parser over the command line; the result when it ends the program already (help,
// version, a usage error), else nothing.
std::optional<TParsedOptions> RunParser(CLI::App& App, int Argc, const char* const* Argv)
{
    // CallForHelp and CallForVersion both derive from CLI::ParseError, so their handlers must come
    // first. Otherwise --help would end as a usage error.
    try {
        if (std::vector<std::string> Literal = ThumbnailArguments(Argc, Argv); !Literal.empty())
            App.parse(std::move(Literal));
        else
            App.parse(Argc, Argv);
    } catch (const CLI::CallForHelp&) {
        // Options stays unset here, which is how the caller knows to print the texts and leave
        // with ExitCode.
        TParsedOptions Result;
        Result.Out = App.help();
        return Result;
    } catch (const CLI::CallForVersion&) {
        TParsedOptions Result;
        Result.Out = "bitloom " + std::string(bitloom::Version()) + "\n";
        return Result;
    } catch (const CLI::ParseError& Error) {
        // An unknown option explains a missing input better than the missing input does.
        if (const auto Unknown = UnknownOption(App))
            return *Unknown;
        // The parser's message can quote arguments, so the whole of it goes through ShownName.
        return UsageError(ShownName(Error.what()));
    }
    // Since extras are allowed, a parse with an unknown option can succeed. This check is what
    // refuses it in that case.
    return UnknownOption(App);
}

// A usage error's message, or nothing when the step found none.
using TStepError = std::optional<std::string>;

// What the inputs and outputs ask together that cannot be done.
TStepError CheckInputsAndOutputs(const TGivenTexts&, TOptions& Options)
{
    // The first parameter is unnamed because nothing here reads it. It has to stay, as
    // ParseOptions calls the steps through one common function type.
    if (!Options.Output.empty() && !Options.Directory.empty())
        return "-o and -d exclude each other";
    // Asked before the general rule on -o, so that "-o - a.bmp b.bmp" is told about standard
    // output and not given the broader message below.
    if (const auto Error = StreamError(Options))
        return Error;
    if (!Options.Output.empty() && Options.Inputs.size() > 1)
        return "-o names the output of one input; use -d DIR for several";
    if (!Options.Output.empty() && Options.Recursive)
        return "-o and -r exclude each other; -d DIR keeps the tree";
    if (Options.Force && Options.SkipExisting)
        return "--force and --skip-existing exclude each other";
    return std::nullopt;
}

// "bitloom IN OUT", as other converters are called: a second name that does not exist and is
// named as an output is meant as one. Two names that exist are two inputs.
TStepError CheckOutputNamedAsInput(const TGivenTexts& Given, TOptions& Options)
{
    if (Options.Inputs.size() != 2 || !Options.Output.empty() || !Options.Directory.empty()
        || Options.Recursive || !Given.Thumbnail.empty())
        return std::nullopt;
    const std::string& Input = Options.Inputs[0];
    const std::string& Output = Options.Inputs[1];
    // ENOENT and ENOTDIR both mean that nothing bears this name. Another errno, such as EACCES,
    // leaves that open, so the two names then pass as two inputs. With a.bmp present and b.png
    // absent, "bitloom a.bmp b.png" ends with the advice to run "bitloom -o b.png a.bmp". If the
    // first name is absent as well, no such advice is given and both go on as inputs.
    const int Missing = platform::LookForName(Output);
    if (!formats::FormatOfExtension(Output) || (Missing != ENOENT && Missing != ENOTDIR)
        || (!IsStandardStream(Input) && !platform::NameExists(Input)))
        return std::nullopt;
    return messages::Format(messages::kOutputNotNamedFormat,
        { ShownName(Output), ShownName(Output), ShownName(Input) });
}

// Copies the name only when --name was given, even as "", so that Options.Name can tell an empty
// name from none.
TStepError TakeName(const TGivenTexts& Given, TOptions& Options)
{
    if (Given.NameOption->count() > 0)
        Options.Name = Given.Name;
    return std::nullopt;
}

// Stores the format named by --to and holds it against the extension of -o. This runs before
// TakeThumbnail puts a name of its own into Options.Output, so the name compared here is the one
// given with -o.
TStepError TakeFormat(const TGivenTexts& Given, TOptions& Options)
{
    if (Given.To.empty())
        return std::nullopt;
    Options.To = formats::FormatNamed(Given.To);
    if (!Options.To)
        return "--to: '" + ShownName(Given.To) + "' is not bmp, png, xpm, ico or cur";
    // A file named by -o is written in the format its extension names; --to may only agree
    // with it.
    const auto Named = formats::FormatOfExtension(Options.Output);
    // "--to xpm -o a.png" is refused, while "-o -" and a name whose extension names no format
    // agree with any --to. In the message the format loses the dot of its extension, so it reads
    // "--to xpm" against ".png".
    if (!IsStandardStream(Options.Output) && Named && *Named != *Options.To)
        return messages::Format(messages::kToDisagreesWithExtensionFormat,
            { formats::ExtensionOf(*Options.To).substr(1), formats::ExtensionOf(*Named) });
    return std::nullopt;
}

// --thumbnail SIZE INPUT OUTPUT: the last input is the output.
TStepError TakeThumbnail(const TGivenTexts& Given, TOptions& Options)
{
    if (Given.Thumbnail.empty())
        return std::nullopt;
    const std::string& Text = Given.Thumbnail;
    int Size = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Size);
    // The whole text must be the number: "256px" stops at the "p" and is refused, as are 0 and a
    // value too large for int.
    if (Error != std::errc() || End != Text.data() + Text.size() || Size < 1
        || Size > platform::kMaxBitmapSide)
        return "--thumbnail: '" + ShownName(Text) + "' is not a number from 1 to "
            + std::to_string(platform::kMaxBitmapSide);
    // Both names were parsed as inputs, so there must be exactly two before the second is taken
    // away as the output.
    if (Options.Inputs.size() != 2)
        return "--thumbnail SIZE takes an INPUT and an OUTPUT file";
    if (!Options.Output.empty() || !Options.Directory.empty() || !Given.To.empty()
        || !Given.Area.empty() || Options.KeepBytes || Options.Alpha || Options.AsWindow)
        return "--thumbnail writes a PNG file of the whole picture: no -o, -d, "
               "--to, --area, --keep-bytes, --alpha or --as-window";
    // From here on the run looks like one input with -o. The name must be copied to Output before
    // pop_back destroys it.
    Options.Thumbnail = Size;
    Options.Output = Options.Inputs.back();
    Options.Inputs.pop_back();
    return std::nullopt;
}

// Without -j this leaves the number of cores that ParseOptions set beforehand. Reading into an
// unsigned value makes from_chars refuse a minus sign, so "-1" is an error and does not wrap to a
// huge count.
TStepError TakeJobs(const TGivenTexts& Given, TOptions& Options)
{
    if (Given.Jobs.empty())
        return std::nullopt;
    const std::string& Text = Given.Jobs;
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size() || Value < 1 || Value > kMaxJobs)
        return "-j: '" + ShownName(Text) + "' is not a number from 1 to "
            + std::to_string(kMaxJobs);
    Options.Jobs = Value;
    return std::nullopt;
}

// The two exclusions come before the early return because they concern --alpha and --as-window,
// which can be given without any --area.
TStepError TakeArea(const TGivenTexts& Given, TOptions& Options)
{
    if (Options.Alpha && !Given.None.empty())
        return "--alpha keeps \"None\" transparent, so it takes no --none colour";
    if (Options.AsWindow && !Given.Area.empty())
        return "--as-window writes the window's 180x180 area; it takes no --area";
    if (Given.Area.empty())
        return std::nullopt;
    const auto Parsed = ParseArea(Given.Area);
    if (!Parsed)
        return "--area: '" + ShownName(Given.Area) + "' is not WxH with sides from 1 to "
            + std::to_string(platform::kMaxBitmapSide);
    Options.Area = *Parsed;
    return std::nullopt;
}

// A whole number from Low to High, all of Text.
std::optional<int> ParseNumber(std::string_view Text, int Low, int High)
{
    // Stricter than the usual conversions: from_chars skips no spaces and takes no plus sign, so "
    // 16" and "+16" are refused, as are "16x" and the empty text.
    int Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < Low
        || Value > High)
        return std::nullopt;
    return Value;
}

// The largest side a size of an icon's directory names.
constexpr int kMaxIconSize = 256;

// Reads --size, --sizes and --hotspot and settles what --each excludes. TakeScopes tests the
// values stored here, so it has to run later.
TStepError TakeIconOptions(const TGivenTexts& Given, TOptions& Options)
{
    if (!Given.Size.empty()) {
        Options.EntrySize = ParseNumber(Given.Size, 1, platform::kMaxBitmapSide);
        if (!Options.EntrySize)
            return "--size: '" + ShownName(Given.Size) + "' is not a number from 1 to "
                + std::to_string(platform::kMaxBitmapSide);
    }
    // Looks at the parsed EntrySize, which is why --size is read first. An -o that names a file is
    // not refused here; only the one stream is, since it cannot hold several files.
    if (Options.EachEntry && (Options.EntrySize || IsStandardStream(Options.Output)))
        return "--each writes every entry into a file of its own: no --size, no -o -";
    // Takes one number per round up to the next comma: "16,32,48" stores 16, 32 and 48 in the
    // order given, and repeats are kept. An empty piece fails in ParseNumber, so "16,,32" and
    // "16," are both refused.
    if (!Given.Sizes.empty()) {
        std::string_view Rest = Given.Sizes;
        while (true) {
            const std::size_t Comma = Rest.find(',');
            // Without a further comma, Comma is npos and substr takes all that is left; the same
            // value ends the loop once that last number is stored.
            const auto Size = ParseNumber(Rest.substr(0, Comma), 1, kMaxIconSize);
            if (!Size)
                return "--sizes: '" + ShownName(Given.Sizes)
                    + "' is not a list of numbers from 1 to " + std::to_string(kMaxIconSize)
                    + ", such as 16,32,48,256";
            Options.IconSizes.push_back(*Size);
            if (Comma == std::string_view::npos)
                break;
            Rest.remove_prefix(Comma + 1);
        }
    }
    if (!Given.Hotspot.empty()) {
        const std::size_t Comma = Given.Hotspot.find(',');
        // Hotspots count from 0, so the highest coordinate is one less than the largest side.
        const auto X = ParseNumber(
            std::string_view(Given.Hotspot).substr(0, Comma), 0, platform::kMaxBitmapSide - 1);
        // The test for npos matters: npos + 1 wraps to 0, so a lone "3" would be read a second
        // time as Y and pass as 3,3. "3,2,1" fails because "2,1" is not one number.
        const auto Y = Comma == std::string::npos
            ? std::nullopt
            : ParseNumber(
                std::string_view(Given.Hotspot).substr(Comma + 1), 0, platform::kMaxBitmapSide - 1);
        if (!X || !Y)
            return "--hotspot: '" + ShownName(Given.Hotspot) + "' is not X,Y";
        Options.Hotspot = formats::THotspot { *X, *Y };
    }
    return std::nullopt;
}

// Reads the colour Text of Option into Color.
TStepError TakeColor(const std::string& Option, const std::string& Text, platform::TColor& Color)
{
    // Option serves only the message. Color is left as it was when Text cannot be read.
    const auto Value = ParseColorArgument(Text);
    if (!Value)
        return messages::Format(messages::kNotAColorFormat, { Option, ShownName(Text) });
    Color = *Value;
    return std::nullopt;
}

// Reads --none first, because a symbol set to None below takes its colour from Options.None.
TStepError TakeColors(const TGivenTexts& Given, TOptions& Options)
{
    if (!Given.None.empty())
        if (auto Error = TakeColor("--none", Given.None, Options.None))
            return Error;
    // emplace makes the optional hold a colour that TakeColor can write into. If the reading
    // fails, the value left there does not matter, as ParseOptions then drops Options altogether.
    if (!Given.Unknown.empty())
        if (auto Error = TakeColor("--unknown", Given.Unknown, Options.Unknown.emplace()))
            return Error;
    for (const std::string& Text : Given.Colors) {
        // The first "=" parts name and colour: "accent=#3366ff" gives the name "accent" and the
        // colour "#3366ff". A name of which nothing remains after normalising is refused, but the
        // name is stored as it was typed.
        const std::size_t Equals = Text.find('=');
        if (Equals == std::string::npos || xpm::NormalizeColorName(Text.substr(0, Equals)).empty())
            return "--colour: '" + ShownName(Text) + "' is not NAME=COLOUR";
        platform::TColor Color;
        if (auto Error = TakeColor("--colour", Text.substr(Equals + 1), Color))
            return Error;
        Options.Colors.emplace_back(Text.substr(0, Equals), Color);
    }
    for (const std::string& Text : Given.Symbols) {
        const std::size_t Equals = Text.find('=');
        if (Equals == std::string::npos || Equals == 0)
            return "--symbol: '" + ShownName(Text) + "' is not NAME=COLOUR";
        TSymbolColor Symbol { Text.substr(0, Equals) };
        const std::string Color = Text.substr(Equals + 1);
        // None is recognised in its normalised form and before TakeColor, which reads colours
        // only. With --none '#c0c0c0', "--symbol bg=None" yields a symbol marked transparent that
        // also carries #c0c0c0.
        Symbol.Transparent = xpm::NormalizeColorName(Color) == "none";
        if (Symbol.Transparent)
            Symbol.Color = Options.None;
        else if (auto Error = TakeColor("--symbol", Color, Symbol.Color))
            return Error;
        Options.Symbols.push_back(std::move(Symbol));
    }
    return std::nullopt;
}

// The options given that only some conversions take; those that the output's fixed format
// rules out are a usage error now, the others are checked against the inputs before the run.
TStepError TakeScopes(const TGivenTexts& Given, TOptions& Options)
{
    using enum TFormat;
    // An empty list places no limit on that side, so { Any, { Xpm } } means any input written as
    // XPM.
    const std::vector<TFormat> Any;
    const std::vector<TFormat> Icons { Ico, Cur };
    const struct {
        bool IsGiven;
        TOptionScope Scope;
    } Scopes[] = {
        { !Given.Area.empty(), { "--area", "XPM outputs", Any, { Xpm } } },
        { Options.AsWindow, { "--as-window", "XPM outputs", Any, { Xpm } } },
        { Given.NameOption->count() > 0, { "--name", "XPM outputs", Any, { Xpm } } },
        { Options.Alpha, { "--alpha", "BMP outputs", Any, { Bmp } } },
        { !Given.None.empty(), { "--none", "XPM inputs written as BMP", { Xpm }, { Bmp } } },
        { Options.KeepBytes, { "--keep-bytes", "BMP inputs written as BMP", { Bmp }, { Bmp } } },
        { !Given.Colors.empty(), { "--colour", "XPM inputs", { Xpm }, Any } },
        { !Given.Unknown.empty(), { "--unknown", "XPM inputs", { Xpm }, Any } },
        { Options.EntrySize.has_value(), { "--size", "ICO and CUR inputs", Icons, Any } },
        { Options.EachEntry, { "--each", "ICO and CUR inputs", Icons, Any } },
        { !Options.IconSizes.empty(), { "--sizes", "ICO and CUR outputs", Any, Icons } },
        { Options.Enlarge, { "--enlarge", "ICO and CUR outputs", Any, Icons } },
        { Options.Hotspot.has_value(), { "--hotspot", "CUR outputs", Any, { Cur } } },
    };
    // Depends on To, Thumbnail and Output being final, which is why this step comes last. It is
    // empty when each input's content decides the format.
    const std::optional<TFormat> Fixed = FixedOutputFormat(Options);
    for (const auto& [IsGiven, Scope] : Scopes) {
        if (!IsGiven)
            continue;
        // "--area 10x10 -o a.png a.bmp" fixes PNG, which is not among the outputs of --area, so
        // the run ends here with a message naming PNG.
        if (Fixed && !Scope.Out.empty()
            && std::find(Scope.Out.begin(), Scope.Out.end(), *Fixed) == Scope.Out.end())
            return messages::Format(messages::kOptionDoesNotApplyFormat,
                { Scope.Option, Scope.Scope, FormatName(*Fixed) });
        // Every conversion takes it then.
        if (Fixed && Scope.In.empty())
            continue;
        // What remains depends on the inputs. With --to bmp, --none passes the output test but
        // still needs an XPM input, so it is kept; --alpha has no condition on the input and was
        // dropped above. With no fixed format, each option given is kept.
        Options.Scoped.push_back(Scope);
    }
    return std::nullopt;
}

}

// Text without a leading "#", the empty one included, is looked up as an X11 name. With "#",
// exactly 3 or 6 hexadecimal digits in either case are taken, such as "#36f" or "#3366ff"; "#"
// alone or "#12345" gives nothing.
std::optional<platform::TColor> ParseColorArgument(std::string_view Text)
{
    if (Text.empty() || Text.front() != '#')
        return xpm::FindX11Color(Text);
    // Of the forms an XPM file may give, the command line takes the two common ones, checked;
    // their value is the reader's.
    const std::string_view Digits = Text.substr(1);
    const auto IsHexDigit = [](char C) {
        C = xpm::LowerCase(C);
        return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
    };
    if ((Digits.size() != 3 && Digits.size() != 6)
        || !std::all_of(Digits.begin(), Digits.end(), IsHexDigit))
        return std::nullopt;
    // HexColor gets the digits without the "#", their number and kind already checked.
    return xpm::HexColor(Digits);
}

std::string UsageErrorText(std::string_view Message)
{
    return "bitloom: " + std::string(Message) + "\nTry 'bitloom --help' for more information.\n";
}

std::string_view FormatName(TFormat Format)
{
    // The switch has no default, so a compiler that warns of unhandled enumerators points here
    // when TFormat grows. The empty text below is for a value outside the enumerators.
    switch (Format) {
    case TFormat::Bmp:
        return "BMP";
    case TFormat::Png:
        return "PNG";
    case TFormat::Xpm:
        return "XPM";
    case TFormat::Ico:
        return "ICO";
    case TFormat::Cur:
        return "CUR";
    }
    return {};
}

// Gives the one format that every output of the run will have, or nothing where each input's
// content decides. --to comes first; TakeFormat has already refused an -o extension that
// contradicts it. A thumbnail is PNG whatever its output is called, so that test must precede the
// one on the extension.
std::optional<TFormat> FixedOutputFormat(const TOptions& Options)
{
    if (Options.To)
        return Options.To;
    if (Options.Thumbnail)
        return TFormat::Png;
    // "-" names a stream and so has no extension to go by.
    if (IsStandardStream(Options.Output))
        return std::nullopt;
    return formats::FormatOfExtension(Options.Output);
}

// Counts the cores this process may run on, not those of the machine: bound to 2 of 16 cores, it
// gives 2.
unsigned AvailableCores()
{
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) == 0)
        if (const int Count = CPU_COUNT(&Set); Count > 0)
            return static_cast<unsigned>(Count);
    // Reached when the affinity call fails, as it does if the kernel's mask is larger than
    // cpu_set_t. hardware_concurrency may return 0 for "unknown", hence the floor of 1, without
    // which there could be no job at all.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Options and Given are declared before App because App's options refer to them; being destroyed
// in reverse order, App goes first. A result has Options set only when the run should go on.
TParsedOptions ParseOptions(int Argc, const char* const* Argv)
{
    TOptions Options;
    // Set before the parse as the default, which TakeJobs overwrites when -j is given.
    Options.Jobs = AvailableCores();
    TGivenTexts Given;
    CLI::App App { std::string(kDescription), "bitloom" };
    DeclareOptions(App, Options, Given);
    // Help, the version and parser errors leave here, before any step runs, so "--help" is not
    // held up by a contradiction among other options.
    if (std::optional<TParsedOptions> Ended = RunParser(App, Argc, Argv))
        return std::move(*Ended);
    // In this order, so that of several mistakes the same one is told first.
    for (const auto Step :
        { &TakeName, &CheckInputsAndOutputs, &CheckOutputNamedAsInput, &TakeFormat, &TakeThumbnail,
            &TakeJobs, &TakeArea, &TakeColors, &TakeIconOptions, &TakeScopes })
        if (const TStepError Error = Step(Given, Options))
            return UsageError(*Error);
    // Every step has passed, so only now are the options handed over; Out and Err stay empty.
    TParsedOptions Result;
    Result.Options = std::move(Options);
    return Result;
}

}
