#include "tests/cli/CliFixture.h"

#include <string>
#include <vector>

namespace {

using namespace support;

// The exit code and standard error that a command line must give.
struct TCommandLine {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
};

// Runs each command line in Folder and compares what it tells; a line that ends in failure
// writes nothing.
class CommandLinesTest : public CliTest {
protected:
    void Expect(const std::vector<TCommandLine>& Lines)
    {
        const std::vector<std::string> Before = Files();
        for (const TCommandLine& Line : Lines) {
            std::string Shown;
            for (const std::string& Arg : Line.Args)
                Shown.append(" ").append(Arg);
            SCOPED_TRACE("bitloom" + Shown);
            const TRunResult Result = Run(Line.Args);
            EXPECT_EQ(Result.ExitCode, Line.ExitCode);
            EXPECT_EQ(Result.Err, Line.Err);
            if (Line.ExitCode != 0) {
                EXPECT_EQ(Files(), Before);
            }
        }
    }
};

TEST_F(CommandLinesTest, AFaultHasOneWordingAndANameSaysWhatIsWrongWithIt)
{
    Write("in.bmp", Bmp24(1, 1, { kRed }));
    // A colour table that promises two colours and a file that ends after the first, and one
    // that promises three rows and ends after the first.
    Write("cut.xpm", Lines({ "/* XPM */", "\"1 1 2 1\",", "\"a c #FFFFFF\"," }));
    Write("rows.xpm", Lines({ "/* XPM */", "\"1 3 1 1\",", "\"a c #FFFFFF\",", "\"a\"," }));
    fs::create_directories(Folder / "folder.xpm");
    const std::string Long(255, 'n');
    Write(Long, Bmp24(1, 1, { kRed }));
    Expect({
        { { "cut.xpm" }, 1,
            "bitloom: cut.xpm: XPM data ends early\nbitloom: 0 converted, 1 failed\n" },
        { { "rows.xpm" }, 1,
            "bitloom: rows.xpm: XPM file ends before the end of pixel row 2\nbitloom: 0 "
            "converted, 1 failed\n" },
        { { "-o", "folder.xpm", "in.bmp" }, 1,
            "bitloom: folder.xpm: is a folder, not a file to write\n"
            "bitloom: 0 converted, 1 failed\n" },
        { { "--force", "-o", "folder.xpm", "in.bmp" }, 1,
            "bitloom: folder.xpm: is a folder, not a file to write\n"
            "bitloom: 0 converted, 1 failed\n" },
        { { "--thumbnail", "16", "in.bmp", "folder.xpm" }, 1,
            "bitloom: folder.xpm: is a folder, not a file to write\n" },
        // The input's name fits the file system; its output's, four bytes longer, does not.
        { { Long }, 1,
            "bitloom: " + Long
                + ".xpm: File name too long for the file system\n"
                  "bitloom: 0 converted, 1 failed\n" },
        { { Long + "n" }, 1,
            "bitloom: " + Long
                + "n: File name too long for the file system\n"
                  "bitloom: 0 converted, 1 failed\n" },
    });
}

// An XPM file of one red pixel.
std::string RedXpm()
{
    return Lines(
        { "/* XPM */", "static char *red[] = {", "\"1 1 1 1\",", "\"r c #FF0000\",", "\"r\"};" });
}

const std::string kHelp = "Try 'bitloom --help' for more information.\n";

TEST_F(CommandLinesTest, TwoNamesOfWhichTheSecondIsAMissingOutputAskForMinusO)
{
    Write("in.bmp", Bmp24(1, 1, { kRed }));
    // The names alone decide: the content is not read.
    Write("in.png", "a picture");
    Write("other.bmp", Bmp24(1, 1, { kBlue }));
    Expect({
        { { "in.png", "out.xpm" }, 2,
            "bitloom: out.xpm does not exist; to write it, name it with -o: "
            "bitloom -o out.xpm in.png\n"
                + kHelp },
        { { "--dry-run", "in.bmp", "OUT.Bmp" }, 2,
            "bitloom: OUT.Bmp does not exist; to write it, name it with -o: "
            "bitloom -o OUT.Bmp in.bmp\n"
                + kHelp },
        // Two names that exist are two inputs; so are names not named as outputs, and names
        // that go into a folder.
        { { "--dry-run", "in.bmp", "other.bmp" }, 0,
            "in.bmp -> in.xpm\nother.bmp -> other.xpm\nbitloom: dry run, nothing written: 2 to "
            "convert, 0 failed\n" },
        { { "--dry-run", "in.bmp", "notes.txt" }, 1,
            "in.bmp -> in.xpm\nbitloom: notes.txt: File not found\n"
            "bitloom: dry run, nothing written: 1 to convert, 1 failed\n" },
        { { "--dry-run", "-d", "out", "in.bmp", "out.xpm" }, 1,
            "in.bmp -> out/in.xpm\nbitloom: out.xpm: File not found\n"
            "bitloom: dry run, nothing written: 1 to convert, 1 failed\n" },
        { { "--dry-run", "missing.bmp", "out.xpm" }, 1,
            "bitloom: missing.bmp: File not found\nbitloom: out.xpm: File not found\n"
            "bitloom: dry run, nothing written: 0 to convert, 2 failed\n" },
    });
}

TEST_F(CommandLinesTest, AnOptionThatNoConversionOfTheRunTakesIsAUsageError)
{
    Write("in.bmp", Bmp24(1, 1, { kRed }));
    Write("icon.xpm", RedXpm());
    Expect({
        // The output's format is fixed by -o, --to or --thumbnail.
        { { "--keep-bytes", "-o", "a.xpm", "in.bmp" }, 2,
            "bitloom: --keep-bytes applies to BMP inputs written as BMP only, and this run writes "
            "XPM\n"
                + kHelp },
        { { "--area", "8x8", "-o", "a.bmp", "in.bmp" }, 2,
            "bitloom: --area applies to XPM outputs only, and this run writes BMP\n" + kHelp },
        { { "--as-window", "--to", "png", "in.bmp" }, 2,
            "bitloom: --as-window applies to XPM outputs only, and this run writes PNG\n" + kHelp },
        { { "--none", "red", "--to", "xpm", "icon.xpm" }, 2,
            "bitloom: --none applies to XPM inputs written as BMP only, and this run writes XPM\n"
                + kHelp },
        { { "--thumbnail", "16", "--name", "x", "in.bmp", "t.png" }, 2,
            "bitloom: --name applies to XPM outputs only, and this run writes PNG\n" + kHelp },
        // Else each input's content decides.
        { { "--name", "x", "icon.xpm" }, 2,
            "bitloom: --name applies to XPM outputs only, and this run converts XPM to BMP\n"
                + kHelp },
        { { "--alpha", "in.bmp" }, 2,
            "bitloom: --alpha applies to BMP outputs only, and this run converts BMP to XPM\n"
                + kHelp },
        { { "--colour", "a=red", "in.bmp" }, 2,
            "bitloom: --colour applies to XPM inputs only, and this run converts BMP to XPM\n"
                + kHelp },
        { { "--unknown", "red", "--to", "bmp", "in.bmp" }, 2,
            "bitloom: --unknown applies to XPM inputs only, and this run converts BMP to BMP\n"
                + kHelp },
        { { "--keep-bytes", "in.bmp", "icon.xpm" }, 2,
            "bitloom: --keep-bytes applies to BMP inputs written as BMP only, and this run "
            "converts BMP to XPM and XPM to BMP\n"
                + kHelp },
        // The options of icons and cursors, on the way in and on the way out.
        { { "--sizes", "16,32", "-o", "a.xpm", "in.bmp" }, 2,
            "bitloom: --sizes applies to ICO and CUR outputs only, and this run writes XPM\n"
                + kHelp },
        { { "--hotspot", "1,1", "-o", "a.ico", "in.bmp" }, 2,
            "bitloom: --hotspot applies to CUR outputs only, and this run writes ICO\n" + kHelp },
        { { "--size", "16", "in.bmp" }, 2,
            "bitloom: --size applies to ICO and CUR inputs only, and this run converts BMP to "
            "XPM\n"
                + kHelp },
        { { "--dry-run", "--enlarge", "--sizes", "64", "-o", "a.cur", "in.bmp" }, 0,
            "in.bmp -> a.cur\nbitloom: dry run, nothing written: 1 to convert, 0 failed\n" },
        // An option that some conversion takes is allowed; one of a run that converts nothing
        // leaves the inputs to tell why.
        { { "--dry-run", "--alpha", "in.bmp", "icon.xpm" }, 0,
            "in.bmp -> in.xpm\nicon.xpm -> icon.bmp\nbitloom: dry run, nothing written: 2 to "
            "convert, 0 failed\n" },
        { { "--dry-run", "--keep-bytes", "--to", "bmp", "-d", "out", "in.bmp", "icon.xpm" }, 0,
            "in.bmp -> out/in.bmp\nicon.xpm -> out/icon.bmp\nbitloom: dry run, nothing written: 2 "
            "to convert, 0 failed\n" },
        { { "--alpha", "missing.bmp" }, 1,
            "bitloom: missing.bmp: File not found\nbitloom: 0 converted, 1 failed\n" },
    });
}

TEST_F(CommandLinesTest, ATreeWhoseOutputsWouldGoBothWaysNeedsTo)
{
    Write("theme/a.bmp", Bmp24(1, 1, { kRed }));
    Write("theme/sub/b.xpm", RedXpm());
    Write("theme/notes.txt", "not a picture");
    Write("icons/c.bmp", Bmp24(1, 1, { kRed }));
    Expect({
        { { "-r", "-d", "xpm/", "theme/" }, 2,
            "bitloom: theme/ holds both BMP or PNG files and XPM files, so its outputs would go "
            "both ways: say --to xpm or --to bmp\n"
                + kHelp },
        { { "-r", "--dry-run", "icons", "theme" }, 2,
            "bitloom: theme holds both BMP or PNG files and XPM files, so its outputs would go "
            "both ways: say --to xpm or --to bmp\n"
                + kHelp },
        { { "-r", "--dry-run", "--to", "bmp", "-d", "bmp/", "theme/" }, 0,
            "theme/a.bmp -> bmp/a.bmp\ntheme/sub/b.xpm -> bmp/sub/b.bmp\nbitloom: dry run, nothing "
            "written: 2 to convert, 0 failed, 1 ignored (not BMP, PNG "
            "or XPM)\n" },
        // Files given by name go each their own way.
        { { "--dry-run", "theme/a.bmp", "theme/sub/b.xpm" }, 0,
            "theme/a.bmp -> theme/a.xpm\ntheme/sub/b.xpm -> theme/sub/b.bmp\nbitloom: dry run, "
            "nothing written: 2 to convert, 0 failed\n" },
    });
}

}
