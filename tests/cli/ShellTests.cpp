/*
 * Runs the real program on small pictures in the fixture's folder and checks its exit code, its
 * exact messages and the files or bytes it leaves. The tests build their inputs first, then run
 * the program, often several times over the same folder, so that later runs meet the outputs of
 * earlier ones. Expected pictures come from the same helpers that write the inputs, which allows
 * comparison byte for byte. Exit code 0 means that no input failed, 1 that some did, and 2 that
 * the command was refused as a whole.
 */
#include "formats/bmp/BmpSignature.h"
#include "tests/cli/CliFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace support;

namespace {

// A picture of two pixels, 2 wide and 1 high; the two colours differ, so a swapped order would
// show.
const TPixels kTwo = { kRed, kBlue };

TEST_F(CliTest, PipesCarryPicturesBothWays)
{
    const std::string Bmp = Bmp24(2, 1, kTwo);
    const std::string Xpm = ExportText(2, 1, kTwo, "x.xpm");
    Write("a.bmp", Bmp);
    // A real file called "-" for the "./-" run further down; in the cases a bare "-" means a
    // stream instead.
    Write("-", Bmp);
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        // Left empty, the program gets an empty standard input instead of a pipe.
        std::optional<std::string> Stdin;
        std::string Out;
    };
    const std::vector<TCase> Cases = {
        // Without a file name on either side the declaration is "image".
        { "BMP in, XPM out", { "-", "-o", "-" }, Bmp, ExportText(2, 1, kTwo, "image") },
        { "standard input writes standard output", { "-" }, Bmp, ExportText(2, 1, kTwo, "image") },
        // Binary bytes, NULs included, go through unchanged.
        { "XPM in, BMP out", { "-", "-o", "-" }, Xpm, Bmp },
        { "named after the input", { "-o", "-", "a.bmp" }, {}, ExportText(2, 1, kTwo, "a") },
        { "named as asked", { "--name", "9 lives", "-" }, Bmp, ExportText(2, 1, kTwo, "_9_lives") },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRunResult Result = Run(Case.Args, { Case.Stdin });
        EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Case.Out);
        // The summary goes to standard error, so that standard output carries nothing but the
        // picture.
        EXPECT_EQ(Result.Err, "bitloom: 1 converted, 0 failed\n");
    }
    // The list is unchanged after all the cases, so writing to a stream left no file behind.
    EXPECT_EQ(Files(), (std::vector<std::string> { "-", "a.bmp" })) << "no file named -";

    // Standard input into a file, which names the declaration; a file named "-" as ./-.
    TRunResult ToFile = Run({ "-o", "out.xpm", "-" }, { Bmp });
    EXPECT_EQ(ToFile.ExitCode, 0) << ToFile.Err;
    EXPECT_EQ(Read("out.xpm"), ExportText(2, 1, kTwo, "out.xpm"));
    // With a folder in front, "-" is an ordinary file name. The text offered on standard input is
    // no picture, so the run could not succeed if it were read.
    TRunResult Dash = Run({ "./-" }, { "not read" });
    EXPECT_EQ(Dash.ExitCode, 0) << Dash.Err;
    EXPECT_EQ(Read("-.xpm"), ExportText(2, 1, kTwo, "-.xpm"));

    TRunResult Garbage = Run({ "-" }, { "hello" });
    EXPECT_EQ(Garbage.ExitCode, 1);
    // Nothing may reach the pipe when the conversion fails, not even the start of a picture.
    EXPECT_EQ(Garbage.Out, "");
    EXPECT_EQ(Garbage.Err,
        "bitloom: -: Not a BMP, PNG, XPM, ICO or CUR file\nbitloom: 0 converted, 1 failed\n");
}

