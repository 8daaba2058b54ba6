/*
 * Checks how a picture format is chosen from a file's first bytes, a file name's extension, a
 * format's bare name, or the requested format, output name and input format taken together. Four
 * tests walk a table of cases and put the row's text into the trace, so that a failure shows which
 * input caused it. An empty optional is an ordinary result here and means that no format was
 * recognised. The last test runs the lookup backwards, from a format to its extension and back.
 */
#include "formats/Format.h"
#include "formats/png/Png.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using formats::TFormat;

// Copies by the string's own length, so an empty text gives an empty vector, which is the
// "nothing" case below.
std::vector<std::uint8_t> BytesOf(const std::string& Text) { return { Text.begin(), Text.end() }; }

TEST(RecogniseFormatTest, KnowsEachFormatByItsFirstBytesAndNothingElse)
{
    // Built from the array's two ends, so the length does not depend on a terminating zero. The
    // seven-byte case cuts one byte off to show that a partial signature is not enough.
    const std::string Png(platform::kPngSignature.begin(), platform::kPngSignature.end());
    const struct {
        const char* What;
        std::string Head;
        std::optional<TFormat> Format;
    } Cases[] = {
        { "the BMP signature alone", "BM", TFormat::Bmp },
        { "the PNG signature", Png + "\0\0\0\rIHDR", TFormat::Png },
        { "seven bytes of the PNG signature", Png.substr(0, 7), std::nullopt },
        { "an XPM header", "/* XPM */\nstatic char *a[] = {\n", TFormat::Xpm },
        { "an XPM header behind blank lines and a BOM", "\xEF\xBB\xBF\n\t /* XPM */\n",
            TFormat::Xpm },
        { "a C comment that is not the header", "/* XPN */\n", std::nullopt },
        { "a lower-case bm", "bm", std::nullopt },
        { "nothing", "", std::nullopt },
        { "text", "GIF89a", std::nullopt },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(formats::RecogniseFormat(BytesOf(Case.Head)), Case.Format);
    }
}

TEST(FormatOfExtensionTest, NamesTheFormatOfTheLastExtensionInAnyCase)
{
    // What counts is the part behind the last dot of the last path component: "a.xpm.bmp" is BMP,
    // while "a.png.txt" is nothing although a known extension stands earlier in the name.
    const struct {
        const char* Name;
        std::optional<TFormat> Format;
    } Cases[] = {
        { "a.bmp", TFormat::Bmp },
        { "a.PNG", TFormat::Png },
        { "dir/a.Xpm", TFormat::Xpm },
        { "a.xpm.bmp", TFormat::Bmp },
        { "a.png.txt", std::nullopt },
        { "a.bmpx", std::nullopt },
        { "noext", std::nullopt },
        // A dot file has no extension, nor does a folder's dot count for the file's.
        { ".png", std::nullopt },
        { "dir.png/file", std::nullopt },
        { "dir/.xpm", std::nullopt },
        { "-", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(formats::FormatOfExtension(Case.Name), Case.Format);
    }
}

TEST(FormatNamedTest, KnowsTheThreeNamesInAnyCaseAndNothingMore)
{
    const struct {
        const char* Name;
        std::optional<TFormat> Format;
    } Cases[] = {
        { "bmp", TFormat::Bmp },
        { "PNG", TFormat::Png },
        { "Xpm", TFormat::Xpm },
        { ".bmp", std::nullopt },
        // Blanks are no part of a format's name, as they are of a colour's.
        { " png", std::nullopt },
        { "x pm", std::nullopt },
        { "gif", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(formats::FormatNamed(Case.Name), Case.Format);
    }
}

TEST(OutputFormatTest, ToWinsThenTheOutputNameThenTheOtherFormat)
{
    // An output name may also choose the format the input already has: "o.BMP" for a BMP input
    // stays BMP. Just the fallback without an extension switches formats.
    const struct {
        std::optional<TFormat> To;
        const char* Output;
        TFormat Input;
        TFormat Expected;
    } Cases[] = {
        // Without --to or an extension: BMP and PNG become XPM, XPM becomes BMP.
        { std::nullopt, "", TFormat::Bmp, TFormat::Xpm },
        { std::nullopt, "", TFormat::Png, TFormat::Xpm },
        { std::nullopt, "", TFormat::Xpm, TFormat::Bmp },
        { std::nullopt, "-", TFormat::Bmp, TFormat::Xpm },
        { std::nullopt, "out", TFormat::Xpm, TFormat::Bmp },
        // The output's extension.
        { std::nullopt, "o.png", TFormat::Bmp, TFormat::Png },
        { std::nullopt, "o.BMP", TFormat::Bmp, TFormat::Bmp },
        { std::nullopt, "o.xpm", TFormat::Xpm, TFormat::Xpm },
        // --to over any name.
        { TFormat::Png, "", TFormat::Xpm, TFormat::Png },
        { TFormat::Bmp, "o.xpm", TFormat::Xpm, TFormat::Bmp },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Output);
        EXPECT_EQ(formats::OutputFormat(Case.To, Case.Output, Case.Input), Case.Expected);
    }
}

TEST(ExtensionOfTest, EachFormatsExtensionNamesItBack)
{
    for (const TFormat Format : { TFormat::Bmp, TFormat::Png, TFormat::Xpm }) {
        // The "x" is needed because a name that starts with its one dot counts as a dot file
        // without an extension. ExtensionOf has to bring the dot itself.
        const std::string Name = "x" + std::string(formats::ExtensionOf(Format));
        EXPECT_EQ(formats::FormatOfExtension(Name), Format) << Name;
    }
}

}
