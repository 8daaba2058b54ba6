/*
 * Converts XPM text through the command line and checks what survives, from pixels and messages to
 * the exact text of a copy. The cursor tests share one small picture whose first colour has a
 * symbol but no colour value, so the --symbol option decides whether it can be converted at all.
 */
#include "tests/cli/CliFixture.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace support;

namespace {

// A cursor of a theme: a hotspot, an extension, a colour known only by its symbol, and one
// with a mono visual beside its colour.
const std::string kCursor = Lines({ "/* XPM */", "static char *cursor[] = {",
    "\"2 1 2 1 1 0 XPMEXT\", \"a s accent\", \"b m white c #0000FF\",", "\"ab\",",
    "\"XPMEXT origin\", \"theme\", \"XPMENDEXT\"};" });

TEST_F(CliTest, ASymbolTakesTheColourGivenAndAnotherFormatDropsWhatItCannotHold)
{
    Write("cursor.xpm", kCursor);
    const TRunResult Result
        = Run({ "-v", "--symbol", "accent=#00ff00", "-o", "cursor.bmp", "cursor.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    // The row "ab" gives accent and then #0000FF. Pixel values hold red in the low byte, so that
    // blue reads 0xFF0000.
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "cursor.bmp")), (TPixels { 0x00FF00, 0xFF0000 }));
    // The two streams are joined so that the test does not depend on which one carries the notice.
    EXPECT_NE((Result.Out + Result.Err)
                  .find("cursor.xpm -> cursor.bmp (drops the hotspot, the symbolic colour names, "
                        "the m, g4 and g colours, the extensions)"),
        std::string::npos)
        << Result.Out << Result.Err;
}

TEST_F(CliTest, ASymbolWithoutAColourFailsItsFileByName)
{
    Write("cursor.xpm", kCursor);
    // Without --symbol the colour of "a" stays unknown. The failure is reported for the file and
    // counted again in the closing summary.
    const TRunResult Result = Run({ "-o", "cursor.bmp", "cursor.xpm" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err,
        "bitloom: cursor.xpm: XPM colour symbol \"accent\" has no colour of its own and none was "
        "given for it\nbitloom: 0 converted, 1 failed\n");
}

TEST_F(CliTest, AnXpmCopyOfAnXpmKeepsItsHotspotExtensionsAndVisuals)
{
    Write("cursor.xpm", kCursor);
    const TRunResult Result
        = Run({ "-v", "--symbol", "accent=red", "-o", "copy.xpm", "cursor.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    // The copy keeps the symbol but not the red that was given for it. The colour keys are
    // assigned afresh, a space for a and 0 for b, and the array is named after the output file.
    EXPECT_EQ(Read("copy.xpm"),
        Lines({ "/* XPM */", "static char *copy_xpm[]={", "\"2 1 2 1 1 0 XPMEXT\",",
            "\"  s accent\",", "\"0 m white c #0000FF\",", "\" 0\",", "\"XPMEXT origin\",",
            "\"theme\",", "\"XPMENDEXT\"};" }));
    EXPECT_EQ((Result.Out + Result.Err).find("drops"), std::string::npos);
}

// XPM 2 is known by its header and read as XPM 3 is.
TEST_F(CliTest, AnXpm2FileConverts)
{
    Write("two.xpm", "! XPM2\n2 1 2 1\na c #FF0000\nb c blue\nab\n");
    const TRunResult Result = Run({ "-o", "two.bmp", "two.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "two.bmp")), (TPixels { 0x0000FF, 0xFF0000 }));
}

}