TEST_F(CliTest, RecursiveConvertsATreeIntoTheSameTreeUnderTheOutputFolder)
{
    // X * 40 + Y differs for every pixel, from 0 to 162, so mixed up rows or columns change the
    // output.
    const TPixels Pixels = MakePixels(5, 3, [](int X, int Y) { return std::uint32_t(X * 40 + Y); });
    Write("theme/a.bmp", Bmp24(5, 3, Pixels));
    Write("theme/sub/b.xpm", ExportText(5, 3, Pixels, "b"));
    // A BMP file under a foreign extension: in a tree, pictures are known by their content.
    Write("theme/sub/deeper/c.img", Bmp24(5, 3, Pixels));
    Write("theme/sub/notes.txt", "not a picture");
    // Larger than any picture may be; a file without data takes no room.
    Write("theme/sub/huge.bin", "");
    // One byte above the limit. Growing an empty file leaves a hole, so the test does not write
    // that much data.
    fs::resize_file(Folder / "theme/sub/huge.bin", platform::kMaxBmpFileBytes + 1);
    Write("elsewhere/x.bmp", Bmp24(5, 3, Pixels));
    // The target is relative to the folder that holds the link, so it leads from theme to
    // elsewhere.
    fs::create_directory_symlink("../elsewhere", Folder / "theme/link");

    // A folder without -r is a failed input, which gives 1, not a usage error, which would give 2.
    TRunResult Flat = Run({ "theme" });
    EXPECT_EQ(Flat.ExitCode, 1);
    EXPECT_EQ(Flat.Err,
        "bitloom: theme: is a folder (-r converts the files inside)\n"
        "bitloom: 0 converted, 1 failed\n");

    // Its BMP files would become XPM files and its XPM file a BMP file.
    TRunResult BothWays = Run({ "-r", "-d", "out", "theme/" });
    // Refused before any work starts, so not even the output folder is made.
    EXPECT_EQ(BothWays.ExitCode, 2);
    EXPECT_FALSE(fs::exists(Folder / "out"));

    // With --to all files go in one direction, and the XPM file is written again as XPM.
    TRunResult Tree = Run({ "-r", "-v", "--to", "xpm", "-d", "out", "theme/" });
    EXPECT_EQ(Tree.ExitCode, 0);
    // The tree below theme is repeated directly under out, without "theme" itself. Ignored files
    // are counted apart from failures and leave the exit code at 0.
    EXPECT_EQ(Tree.Err,
        "theme/a.bmp -> out/a.xpm\n"
        "theme/sub/b.xpm -> out/sub/b.xpm\n"
        "theme/sub/deeper/c.img -> out/sub/deeper/c.xpm\n"
        "theme/sub/huge.bin: not a picture file, ignored\n"
        "theme/sub/notes.txt: not a picture file, ignored\n"
        "bitloom: 3 converted, 0 failed, 2 ignored (not BMP, PNG or XPM)\n");
    EXPECT_EQ(Read("out/a.xpm"), ExportText(5, 3, Pixels, "a"));
    EXPECT_EQ(Read("out/sub/b.xpm"), ExportText(5, 3, Pixels, "b"));
    EXPECT_EQ(Read("out/sub/deeper/c.xpm"), ExportText(5, 3, Pixels, "c"));
    EXPECT_FALSE(fs::exists(Folder / "out/link")) << "a link to a folder is not followed";

    // An output folder inside the tree is not walked again on the next run.
    for (int Pass = 0; Pass < 2; ++Pass) {
        // The output folder lies inside the input tree. If the second pass walked into it, the
        // three new files would raise the count and a folder converted/converted would appear.
        TRunResult Inside = Run({ "-r", "-n", "--to", "xpm", "-d", "theme/converted", "theme" });
        EXPECT_EQ(Inside.ExitCode, 0);
        EXPECT_EQ(Inside.Err,
            Pass == 0 ? "bitloom: 3 converted, 0 failed, 2 ignored (not BMP, PNG or XPM)\n"
                      : "bitloom: 0 converted, 0 failed, 3 skipped, 2 ignored (not BMP, PNG "
                        "or XPM)\n");
    }
    EXPECT_TRUE(fs::exists(Folder / "theme/converted/sub/deeper/c.xpm"));
    EXPECT_FALSE(fs::exists(Folder / "theme/converted/converted"));
}

