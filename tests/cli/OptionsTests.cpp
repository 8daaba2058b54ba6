/*
 * Feeds argument lists to the command line parser and checks the options, exit code and text that
 * come back, without starting the program. The parser tests go through one helper, which puts the
 * program name in front as a shell would. A parse ends either with filled options or with none,
 * and then the exit code and the text for standard output or standard error say why. The remaining
 * tests call the output naming, colour reading and progress line functions directly with tables of
 * inputs and expected results.
 */
#include "cli/Batch.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "version/Version.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Args is a copy, so the program name can be put into it without touching the caller's list. The
// pointers in Argv borrow from its strings and are good only until this function returns.
cli::TParsedOptions Parse(std::vector<std::string> Args)
{
    // This has to come before the pointers are taken, as an insertion moves the strings. Index 0
    // is the program name, so an empty Args still gives a count of 1.
    Args.insert(Args.begin(), "bitloom");
    std::vector<const char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(Arg.c_str());
    // Argv has no closing null pointer, unlike the one main receives, so the count is the only end
    // the parser can go by.
    return cli::ParseOptions(static_cast<int>(Argv.size()), Argv.data());
}

TEST(OptionsTest, ReadsEveryOption)
{
    // The line mixes short and long forms, both spellings of the colour option and a capital in
    // "Xpm", with the input last.
    auto Parsed = Parse({ "-o", "out.xpm", "--to", "Xpm", "--area", "180x90", "-f", "--colour",
        "accent=navy", "--color", "b=#123", "--unknown", "plum", "-j", "3", "-q", "in.bmp" });
    // Stops the test here on failure, since the next line dereferences the optional; the parser's
    // message is printed as the reason.
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    const cli::TOptions& Options = *Parsed.Options;
    EXPECT_EQ(Options.Inputs, std::vector<std::string> { "in.bmp" });
    EXPECT_EQ(Options.Output, "out.xpm");
    EXPECT_EQ(Options.To, cli::TFormat::Xpm);
    EXPECT_EQ(Options.Area.Width, 180);
    EXPECT_EQ(Options.Area.Height, 90);
    EXPECT_TRUE(Options.Force && Options.Quiet);
    // The size is asserted first because the two lines below index into the list.
    ASSERT_EQ(Options.Colors.size(), 2u);
    // Repeated colour options add up in the order given, and a name such as navy is already
    // resolved to its RGB value.
    EXPECT_EQ(Options.Colors[0], std::make_pair(std::string("accent"), platform::RGB(0, 0, 128)));
    // A three-digit colour doubles each digit: #123 becomes 11, 22, 33 in hexadecimal.
    EXPECT_EQ(Options.Colors[1], std::make_pair(std::string("b"), platform::RGB(0x11, 0x22, 0x33)));
    EXPECT_EQ(Options.Unknown, platform::RGB(221, 160, 221));
    EXPECT_EQ(Options.Jobs, 3u);

    // The short forms of the switches are tried here and the long forms in the next call. A lone
    // "-" counts as an input, not as an option.
    Parsed = Parse({ "-r", "-n", "-v", "--dry-run", "--name", "icon", "-d", "out", "-", "dir" });
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    EXPECT_TRUE(Parsed.Options->Recursive && Parsed.Options->SkipExisting && Parsed.Options->Verbose
        && Parsed.Options->DryRun);
    EXPECT_EQ(Parsed.Options->Name, "icon");
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(Parsed.Options->Inputs, (std::vector<std::string> { "-", "dir" }));
    // After "--" everything is an input: the "-v" becomes a file name, while Verbose is set by the
    // long option before it.
    Parsed = Parse({ "--recursive", "--skip-existing", "--verbose", "--", "-v" });
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    EXPECT_TRUE(Parsed.Options->Recursive && Parsed.Options->SkipExisting && Parsed.Options->Verbose
        && !Parsed.Options->DryRun);
    // Name is an optional, so a name that was not given differs from an empty one.
    EXPECT_FALSE(Parsed.Options->Name);
    EXPECT_EQ(Parsed.Options->Inputs, std::vector<std::string> { "-v" });
    Parsed = Parse({ "--to", "bmp", "--keep-bytes", "--none", "#c0c0c0", "in.bmp" });
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    EXPECT_TRUE(Parsed.Options->KeepBytes);
    EXPECT_EQ(Parsed.Options->None, platform::RGB(0xC0, 0xC0, 0xC0));
    // As the value of -o, "-" is kept as plain text in Output; it is not mistaken for the next
    // option or for an input.
    Parsed = Parse({ "-o", "-", "a" });
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    EXPECT_EQ(Parsed.Options->Output, "-");
}

