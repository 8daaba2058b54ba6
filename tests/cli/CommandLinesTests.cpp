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
    // A colour table that promises three rows and a file that ends after the first.
    Write("cut.xpm", Lines({ "/* XPM */", "\"1 3 1 1\",", "\"a c #FFFFFF\",", "\"a\"," }));
    fs::create_directories(Folder / "folder.xpm");
    const std::string Long(255, 'n');
    Write(Long, Bmp24(1, 1, { kRed }));
    Expect({
        { { "cut.xpm" }, 1,
            "bitloom: cut.xpm: XPM data ends early\nbitloom: 0 converted, 1 failed\n" },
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

}