TEST_F(CliTest, ARunAgainFailsWithAHintOrSkipsWhatExists)
{
    std::vector<std::string> Args = { "-d", "out" };
    for (const char* Name : { "a", "b", "c" }) {
        Write(std::string(Name) + ".bmp", Bmp24(1, 1, { kRed }));
        Args.push_back(std::string(Name) + ".bmp");
    }
    ASSERT_EQ(Run(Args).ExitCode, 0);
    // Text that no conversion would produce, so any overwriting of this output can be seen.
    WriteFile(Folder / "out/b.xpm", "kept");

    // The same command again: each existing output fails on its own line, and the hint comes once,
    // after the summary.
    TRunResult Again = Run(Args);
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_EQ(Again.Err,
        "bitloom: out/a.xpm: File already exists\n"
        "bitloom: out/b.xpm: File already exists\n"
        "bitloom: out/c.xpm: File already exists\n"
        "bitloom: 0 converted, 3 failed\n"
        "bitloom: 3 outputs exist already: --force replaces them, --skip-existing skips "
        "them\n");

    // Leaves one input with work to do, so that skipped and converted files meet in one run.
    fs::remove(Folder / "out/c.xpm");
    Args.insert(Args.begin(), { "-n", "-v" });
    TRunResult Skipping = Run(Args);
    EXPECT_EQ(Skipping.ExitCode, 0);
    EXPECT_EQ(Skipping.Err,
        "a.bmp -> out/a.xpm (exists, skipped)\n"
        "b.bmp -> out/b.xpm (exists, skipped)\n"
        "c.bmp -> out/c.xpm\n"
        "bitloom: 1 converted, 0 failed, 2 skipped\n");
    EXPECT_EQ(Read("out/b.xpm"), "kept");

    // Outputs beside their inputs, that are inputs themselves on the next run, are skipped
    // rather than refused.
    Write("pair/p.bmp", Bmp24(1, 1, { kBlue }));
    ASSERT_EQ(Run({ "-r", "pair" }).ExitCode, 0);
    // The first run put p.xpm beside p.bmp, so the walk now finds two inputs, each of which has
    // the other as its output. Both exist, hence 2 skipped.
    TRunResult Beside = Run({ "-r", "-n", "pair" });
    EXPECT_EQ(Beside.ExitCode, 0);
    EXPECT_EQ(Beside.Err, "bitloom: 0 converted, 0 failed, 2 skipped\n");
}

TEST_F(CliTest, MessagesComeInTheOrderOfTheInputsWhateverTheJobs)
{
    // Failures end at once, conversions of larger pictures later: without an order kept,
    // the lines would follow the ends.
    std::vector<std::string> Args = { "-v", "--force", "-j", "8", "-d", "out" };
    // Grows in the order of the arguments, which is the order the messages must have.
    std::string Expected;
    for (int Index = 0; Index < 48; ++Index) {
        const std::string Name = "p" + std::to_string(Index) + ".bmp";
        Args.push_back(Name);
        // A third of the names is never written, a third holds a real picture and a third holds
        // text. Of 48 that makes 16 converted and 32 failed.
        switch (Index % 3) {
        case 0:
            Expected += "bitloom: " + Name + ": File not found\n";
            break;
        case 1:
            Write(Name, Bmp24(96, 96, MakePixels(96, 96, [Index](int X, int Y) {
                return std::uint32_t(X * Y * Index);
            })));
            Expected += Name + " -> out/p" + std::to_string(Index) + ".xpm\n";
            break;
        default:
            Write(Name, "not a picture");
            Expected += "bitloom: " + Name + ": Not a BMP, PNG, XPM, ICO or CUR file\n";
        }
    }
    Expected += "bitloom: 16 converted, 32 failed\n";
    // A wrong order depends on timing and may not show in a single run, hence the repeats; --force
    // lets them replace the outputs of the run before.
    for (int Run = 0; Run < 20; ++Run) {
        // The loop variable hides the fixture's method of the same name, so it is reached through
        // this.
        TRunResult Result = this->Run(Args);
        EXPECT_EQ(Result.ExitCode, 1);
        ASSERT_EQ(Result.Err, Expected) << "run " << Run;
    }
}