TEST(OptionsTest, DefaultsAreTheWholePictureWhiteNoneAndEveryCore)
{
    auto Parsed = Parse({ "a.bmp", "b.xpm" });
    ASSERT_TRUE(Parsed.Options) << Parsed.Err;
    EXPECT_EQ(Parsed.Options->Area.Width, xpm::kWholePicture.Width);
    EXPECT_EQ(Parsed.Options->Area.Height, xpm::kWholePicture.Height);
    EXPECT_EQ(Parsed.Options->None, platform::clWhite);
    // To and Unknown stay empty when not asked for, so later code can tell "not given" from any
    // real value.
    EXPECT_FALSE(Parsed.Options->To);
    EXPECT_FALSE(Parsed.Options->Unknown);
    EXPECT_FALSE(Parsed.Options->Force);
    EXPECT_FALSE(Parsed.Options->Alpha);
    EXPECT_FALSE(Parsed.Options->AsWindow);
    // Jobs is compared with the same function instead of a fixed number, so the test holds on any
    // machine.
    EXPECT_EQ(Parsed.Options->Jobs, cli::AvailableCores());
    EXPECT_TRUE(Parse({ "--alpha", "a.xpm" }).Options->Alpha);
    EXPECT_TRUE(Parse({ "--as-window", "a.xpm" }).Options->AsWindow);
}

TEST(OptionsTest, UsageErrorsExitWith2AndSayWhy)
{
    // FirstLine is the first line of the error text; the hint that follows it is the same for all
    // cases and is added in the loop.
    struct TCase {
        std::vector<std::string> Args;
        std::string FirstLine;
    };
    // Numbers are tried just outside their range, such as 32768 against a limit of 32767 and 0
    // against a minimum of 1. "0x10" is not hexadecimal here: it reads as width 0 and height 10,
    // and 0 is too small. In "-fZ" the f is a known switch, so only "-Z" is named. An option with
    // control bytes is quoted in the message, so that the terminal does not obey them.
    const std::vector<TCase> Cases = {
        { {}, "bitloom: INPUT is required" },
        { { "-o", "x", "a", "b" },
            "bitloom: -o names the output of one input; use -d DIR for several" },
        { { "-o", "x", "-d", "y", "a" }, "bitloom: -o and -d exclude each other" },
        { { "--to", "gif", "a" }, "bitloom: --to: 'gif' is not bmp, png, xpm, ico or cur" },
        { { "--thumbnail", "0", "a", "b" },
            "bitloom: --thumbnail: '0' is not a number from 1 to 32767" },
        { { "--thumbnail", "128px", "a", "b" },
            "bitloom: --thumbnail: '128px' is not a number from 1 to 32767" },
        { { "--thumbnail", "128", "a" },
            "bitloom: --thumbnail SIZE takes an INPUT and an OUTPUT file" },
        { { "--thumbnail", "128", "a", "b", "c" },
            "bitloom: --thumbnail SIZE takes an INPUT and an OUTPUT file" },
        { { "--thumbnail", "128", "--to", "bmp", "a", "b" },
            "bitloom: --thumbnail writes a PNG file of the whole picture: no -o, -d, --to, "
            "--area, --keep-bytes, --alpha or --as-window" },
        { { "--area", "180", "a" },
            "bitloom: --area: '180' is not WxH with sides from 1 to 32767" },
        { { "--area", "0x10", "a" },
            "bitloom: --area: '0x10' is not WxH with sides from 1 to 32767" },
        { { "--area", "10x32768", "a" },
            "bitloom: --area: '10x32768' is not WxH with sides from 1 to 32767" },
        { { "--none", "blank", "a" },
            "bitloom: --none: 'blank' is not a colour (#RGB, #RRGGBB or a colour name)" },
        { { "--unknown", "#12", "a" },
            "bitloom: --unknown: '#12' is not a colour (#RGB, #RRGGBB or a colour name)" },
        { { "--colour", "accent", "a" }, "bitloom: --colour: 'accent' is not NAME=COLOUR" },
        { { "--alpha", "--none", "#c0c0c0", "a" },
            "bitloom: --alpha keeps \"None\" transparent, so it takes no --none colour" },
        { { "--area", "9x9", "--as-window", "a" },
            "bitloom: --as-window writes the window's 180x180 area; it takes no --area" },
        { { "--colour", " =red", "a" }, "bitloom: --colour: ' =red' is not NAME=COLOUR" },
        { { "--colour", "a=reddish", "a" },
            "bitloom: --colour: 'reddish' is not a colour (#RGB, #RRGGBB or a colour name)" },
        { { "-j", "0", "a" }, "bitloom: -j: '0' is not a number from 1 to 4096" },
        { { "-j", "two", "a" }, "bitloom: -j: 'two' is not a number from 1 to 4096" },
        // An unknown option is named, with or without inputs, wherever it stands.
        { { "--frobnicate", "a" }, "bitloom: unrecognised option '--frobnicate'" },
        { { "--frobnicate" }, "bitloom: unrecognised option '--frobnicate'" },
        { { "a", "--frob=3" }, "bitloom: unrecognised option '--frob=3'" },
        { { "-x.bmp" }, "bitloom: unrecognised option '-x.bmp'" },
        { { "-fZ", "a" }, "bitloom: unrecognised option '-Z'" },
        { { "--\x1B]0;owned\a" }, "bitloom: unrecognised option ''--'$'\\033'']0;owned'$'\\a''" },
        { { "-", "a", "-" }, "bitloom: standard input (-) can be read only once" },
        { { "-o", "-", "a", "b" },
            "bitloom: -o - writes the one input to standard output; use -d DIR for several" },
        { { "-o", "x", "-r", "a" },
            "bitloom: -o and -r exclude each other; -d DIR keeps the tree" },
        { { "-f", "-n", "a" }, "bitloom: --force and --skip-existing exclude each other" },
    };
    for (const TCase& Case : Cases) {
        // The cases share one loop, so the trace tells which one failed.
        SCOPED_TRACE(Case.FirstLine);
        auto Parsed = Parse(Case.Args);
        EXPECT_FALSE(Parsed.Options);
        EXPECT_EQ(Parsed.ExitCode, 2);
        // A usage error leaves standard output empty, so a pipe behind the program receives
        // nothing.
        EXPECT_EQ(Parsed.Out, "");
        EXPECT_EQ(Parsed.Err, Case.FirstLine + "\nTry 'bitloom --help' for more information.\n");
    }
}

TEST(OptionsTest, ToPngAndTheThumbnailsInputAndOutput)
{
    // The format name is read without regard to case, and asking for PNG does not by itself turn
    // on thumbnail mode.
    auto ToPng = Parse({ "--to", "PNG", "a.xpm" });
    ASSERT_TRUE(ToPng.Options) << ToPng.Err;
    EXPECT_EQ(ToPng.Options->To, cli::TFormat::Png);
    EXPECT_FALSE(ToPng.Options->Thumbnail);

    // As a file manager runs it the three arguments are taken as they are, also a name that
    // looks like an option; elsewhere on the line the option reads as any other.
    for (const auto& Args : { std::vector<std::string> { "--thumbnail", "256", "-in.bmp", "--out" },
             std::vector<std::string> { "-q", "--thumbnail", "256", "--", "-in.bmp", "--out" } }) {
        // Both lines must give the same result. In the first, --thumbnail leads, so the dashed
        // names need no "--"; in the second, -q comes before it and "--" has to protect them.
        auto Parsed = Parse(Args);
        ASSERT_TRUE(Parsed.Options) << Parsed.Err;
        EXPECT_EQ(Parsed.Options->Thumbnail, 256);
        EXPECT_EQ(Parsed.Options->Inputs, std::vector<std::string> { "-in.bmp" });
        EXPECT_EQ(Parsed.Options->Output, "--out");
    }
}

TEST(OptionsTest, HelpAndVersionGoToStandardOutput)
{
    auto Help = Parse({ "--help" });
    // Options is empty although the exit code is 0, so a caller has to look at Options, not at the
    // code, to know whether there is work to do.
    EXPECT_FALSE(Help.Options);
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_NE(Help.Out.find("Usage: bitloom [OPTIONS] INPUT..."), std::string::npos) << Help.Out;
    for (const char* Option :
        { "--output", "--directory", "--to", "--area", "--force", "--keep-bytes", "--none",
            "--alpha", "--as-window", "--colour", "--unknown", "--jobs", "--quiet", "--thumbnail",
            "--version", "--recursive", "--skip-existing", "--verbose", "--dry-run", "--name" })
        EXPECT_NE(Help.Out.find(Option), std::string::npos) << Option;
    // The input "a" is ignored: asking for the version ends the parse with success.
    auto Version = Parse({ "--version", "a" });
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(Version.Out, "bitloom " + std::string(bitloom::Version()) + "\n");
}