TEST_F(CliTest, NamesWithControlCharactersOrBrokenUtf8AreShownEscaped)
{
    // The line break would let the rest of the name pass for a message of the program, and the
    // escape sequence would set the title of the terminal.
    const std::string Forged = "evil\033]0;owned\a\nbitloom: forged.bmp";
    // FF cannot occur in UTF-8; it is shown in octal as 377, since 3 * 64 + 7 * 8 + 7 is 255.
    const std::string Broken = "bad\xFF.bmp";
    const std::string Good = "tab\tname.bmp";
    Write(Forged, "not a picture");
    Write(Broken, "not a picture");
    Write(Good, Bmp24(1, 1, { kRed }));
    // A message that quotes the file's content is shown safely too.
    Write("colour.xpm", Lines({ "/* XPM */", "\"1 1 1 1\",", "\"a c x\033[2J\",", "\"a\"};" }));
    // "plain name.bmp" is never written: it has to fail, and its space alone brings no quotes.
    TRunResult Result = Run({ "-v", Forged, Broken, Good, "plain name.bmp", "colour.xpm" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err,
        "bitloom: 'evil'$'\\033'']0;owned'$'\\a\\n''bitloom: forged.bmp': Not a BMP, PNG, XPM, "
        "ICO or CUR file\n"
        "bitloom: 'bad'$'\\377''.bmp': Not a BMP, PNG, XPM, ICO or CUR file\n"
        "'tab'$'\\t''name.bmp' -> 'tab'$'\\t''name.xpm'\n"
        "bitloom: plain name.bmp: File not found\n"
        "bitloom: colour.xpm: 'Unknown colour name \"x'$'\\033''[2J\" in line 3'\n"
        "bitloom: 1 converted, 4 failed\n");
    EXPECT_EQ(Result.Err.find('\033'), std::string::npos);
    // Escaping is for messages only; the file on the disk keeps the raw tab in its name.
    EXPECT_TRUE(fs::exists(Folder / "tab\tname.xpm"));
}

TEST_F(CliTest, TheDeclarationNameIsACIdentifier)
{
    const std::string Bmp = Bmp24(2, 1, kTwo);
    struct TCase {
        std::string Input;
        std::vector<std::string> Args;
        std::string Output;
        std::string Declaration;
    };
    // Characters that cannot stand in an identifier become underscores one for one: "[]={" gives
    // four, then comes the 0, then "};" gives two. A leading digit gets an underscore in front.
    // The name comes from the output, not the input, as the case with "-o .xpm" shows, unless
    // --name gives one.
    const std::vector<TCase> Cases = {
        { "my icon.bmp", {}, "my icon.xpm", "my_icon_xpm" },
        { "9lives.bmp", {}, "9lives.xpm", "_9lives_xpm" },
        { "in1.bmp", { "-o", ".xpm" }, ".xpm", "__xpm" },
        { "x[]={0};char*y.bmp", {}, "x[]={0};char*y.xpm", "x____0__char_y_xpm" },
        { "in2.bmp", { "--name", "x[]={0};char*y", "-o", "n.xpm" }, "n.xpm", "x____0__char_y_xpm" },
        // An identifier keeps its bytes.
        { "Icon_2.bmp", {}, "Icon_2.xpm", "Icon_2_xpm" },
        // On Linux only "/" separates folders; a backslash is part of the name.
        { "back\\slash.bmp", {}, "back\\slash.xpm", "back_slash_xpm" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Input);
        // No case passes --force, so each needs an output name that no case before it has used.
        Write(Case.Input, Bmp);
        std::vector<std::string> Args = Case.Args;
        Args.push_back(Case.Input);
        TRunResult Result = Run(Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        const std::string Text = Read(Case.Output);
        // Compares everything up to the first brace. A brace let through from the name would end
        // the text early and fail; without any brace, npos + 1 wraps to 0 and the text is empty,
        // which fails too.
        EXPECT_EQ(Text.substr(0, Text.find('{') + 1),
            "/* XPM */\nstatic char *" + Case.Declaration + "[]={");
    }
}

TEST_F(CliTest, EveryPictureConvertsUnderAnAddressSpaceLimit)
{
    // GTEST_SKIP leaves the test at once, so none of the pictures is written.
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory alone passes any such limit";
    constexpr int kCount = 1000;
    std::vector<std::string> Args = { "-q", "-j", "15", "--force", "-d", "out" };
    for (int Index = 0; Index < kCount; ++Index) {
        const std::string Name = "p" + std::to_string(Index) + ".bmp";
        // The value runs from 0 to 255 and is shifted into one of the three colour bytes by Index
        // % 3. For Index 4 at (1, 2) it is 7 + 6 + 4 = 17, shifted by 8.
        Write(Name, Bmp24(127, 127, MakePixels(127, 127, [Index](int X, int Y) {
            return std::uint32_t((X * 7 + Y * 3 + Index) & 0xFF) << (8 * (Index % 3));
        })));
        Args.push_back(Name);
    }
    // 512 MiB, as "ulimit -v 524288" gives.
    const TRunInput Limited { {}, rlim_t(512) * 1024 * 1024 };
    // Whether 15 jobs reach the limit together depends on timing, so the run is repeated.
    for (int Run = 0; Run < 3; ++Run) {
        TRunResult Result = this->Run(Args, Limited);
        ASSERT_EQ(Result.ExitCode, 0) << "run " << Run << ": " << Result.Err;
        // With -q a successful run prints nothing, so any text here is a complaint.
        EXPECT_EQ(Result.Err, "");
    }
    std::size_t Outputs = 0;
    for (const auto& Entry : fs::directory_iterator(Folder / "out"))
        Outputs += Entry.path().extension() == ".xpm";
    EXPECT_EQ(Outputs, std::size_t(kCount));
}

}