TEST(OutputNameTest, ReplacesTheLastExtensionInTheInputsFolderOrTheGivenOne)
{
    // An empty Directory means the folder of the input; otherwise only the file name of the input
    // is kept and put under Directory.
    struct TCase {
        const char* Input;
        cli::TFormat To;
        const char* Directory;
        const char* Output;
    };
    using cli::TFormat;
    // Only the last extension is replaced, so "a.b.c.bmp" gives "a.b.c.xpm". The leading dot of
    // ".hidden" starts no extension, so the new one is appended. A Directory that ends in a slash
    // gets no second one. "same.bmp" to BMP yields its own name, so the function does not keep an
    // output apart from its input.
    const TCase Cases[] = {
        { "a.bmp", TFormat::Xpm, "", "a.xpm" },
        { "icons/a.XPM", TFormat::Bmp, "", "icons/a.bmp" },
        { "/abs/a.b.c.bmp", TFormat::Xpm, "", "/abs/a.b.c.xpm" },
        { "noext", TFormat::Bmp, "", "noext.bmp" },
        { ".hidden", TFormat::Xpm, "", ".hidden.xpm" },
        { "same.bmp", TFormat::Bmp, "", "same.bmp" },
        { "deep/in/a.bmp", TFormat::Xpm, "out", "out/a.xpm" },
        { "a.bmp", TFormat::Xpm, "/srv/out/", "/srv/out/a.xpm" },
        { "theme/a.xpm", TFormat::Png, "", "theme/a.png" },
        { "a.png", TFormat::Xpm, "", "a.xpm" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Input);
        EXPECT_EQ(cli::OutputName(Case.Input, Case.To, Case.Directory), Case.Output);
    }
}

TEST(OptionsTest, CommandLineColoursAreHexOrNames)
{
    struct TCase {
        const char* Text;
        // Empty stands for text that must be refused.
        std::optional<platform::TColor> Color;
    };
    // "#f80" doubles to ff, 88, 00, which is 255, 136, 0. Four or seven digits fit neither form,
    // and without the "#" the text is taken as a name, which "ff0000" is not.
    const TCase Cases[] = {
        { "#ff0000", platform::RGB(255, 0, 0) },
        { "#0A0b0C", platform::RGB(10, 11, 12) },
        { "#f80", platform::RGB(255, 136, 0) },
        { "#abc", platform::RGB(0xAA, 0xBB, 0xCC) },
        { "Sky Blue", platform::RGB(135, 206, 235) },
        { "#ff00", std::nullopt },
        { "#ff00001", std::nullopt },
        { "#gg0000", std::nullopt },
        { "#", std::nullopt },
        { "", std::nullopt },
        { "ff0000", std::nullopt },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(cli::ParseColorArgument(Case.Text), Case.Color);
    }
}

TEST(ProgressLineTest, FitsBarCountsRateAndFailuresIntoTheTerminal)
{
    struct TCase {
        std::size_t Done, Total, Failed;
        double Seconds;
        int Columns;
        const char* Line;
    };
    // The rate is Done divided by Seconds: 500 in 2.0 gives 250, and zero seconds give 0 instead
    // of a division by zero. With 50 columns, 49 may be used; the text takes 21 and the brackets
    // 2, which leaves 26 cells, and a quarter of them, rounded down, is 6 marks. In the first case
    // the bar stops at 40 cells although more would fit.
    const TCase Cases[] = {
        { 500, 2000, 0, 2.0, 80,
            "[##########..............................] 500/2000 files  250 files/s" },
        { 2000, 2000, 3, 0.5, 80,
            "[#####################################] 2000/2000 files  4000 files/s  3 failed" },
        { 1, 4, 0, 0, 50, "[######....................] 1/4 files  0 files/s" },
        // Too narrow for a bar: the counts alone, cut to the width.
        { 1, 4, 0, 1, 20, " 1/4 files  1 files" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Line);
        const std::string Line
            = cli::ProgressLine(Case.Done, Case.Total, Case.Failed, Case.Seconds, Case.Columns);
        EXPECT_EQ(Line, Case.Line);
        // The last column stays free, so that the terminal does not wrap.
        EXPECT_LT(Line.size(), std::size_t(Case.Columns));
    }
}

}
