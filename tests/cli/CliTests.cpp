/*
 * Runs the bitloom program as a user would: a test writes pictures into a folder, starts the
 * executable there, and compares the exit code, the two output streams and the files left behind.
 * CliTest makes that folder fresh before each test and removes it afterwards, so runs within one
 * test see each other's outputs, and an output that exists is refused unless --force replaces it.
 * Expected XPM and BMP bytes come from ExportText and Bmp24, while loaders give pixels to compare.
 * Pixels are 0x00BBGGRR, or 0xAABBGGRR with alpha, so the colour #102030 appears as 0x302010.
 */
#include "cli/Messages.h"
#include "files/TextFiles.h"
#include "formats/Format.h"
#include "formats/png/Png.h"
#include "formats/xpm/XpmWriter.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/MemorySink.h"
#include "tests/support/Pictures.h"
#include "tests/support/PngFile.h"
#include "version/Version.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace support;
using formats::TFormat;

namespace {

// An 8-bit RGB PNG file of the pixels (0x00BBGGRR), built without a PNG library.
std::string PngOf(int Width, int Height, const TPixels& Pixels, std::size_t CutAt = 0)
{
    // The samples are stored pixel by pixel in red, green, blue order, the reverse of how the
    // bytes stand in the 0x00BBGGRR value, so each channel is taken out by itself.
    support::TPngImage Image;
    Image.Width = Width;
    Image.Height = Height;
    for (std::uint32_t Pixel : Pixels)
        Image.Samples.insert(Image.Samples.end(),
            { std::uint16_t(platform::RedOf(Pixel)), std::uint16_t(platform::GreenOf(Pixel)),
                std::uint16_t(platform::BlueOf(Pixel)) });
    const support::TPngBytes File = Image.File();
    // A CutAt of 0 means the whole file; any other value keeps that many leading bytes, as 60 does
    // for the PNG that must end early. It must not exceed the size of the file, since the iterator
    // is not checked.
    return { File.begin(), CutAt ? File.begin() + CutAt : File.end() };
}

// A picture is described by a function from column and row to a colour, so that a large one needs
// no table. MakePixels turns it into the pixel list that the input file and the expected output
// are both built from.
struct TPictureCase {
    const char* Name;
    int Width;
    int Height;
    std::function<std::uint32_t(int, int)> Color;
};

// From one colour (keys of no character) to more than 4096 (three characters), small and large.
const std::vector<TPictureCase> kPictures = {
    { "one-colour", 3, 2, [](int, int) { return kWhite; } },
    { "two-colours", 2, 2, [](int X, int Y) { return X == 0 && Y == 0 ? kRed : kBlue; } },
    { "sixty-five", 13, 5, [](int X, int Y) { return std::uint32_t(Y * 13 + X) * 0x010305; } },
    { "gradient-180", 180, 180,
        [](int X, int Y) { return std::uint32_t(platform::RGB(X / 2, Y / 2, 0x40)); } },
    // 9600 colours, a third of them right of the window's 180 columns; rows of 904 characters.
    { "wide-300x200", 300, 200,
        [](int X, int Y) { return std::uint32_t(platform::RGB(X % 64, Y % 50, X / 100)); } },
};

TEST_F(CliTest, ConvertsBothWaysAndEveryFileReadsBackToThePicture)
{
    // The sizes and colours decide the key width: "sixty-five" numbers its 13 x 5 pixels 0 to 64
    // and so has 65 colours, while "gradient-180" halves both coordinates and gets 90 x 90 = 8100.
    for (const TPictureCase& Case : kPictures) {
        SCOPED_TRACE(Case.Name);
        const TPixels Pixels = MakePixels(Case.Width, Case.Height, Case.Color);
        const std::string Name = Case.Name;
        Write(Name + ".bmp", Bmp24(Case.Width, Case.Height, Pixels));

        // With no option the output lies beside the input, with the extension of the other format
        // in place of its own.
        TRunResult ToXpm = Run({ Name + ".bmp" });
        ASSERT_EQ(ToXpm.ExitCode, 0) << ToXpm.Err;
        EXPECT_EQ(ToXpm.Err, "bitloom: 1 converted, 0 failed\n");
        // The whole picture, in the export's layout, declared after the output's name.
        EXPECT_EQ(Read(Name + ".xpm"), ExportText(Case.Width, Case.Height, Pixels, Name + ".xpm"));
        // Comparing the text alone would not show that it can be read, so the file is also loaded
        // again and its pixels compared with the source.
        EXPECT_EQ(PixelsOf(*LoadXpm(Folder / (Name + ".xpm"))), Pixels);

        TRunResult ToBmp = Run({ "-o", "back.bmp", Name + ".xpm" });
        ASSERT_EQ(ToBmp.ExitCode, 0) << ToBmp.Err;
        EXPECT_EQ(Read("back.bmp"), Read(Name + ".bmp")) << "24-bit, as Save BMP builds it";
        auto Back = LoadBmp(Folder / "back.bmp");
        EXPECT_EQ(Back->Width(), Case.Width);
        EXPECT_EQ(PixelsOf(*Back), Pixels);
        // Each round writes back.bmp without --force, so one left from the previous picture would
        // make the next round fail.
        fs::remove(Folder / "back.bmp");
    }
}

TEST_F(CliTest, PngGoesToXpmByDefaultAndEveryFormatToAndFromPng)
{
    // This is "gradient-180", whose 8100 colours need keys of three characters. A lossy or
    // palette-limited step on any of the routes would change the pixels.
    const TPictureCase& Case = kPictures[3];
    const TPixels Pixels = MakePixels(Case.Width, Case.Height, Case.Color);
    Write("art.png", PngOf(Case.Width, Case.Height, Pixels));
    Write("art.bmp", Bmp24(Case.Width, Case.Height, Pixels));
    const struct {
        std::vector<std::string> Args;
        const char* Output;
    } Runs[] = {
        { { "art.png" }, "art.xpm" },
        { { "--to", "png", "-o", "from-xpm.png", "art.xpm" }, "from-xpm.png" },
        { { "--to", "png", "-o", "from-bmp.png", "art.bmp" }, "from-bmp.png" },
        { { "--to", "png", "-o", "from-png.png", "art.png" }, "from-png.png" },
        { { "--to", "bmp", "-o", "from-png.bmp", "art.png" }, "from-png.bmp" },
    };
    // The runs build on each other: the first makes art.xpm, which the second reads, so their
    // order must stay.
    for (const auto& Run : Runs) {
        SCOPED_TRACE(Run.Output);
        // The loop variable hides the fixture's method of the same name, hence the explicit this.
        TRunResult Result = this->Run(Run.Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    }
    EXPECT_EQ(Read("art.xpm"), ExportText(Case.Width, Case.Height, Pixels, "art.xpm"));
    for (const char* Png : { "from-xpm.png", "from-bmp.png", "from-png.png" })
        EXPECT_EQ(ReadPng(Png), Pixels) << Png;
    // Both files hold 24-bit pixels of the same picture, so the one that came through PNG has to
    // match in every byte, headers and row padding included.
    EXPECT_EQ(Read("from-png.bmp"), Read("art.bmp"));
}

TEST_F(CliTest, AFileNamedByOutputIsWrittenInTheFormatOfItsExtension)
{
    const TPixels Pixels = { kRed, kBlue, kWhite, kRed };
    Write("photo.bmp", Bmp24(2, 2, Pixels));
    // The declaration here is named after "art". The copy made from it is later expected to be
    // named after copy.xpm, which shows that XPM to XPM writes the text anew instead of copying
    // the bytes.
    Write("art.xpm", ExportText(2, 2, Pixels, "art"));
    const struct {
        std::vector<std::string> Args;
        const char* Output;
        TFormat Format;
    } Runs[] = {
        { { "-o", "o.png", "photo.bmp" }, "o.png", TFormat::Png },
        { { "-o", "O.PNG", "art.xpm" }, "O.PNG", TFormat::Png },
        { { "-o", "again.bmp", "photo.bmp" }, "again.bmp", TFormat::Bmp },
        { { "-o", "copy.xpm", "art.xpm" }, "copy.xpm", TFormat::Xpm },
        { { "--to", "png", "-o", "agreed.png", "art.xpm" }, "agreed.png", TFormat::Png },
        // Without an extension of a format the output is the other format, as before.
        { { "-o", "plain", "photo.bmp" }, "plain", TFormat::Xpm },
        { { "-o", "plain.txt", "art.xpm" }, "plain.txt", TFormat::Bmp },
        // Standard input written to a named file.
        { { "-o", "piped.png", "-" }, "piped.png", TFormat::Png },
    };
    for (const auto& Case : Runs) {
        SCOPED_TRACE(Case.Output);
        TRunInput Input;
        // A last argument of "-" makes the program read standard input, so that case is given the
        // bytes of photo.bmp there; the others get no input.
        if (Case.Args.back() == "-")
            Input.Stdin = Read("photo.bmp");
        const TRunResult Result = Run(Case.Args, Input);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        const std::string Bytes = Read(Case.Output);
        // The format is recognised from the bytes written, not from the name, so a file with the
        // right extension and the wrong content fails. The result is optional, and an empty one
        // compares unequal to every format, so unrecognised content fails here too.
        const std::optional<TFormat> Format = formats::RecogniseFormat(
            { reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size() });
        EXPECT_EQ(Format, Case.Format);
    }
    EXPECT_EQ(ReadPng("o.png"), Pixels);
    EXPECT_EQ(Read("again.bmp"), Read("photo.bmp"));
    EXPECT_EQ(Read("copy.xpm"), ExportText(2, 2, Pixels, "copy.xpm"));
    EXPECT_EQ(Read("plain"), ExportText(2, 2, Pixels, "plain"));
}

// The check must not depend on the order of the options or on their case: the second entry gives
// -o before --to and writes both "BMP" and "XPM" in capitals, yet the message shows them in lower
// case.
TEST_F(CliTest, ToThatDisagreesWithTheOutputsExtensionIsAUsageError)
{
    Write("photo.bmp", Bmp24(1, 1, { kRed }));
    const struct {
        std::vector<std::string> Args;
        const char* Err;
    } Cases[] = {
        { { "--to", "bmp", "-o", "o.png", "photo.bmp" },
            "bitloom: --to bmp disagrees with the output name's extension .png\n" },
        { { "-o", "o.BMP", "--to", "XPM", "photo.bmp" },
            "bitloom: --to xpm disagrees with the output name's extension .bmp\n" },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Err);
        const TRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.ExitCode, 2);
        EXPECT_EQ(
            Result.Err, std::string(Case.Err) + "Try 'bitloom --help' for more information.\n");
    }
    // A usage error has to be found before any conversion starts, so the input must still be the
    // only file.
    EXPECT_EQ(Files(), std::vector<std::string> { "photo.bmp" }) << "nothing written";
}

TEST_F(CliTest, WritesXpmWithLfAndAKeyForOneColourUnlessAskedForTheWindowsBytes)
{
    // One colour, and wider than the window's area.
    Write("white.bmp", Bmp24(200, 2, TPixels(400, kWhite)));
    ASSERT_EQ(Run({ "white.bmp" }).ExitCode, 0);
    // A single colour still takes a key of one character, the blank, so a row of 200 pixels is 200
    // blanks between quotes.
    const std::string Row = '"' + std::string(200, ' ') + '"';
    EXPECT_EQ(Read("white.xpm"),
        "/* XPM */\nstatic char *white_xpm[]={\n\"200 2 1 1\",\n\"      c #FFFFFF\",\n" + Row
            + ",\n" + Row + "};\n");
    // In the window's layout the picture is cut to 180 columns and a lone colour gets a key of no
    // characters. A row then takes 180 x 0 characters, which leaves two empty strings, and the
    // lines end in CR LF.
    const TRunResult AsWindow = Run({ "--as-window", "-o", "window.xpm", "white.bmp" });
    ASSERT_EQ(AsWindow.ExitCode, 0) << AsWindow.Err;
    EXPECT_EQ(Read("window.xpm"),
        "/* XPM */\r\nstatic char *window_xpm[]={\r\n\"180 2 1 0\",\r\n\"      c #FFFFFF\",\r\n"
        "\"\",\r\n\"\"};\r\n");
}

TEST_F(CliTest, ReadsIndentedStringsAndTheirNamedColours)
{
    Write("arrows.xpm",
        Lines({ "/* XPM */", "static char *arrows[] = {", "\t\"2 2 3 1\",", "  \"a c red\",",
            " \"b s iconColor1 c Navy\",", "\". c None\",", "\"ab\",", " \"b.\"", "};" }));
    // The strings start behind tabs and blanks, and the "s" entry of key b must not be taken for
    // its colour. Rows "ab" and "b." give red, navy, navy and transparent; BMP here has no alpha,
    // so the last becomes the --none colour #102030, which is 0x302010 as a pixel.
    const TRunResult Result = Run({ "--none", "#102030", "arrows.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "arrows.bmp")),
        (TPixels { kRed, 0x800000, 0x800000, 0x302010 }));
}

// The symbolic name of the transparent colour is kept beside it, as the file gave both.
TEST_F(CliTest, AnXpmOutputOfAnXpmKeepsNone)
{
    Write("icon.xpm",
        Lines({ "/* XPM */", "static char *icon[] = {", "\"3 1 3 2\",", "\"rr c #FF0000\",",
            "\"-- c none s mask\",", "\"bb c blue\",", "\"rr--bb\"};" }));
    // Three colours need only one character each, so the keys are made anew: "rr" becomes a blank,
    // "--" becomes 0 and "bb" becomes 1. The row "rr--bb" therefore turns into " 01", while "s
    // mask" stays with its colour.
    const TRunResult Result = Run({ "--to", "xpm", "-o", "out.xpm", "icon.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Read("out.xpm"),
        Lines({ "/* XPM */", "static char *out_xpm[]={", "\"3 1 3 1\",", "\"      c #FF0000\",",
            "\"0 s mask c none\",", "\"1     c #0000FF\",", "\" 01\"};" }));
}

TEST_F(CliTest, TransparencyGoesFromBmpToXpmAndBackWithAlpha)
{
    // 3 x 2, top-down, 32 bits with an alpha mask in a 124-byte header: alpha below 128 is
    // transparent, whatever the colour beneath.
    const std::vector<std::uint8_t> Rows = {
        0x00, 0x00, 0xFF, 0xFF, /**/ 0x10, 0x20, 0x30, 0x00, /**/ 0x00, 0xFF, 0x00,
        0x7F, // red, clear, clear green
        0xFF, 0x00, 0x00, 0x80, /**/ 0x00, 0x00, 0xFF, 0xC8, /**/ 0xFF, 0xFF, 0xFF,
        0x00, // blue, red, clear white
    };
    Write("icon.bmp",
        AsText(TBmpFile { .HeaderSize = 124,
            .Width = 3,
            .Height = -2,
            .BitCount = 32,
            .Compression = kBiBitFields,
            .Masks = { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 },
            .Pixels = Rows }
                   .Build()));
    // Alpha 0x7F = 127 is just below the limit and 0x80 = 128 just on it, so the third pixel
    // becomes "None" and the fourth stays blue. Row one is red, clear, clear, written " 00"; row
    // two is blue, red, clear, written "1 0". The three clear pixels share one key although their
    // colours differ.
    const std::string Xpm
        = Lines({ "/* XPM */", "static char *icon_xpm[]={", "\"3 2 3 1\",", "\"      c #FF0000\",",
            "\"0     c None\",", "\"1     c #0000FF\",", "\" 00\",", "\"1 0\"};" });
    // No --alpha is needed on the way to XPM: the alpha of the input is used by default, and the
    // option concerns BMP outputs.
    ASSERT_EQ(Run({ "icon.bmp" }).ExitCode, 0);
    EXPECT_EQ(Read("icon.xpm"), Xpm);

    // With --alpha a 32-bit file whose "None" is transparent; it reads back to the same XPM.
    ASSERT_EQ(Run({ "--alpha", "-d", "alpha", "icon.xpm" }).ExitCode, 0);
    platform::TBitmap Alpha;
    Alpha.LoadFromFile((Folder / "alpha/icon.bmp").string(), platform::TBmpRules::Converter);
    EXPECT_TRUE(Alpha.HasAlpha());
    // "None" comes back as alpha 0 over white, the colour used when --none is not given. The alpha
    // 0x80 and 0xC8 of the source are 0xFF now, because the XPM between could hold only clear or
    // opaque.
    EXPECT_EQ(PixelsOf(Alpha),
        (TPixels { 0xFF0000FF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFF0000, 0xFF0000FF, 0x00FFFFFF }));
    // The file keeps the name icon in another folder, since the XPM declaration is named after the
    // output; a different name would make the texts differ for that reason alone.
    ASSERT_EQ(Run({ "-d", "again", "alpha/icon.bmp" }).ExitCode, 0);
    EXPECT_EQ(Read("again/icon.xpm"), Xpm);
    // A BMP rewritten as BMP keeps its alpha too, with the colours beneath.
    ASSERT_EQ(Run({ "--alpha", "--to", "bmp", "-o", "rewritten.bmp", "icon.bmp" }).ExitCode, 0);
    platform::TBitmap Rewritten;
    Rewritten.LoadFromFile((Folder / "rewritten.bmp").string(), platform::TBmpRules::Converter);
    EXPECT_TRUE(Rewritten.HasAlpha());
    TPixels Alphas;
    for (std::uint32_t Pixel : PixelsOf(Rewritten))
        Alphas.push_back(platform::AlphaOf(Pixel));
    // These are the alpha bytes of Rows in reading order. 0x7F and 0x80 must come through as they
    // were, so no limit at 128 may be applied when a BMP goes straight to BMP.
    EXPECT_EQ(Alphas, (TPixels { 0xFF, 0x00, 0x7F, 0x80, 0xC8, 0x00 }));

    // Without it, today's 24-bit file: "None" in its --none colour.
    ASSERT_EQ(Run({ "--none", "#102030", "-d", "opaque", "icon.xpm" }).ExitCode, 0);
    // The three clear pixels all take the --none colour: #102030 has red 0x10, green 0x20 and blue
    // 0x30, which reads 0x302010 with blue in front.
    EXPECT_EQ(
        Read("opaque/icon.bmp"), Bmp24(3, 2, { kRed, 0x302010, 0x302010, kBlue, kRed, 0x302010 }));
}

TEST_F(CliTest, TransparencyIsKeptOnEveryPathThroughPng)
{
    // Transparent red, faint green (alpha 100), mostly opaque blue (alpha 200), opaque white.
    support::TPngImage Image;
    // The samples are four per pixel, in the order red, green, blue, alpha, with 4 x 1 x 4 = 16 in
    // all.
    Image.Width = 4;
    Image.Height = 1;
    Image.ColorType = support::kPngRgba;
    Image.Samples = { 255, 0, 0, 0, 0, 255, 0, 100, 0, 0, 255, 200, 255, 255, 255, 255 };
    const support::TPngBytes File = Image.File();
    Write("art.png", { File.begin(), File.end() });
    // Alpha stands in the top byte, so alpha 100 over green is 0x64 before 00FF00, and alpha 200
    // over blue is 0xC8 before FF0000. The first pixel keeps its red although nothing of it shows.
    const TPixels Original = { 0x000000FF, 0x6400FF00, 0xC8FF0000, 0xFFFFFFFF };
    // XPM knows no partial alpha: below half is "None", the rest opaque; "None" reads back as
    // alpha 0 over the --none colour.
    const TPixels ThroughXpm = { 0x00FFFFFF, 0x00FFFFFF, 0xFFFF0000, 0xFFFFFFFF };

    // Later runs read what earlier ones wrote: art.xpm feeds from-xpm.png and the thumbnail, and
    // alpha.bmp feeds from-bmp.png. The thumbnail form takes input and output as plain arguments,
    // without -o.
    const struct {
        std::vector<std::string> Args;
        const char* Output;
    } Runs[] = {
        { { "art.png" }, "art.xpm" },
        { { "--to", "png", "-o", "from-xpm.png", "art.xpm" }, "from-xpm.png" },
        { { "--to", "png", "-o", "from-png.png", "art.png" }, "from-png.png" },
        { { "--alpha", "--to", "bmp", "-o", "alpha.bmp", "art.png" }, "alpha.bmp" },
        { { "--to", "png", "-o", "from-bmp.png", "alpha.bmp" }, "from-bmp.png" },
        { { "--to", "bmp", "-o", "plain.bmp", "art.png" }, "plain.bmp" },
        { { "--thumbnail", "64", "art.xpm", "thumbnail.png" }, "thumbnail.png" },
    };
    for (const auto& Run : Runs) {
        SCOPED_TRACE(Run.Output);
        const TRunResult Result = this->Run(Run.Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    }
    EXPECT_EQ(Read("art.xpm"),
        Lines({ "/* XPM */", "static char *art_xpm[]={", "\"4 1 3 1\",", "\"      c None\",",
            "\"0     c #0000FF\",", "\"1     c #FFFFFF\",", "\"  01\"};" }));
    EXPECT_EQ(ReadPng("from-xpm.png"), ThroughXpm);
    // The picture is 4 x 1, well within the 64 asked for, and a thumbnail does not enlarge it, so
    // the pixels must equal those of the plain conversion.
    EXPECT_EQ(ReadPng("thumbnail.png"), ThroughXpm);
    // PNG to PNG, and through a 32-bit BMP, keep every alpha value and the colours beneath.
    EXPECT_EQ(ReadPng("from-png.png"), Original);
    EXPECT_EQ(ReadPng("from-bmp.png"), Original);
    // Without --alpha a BMP file is 24-bit, the colours beneath as they are.
    EXPECT_EQ(Read("plain.bmp"), Bmp24(4, 1, { kRed, 0x00FF00, kBlue, kWhite }));
}

TEST_F(CliTest, AreaCutsTheXpmOutputAsTheWindowDoes)
{
    // The picture is 300 x 200, larger than the window's area in both directions, so that each cut
    // really takes something away.
    const TPictureCase& Wide = kPictures.back();
    const TPixels Pixels = MakePixels(Wide.Width, Wide.Height, Wide.Color);
    Write("wide.bmp", Bmp24(Wide.Width, Wide.Height, Pixels));
    struct TCase {
        std::vector<std::string> Args;
        xpm::TExportArea Area;
        std::string_view ValuesLinePrefix;
    };
    // An area is an upper limit, not a size to fill: 50X400 on a picture 200 rows high gives 50 x
    // 200. A capital X separates the numbers as well as a small one, and the default area equals
    // 180x180.
    const std::vector<TCase> Cases = {
        { { "-o", "cut.xpm", "--area", "180x180" }, {}, "\"180 180 " },
        { { "-o", "cut.xpm", "--area", "50X400" }, { 50, 400 }, "\"50 200 " },
        { { "-o", "cut.xpm" }, xpm::kWholePicture, "\"300 200 " },
    };
    for (const TCase& Case : Cases) {
        // The last case has only two arguments, so its label is chosen without reading Args[3].
        SCOPED_TRACE(Case.Args.size() > 2 ? Case.Args[3] : "whole");
        std::vector<std::string> Args = Case.Args;
        // All the cases write cut.xpm, so from the second on the output exists already.
        Args.push_back("--force");
        Args.push_back("wide.bmp");
        TRunResult Result = Run(Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        const std::string Text = Read("cut.xpm");
        EXPECT_EQ(Text, ExportText(Wide.Width, Wide.Height, Pixels, "cut.xpm", Case.Area));
        // The first quote opens the values line, which starts with width and height. This checks
        // the size by itself, apart from ExportText, which would agree with a mistake made in the
        // shared export code. The blank at the end of the prefix keeps 180 from matching a longer
        // number.
        EXPECT_EQ(Text.substr(Text.find('"'), Case.ValuesLinePrefix.size()), Case.ValuesLinePrefix);
    }
}

TEST_F(CliTest, NamesEachOutputByFormatFolderAndOption)
{
    const std::string Bmp = Bmp24(2, 1, { kRed, kBlue });
    const std::string Xpm = ExportText(2, 1, { kRed, kBlue }, "x.xpm");
    // A case lists the files to write first, the options, and the outputs that must appear in
    // addition to those files. The inputs are named on the command line after the options.
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Inputs;
        std::vector<std::string> Args;
        std::vector<std::string> Outputs;
    };
    const std::vector<TCase> Cases = {
        { "beside", { { "a.bmp", Bmp }, { "b.xpm", Xpm } }, {}, { "a.xpm", "b.bmp" } },
        { "content, not extension", { { "c.img", Bmp }, { "d.dat", Xpm } }, {},
            { "c.xpm", "d.bmp" } },
        { "only the last extension", { { "e.tar.bmp", Bmp }, { "noext", Bmp } }, {},
            { "e.tar.xpm", "noext.xpm" } },
        { "into a folder made for them", { { "in/f.bmp", Bmp }, { "in/g.xpm", Xpm } },
            { "-d", "out/new" }, { "out/new/f.xpm", "out/new/g.bmp" } },
        { "one output named", { { "h.bmp", Bmp } }, { "-o", "sub-folder-less-name" },
            { "sub-folder-less-name" } },
        { "format forced", { { "i.bmp", Bmp }, { "j.xpm", Xpm } }, { "--to", "XPM", "-d", "o" },
            { "o/i.xpm", "o/j.xpm" } },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The folder is emptied for each case, because the comparison covers all the files in it
        // and leftovers of the previous case would count as outputs.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        std::vector<std::string> Args = Case.Args;
        std::vector<std::string> Expected;
        for (const auto& [Name, Bytes] : Case.Inputs) {
            Write(Name, Bytes);
            Args.push_back(Name);
            // Inputs are expected too, since a conversion must leave them in place.
            Expected.push_back(Name);
        }
        TRunResult Result = Run(Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        Expected.insert(Expected.end(), Case.Outputs.begin(), Case.Outputs.end());
        std::sort(Expected.begin(), Expected.end());
        // An output that replaces an input would be listed twice but exists once. Removing repeats
        // works on neighbours only, so the sorting has to come first.
        Expected.erase(std::unique(Expected.begin(), Expected.end()), Expected.end());
        EXPECT_EQ(Files(), Expected);
    }
}

TEST_F(CliTest, DeclarationIsNamedAfterTheOutputFile)
{
    Write("in.bmp", Bmp24(1, 1, { kRed }));
    // Unlike -d, which makes its folder, -o needs the folder to exist. The same command succeeds
    // once pics has been made.
    ASSERT_EQ(Run({ "-o", "pics/my-pic.v2.xpm", "in.bmp" }).ExitCode, 1) << "no folder pics";
    fs::create_directory(Folder / "pics");
    ASSERT_EQ(Run({ "-o", "pics/my-pic.v2.xpm", "in.bmp" }).ExitCode, 0);
    const std::string Text = Read("pics/my-pic.v2.xpm");
    // The name loses everything from its first dot, the hyphen becomes an underscore, and _xpm is
    // added: my-pic.v2.xpm gives my_pic_xpm. If there were no brace, npos + 1 would be 0 and the
    // empty text would fail the comparison.
    EXPECT_EQ(Text.substr(0, Text.find("{") + 1), "/* XPM */\nstatic char *my_pic_xpm[]={");
}

TEST_F(CliTest, ToBmpRewritesAs24BitAndKeepBytesKeepsTheFile)
{
    // An 8-bit file with a colour table; its pixels, not its bytes, survive a rewrite.
    const std::vector<std::uint32_t> Palette = { kRed, kBlue, 0x123456 };
    // Looked up in the palette, row 0, 1, 2 is red, blue, 0x123456 and the second row is the same
    // backwards, which is the pixel list that the rewritten file must hold.
    const std::vector<std::uint8_t> Indices = { 0, 1, 2, 2, 1, 0 };
    const std::string Original = Bmp8(3, 2, Palette, Indices);
    const TPixels Pixels = { kRed, kBlue, 0x123456, 0x123456, kBlue, kRed };
    Write("eight.bmp", Original);

    // --keep-bytes hands the file on as it is, so the colour table survives; a plain rewrite would
    // turn the three palette entries into 24-bit pixels.
    EXPECT_EQ(Run({ "--to", "bmp", "-o", "kept.bmp", "--keep-bytes", "eight.bmp" }).ExitCode, 0);
    EXPECT_EQ(Read("kept.bmp"), Original);
    // BMP to BMP without -o gives the input's own name, so the input itself is the output that
    // exists. It must be refused and stay whole, and only --force rewrites it in place.
    TRunResult InPlace = Run({ "--to", "bmp", "eight.bmp" });
    EXPECT_EQ(InPlace.ExitCode, 1);
    EXPECT_EQ(InPlace.Err,
        "bitloom: eight.bmp: File already exists\nbitloom: 0 converted, 1 failed\n"
        "bitloom: 1 output exists already: --force replaces it, --skip-existing skips it\n");
    EXPECT_EQ(Read("eight.bmp"), Original);
    EXPECT_EQ(Run({ "--to", "bmp", "--force", "eight.bmp" }).ExitCode, 0);
    EXPECT_EQ(Read("eight.bmp"), Bmp24(3, 2, Pixels));

    // XPM to XPM writes the layout of the export, here for a hand-written file.
    Write("hand.xpm",
        Lines({ "/* XPM */", "static char *hand[] = {", "/* a comment */", "\"3 1 2 2\",",
            "\"aa c #ff0000\",", "\"bb c #0000FF\",", "\"aabbaa\"", "};" }));
    // The comment, the two-character keys and the closing line of the hand-written file all
    // disappear, and the array is named after the output file.
    EXPECT_EQ(Run({ "--to", "xpm", "--force", "hand.xpm" }).ExitCode, 0);
    EXPECT_EQ(Read("hand.xpm"), ExportText(3, 1, { kRed, kBlue, kRed }, "hand.xpm"));
}

// A BMP file named on the command line is read a band of rows at a time, one from a pipe from
// its bytes, a PNG file or stream a row at a time: each gives what the whole picture gives.
TEST_F(CliTest, ABmpOrPngFromItsFileOrAPipeGivesThePicturesOutputs)
{
    // Multiplying by a large odd number wraps in 32 bits and scatters the values, and the shift by
    // 8 leaves 24 bits, so the top byte is zero. A row of 37 pixels takes 111 bytes, which BMP
    // pads to 112, so a reader that forgets the padding drifts from row to row.
    TPixels Pixels;
    for (std::uint32_t At = 0; At < 37 * 9; ++At)
        Pixels.push_back(At * 2654435761u >> 8);
    const std::string Original = Bmp24(37, 9, Pixels);
    Write("in.bmp", Original);
    // Options may also follow the input.
    EXPECT_EQ(Run({ "in.bmp", "-o", "file.bmp" }).ExitCode, 0);
    EXPECT_EQ(Run({ "-", "-o", "pipe.bmp" }, { .Stdin = Original }).ExitCode, 0);
    EXPECT_EQ(Read("file.bmp"), Original);
    EXPECT_EQ(Read("pipe.bmp"), Original);
    EXPECT_EQ(Run({ "--thumbnail", "8", "in.bmp", "file.png" }).ExitCode, 0);
    EXPECT_EQ(Run({ "--thumbnail", "8", "-", "pipe.png" }, { .Stdin = Original }).ExitCode, 0);
    Write("in.xpm", ExportText(37, 9, Pixels, "in"));
    // The XPM route gives a reference thumbnail that does not come from reading a BMP. Against it
    // pixels are compared, whereas the outputs of file and pipe must agree in every byte.
    EXPECT_EQ(Run({ "--thumbnail", "8", "in.xpm", "xpm.png" }).ExitCode, 0);
    EXPECT_EQ(ReadPng("file.png"), ReadPng("xpm.png"));
    EXPECT_EQ(Read("pipe.png"), Read("file.png"));
    // A PNG file's rows are decoded as they are written, from its file or from a pipe.
    EXPECT_EQ(Run({ "in.bmp", "-o", "in.png" }).ExitCode, 0);
    EXPECT_EQ(Run({ "in.png", "-o", "png-file.bmp" }).ExitCode, 0);
    EXPECT_EQ(Run({ "-", "-o", "png-pipe.bmp" }, { .Stdin = Read("in.png") }).ExitCode, 0);
    EXPECT_EQ(Read("png-file.bmp"), Original);
    EXPECT_EQ(Read("png-pipe.bmp"), Original);
    EXPECT_EQ(Run({ "--thumbnail", "8", "in.png", "png.png" }).ExitCode, 0);
    EXPECT_EQ(Read("png.png"), Read("file.png"));
    EXPECT_EQ(Run({ "in.png", "-o", "png.xpm" }).ExitCode, 0);
    EXPECT_EQ(Read("png.xpm"), ExportText(37, 9, Pixels, "png.xpm"));
    // Cut in its pixel data, it fails part of the way: an output that exists stays as it was,
    // and standard output is given nothing.
    const std::string Png = Read("in.png");
    // A PNG file ends in an IEND chunk of 12 bytes, so dropping 40 also takes 28 bytes from what
    // stands before it. The header stays intact, and decoding starts before the end is missed.
    Write("cut.png", Png.substr(0, Png.size() - 40));
    // With --force the old file.bmp may be replaced, but only by a complete picture. A failure
    // half way must leave the old bytes, so this comparison would catch an output that is opened
    // and emptied too early.
    EXPECT_EQ(Run({ "--force", "cut.png", "-o", "file.bmp" }).ExitCode, 1);
    EXPECT_EQ(Read("file.bmp"), Original);
    const TRunResult ToOutput = Run({ "cut.png", "--to", "bmp", "-o", "-" });
    EXPECT_EQ(ToOutput.ExitCode, 1);
    // Rows sent out as they are decoded would leave a truncated BMP with the reader of the pipe,
    // so nothing may appear before the whole picture is known to be good.
    EXPECT_EQ(ToOutput.Out, "");
    EXPECT_EQ(ToOutput.Err, "bitloom: cut.png: PNG ends early\nbitloom: 0 converted, 1 failed\n");
}

// What is no picture is refused from its first bytes, before a stream of it takes memory.
TEST_F(CliTest, ANonPictureFromAPipeIsRefusedFromItsFirstBytes)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory alone passes any such limit";
    // Far more zeros than the memory allowed, which a read to the end would run out of.
    const TRunResult Zeros = Run({ "-", "-o", "zeros.png" },
        { .Stdin = std::string(std::size_t(400) << 20, '\0'), .AddressSpace = rlim_t(300) << 20 });
    // The input is 400 MiB and the address space 300 MiB. A program that collected its input first
    // would run out of memory and could not give this ordinary message, in which the input is
    // named "-".
    EXPECT_EQ(Zeros.ExitCode, 1);
    EXPECT_EQ(Zeros.Err,
        "bitloom: -: Not a BMP, PNG, XPM, ICO or CUR file\nbitloom: 0 converted, 1 failed\n");
}

TEST_F(CliTest, NamedColoursOfIndentedRowsComeFromTheirWholeLine)
{
    // Every row behind blanks or a tab. None of the colour lines has a c visual, yet a "c"
    // stands in another visual's word: only the whole line, read with the key width of the
    // values line, tells the grey or mono visual that gives the colour.
    Write("indented.xpm",
        Lines({ "/* XPM */", "static char *indented[] = {", "  \"4 1 4 1\",",
            "\t\"a m black s c\",", " \t\"b g white s ac\",", "  \"e m navy s icon\",",
            "\t\"f g4 gray s picked\",", "  \"abef\"", "};" }));
    // With one character per key, the word after the key is the visual: "a m black s c" is black
    // by its m entry, and the last "c" is only a symbolic name. In the same way b is white by g, e
    // is navy by m, and f is the X11 gray 0xBEBEBE by g4.
    const TRunResult Result = Run({ "-o", "indented.bmp", "indented.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "indented.bmp")),
        (TPixels { 0x000000, kWhite, 0x800000, 0xBEBEBE }));
}

TEST_F(CliTest, NamedColoursComeFromTheX11NamesAndTheCommandLine)
{
    Write("named.xpm",
        Lines({ "/* XPM */", "static char *named[] = {", "\"9 1 9 1\",", "\"a c red\",",
            "\"b c DarkSlateGrey\",", "\"c c light goldenrod yellow m white s mask\",",
            "\"d c None s background\",", "\"e s iconColor1 c black\",", "\"f\tg  grey50\",",
            "\"g c accent\",", "\"h c #102030\",", "\"i c GRAY\",", "\"abcdefghi\"};" }));
    struct TCase {
        std::vector<std::string> Args;
        TPixels Pixels;
    };
    // The first case takes the names from the X11 list and only "accent" from the command line;
    // key d, "None", becomes white by default. In the second, given names win over the list, so
    // "red" becomes #010203, and case is ignored, so "gray" also covers GRAY in the file. Short
    // colours double each digit: #abc is #AABBCC, or 0xCCBBAA as a pixel.
    const std::vector<TCase> Cases = {
        { { "--colour", "accent=#0a0b0c" },
            { 0x0000FF, 0x4F4F2F, 0xD2FAFA, kWhite, 0x000000, 0x7F7F7F, 0x0C0B0A, 0x302010,
                0xBEBEBE } },
        { { "--colour", "Accent=navy", "--none", "#abc", "--color", "red=#010203", "--colour",
              "gray=#fff" },
            { 0x030201, 0x4F4F2F, 0xD2FAFA, 0xCCBBAA, 0x000000, 0x7F7F7F, 0x800000, 0x302010,
                kWhite } },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args[1]);
        std::vector<std::string> Args = Case.Args;
        // Both cases write named.bmp, so the second needs --force.
        Args.insert(Args.end(), { "--force", "named.xpm" });
        TRunResult Result = Run(Args);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
        EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "named.bmp")), Case.Pixels);
    }
}

TEST_F(CliTest, AnUnknownNameFailsItsFileOnlyUnlessAColourIsGiven)
{
    Write("good.bmp", Bmp24(1, 1, { kRed }));
    Write("bad.xpm",
        Lines({ "/* XPM */", "static char *bad[] = {", "\"2 1 2 1\",", "\"a c red\",",
            "\"b c Mauvish Pink\",", "\"ab\"};" }));
    TRunResult Result = Run({ "-j", "2", "good.bmp", "bad.xpm" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err,
        "bitloom: bad.xpm: Unknown colour name \"Mauvish Pink\" in line 5\n"
        "bitloom: 1 converted, 1 failed\n");
    // The good picture is converted although the other fails, and no bad.bmp is left behind.
    EXPECT_EQ(Files(), (std::vector<std::string> { "bad.xpm", "good.bmp", "good.xpm" }));

    // --unknown gives a colour for names that cannot be found and does not touch known ones: red
    // stays red, and only the unknown name becomes plum.
    Result = Run({ "--unknown", "plum", "bad.xpm" });
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(PixelsOf(*LoadBmp(Folder / "bad.bmp")), (TPixels { kRed, 0xDDA0DD }));

    // The lines before the header count too: a byte-order mark and blank lines.
    Write("marked.xpm",
        Lines({ "\xEF\xBB\xBF", " \t", "/* XPM */", "\"2 1 2 1\",", "\"a c red\",",
            "\"b c Mauvish Pink\",", "\"ab\"};" }));
    Result = Run({ "marked.xpm" });
    EXPECT_EQ(Result.Err,
        "bitloom: marked.xpm: Unknown colour name \"Mauvish Pink\" in line 6\n"
        "bitloom: 0 converted, 1 failed\n");
}

TEST_F(CliTest, AnExistingOutputIsKeptWithoutForceAndReplacedWithIt)
{
    Write("a.bmp", Bmp24(1, 1, { kRed }));
    Write("a.xpm", "old content");
    TRunResult Refused = Run({ "a.bmp" });
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Err,
        "bitloom: a.xpm: File already exists\nbitloom: 0 converted, 1 failed\n"
        "bitloom: 1 output exists already: --force replaces it, --skip-existing skips it\n");
    // The old text is no picture at all, so it shows plainly that the refused run did not open the
    // file for writing.
    EXPECT_EQ(Read("a.xpm"), "old content");
    TRunResult Forced = Run({ "--force", "a.bmp" });
    EXPECT_EQ(Forced.ExitCode, 0) << Forced.Err;
    EXPECT_EQ(Read("a.xpm"), ExportText(1, 1, { kRed }, "a.xpm"));
    EXPECT_EQ(Files(), (std::vector<std::string> { "a.bmp", "a.xpm" })) << "no temporary left";
}

TEST_F(CliTest, ALinkThatLeadsNowhereTakesTheOutputsName)
{
    Write("a.bmp", Bmp24(1, 1, { kRed }));
    // A check that follows the link finds no file and takes the name for free. Writing would then
    // create missing.xpm through the link, or replace the link itself.
    fs::create_symlink("missing.xpm", Folder / "a.xpm");
    TRunResult Refused = Run({ "a.bmp" });
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Err,
        "bitloom: a.xpm: File already exists\nbitloom: 0 converted, 1 failed\n"
        "bitloom: 1 output exists already: --force replaces it, --skip-existing skips it\n");
    // Skipping is not a failure: the exit code is 0, and the file has its own count in the
    // summary.
    TRunResult Skipped = Run({ "-n", "a.bmp" });
    EXPECT_EQ(Skipped.ExitCode, 0) << Skipped.Err;
    EXPECT_EQ(Skipped.Err, "bitloom: 0 converted, 0 failed, 1 skipped\n");
    // is_symlink looks at the link itself, while exists follows it, so the two checks cover both
    // the name and the place it leads to.
    EXPECT_TRUE(fs::is_symlink(Folder / "a.xpm"));
    EXPECT_FALSE(fs::exists(Folder / "missing.xpm")) << "nothing written where it leads";
}

TEST_F(CliTest, ControlBytesOfAFilesContentNeverReachStandardErrorRaw)
{
    // An unknown colour name quoted in the message holds ESC and the C1 control CSI.
    Write("esc.xpm",
        Lines({ "/* XPM */", "static char *esc[] = {", "\"1 1 1 1\",",
            "\"a c \x1B]0;owned\x07\xC2\x9B"
            "2J\",",
            "\"a\"", "};" }));
    // The message is quoted in the shell's manner: plain parts stand in single quotes, and control
    // bytes as escapes in $'...'. ESC becomes \033, BEL becomes \a, and the two bytes C2 9B become
    // \302\233. In the file text above, the literal is split before 2J because the 2 would
    // otherwise be read as a further hex digit.
    const std::string Shown = "'Unknown colour name \"'$'\\033'']0;owned'$'\\a\\302\\233''2J\" "
                              "in line 4'";
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } Runs[] = {
        { { "--thumbnail", "64", "esc.xpm", "out.png" }, "bitloom: esc.xpm: " + Shown + "\n" },
        { { "esc.xpm" }, "bitloom: esc.xpm: " + Shown + "\nbitloom: 0 converted, 1 failed\n" },
    };
    // Both ways of reporting are covered: a thumbnail prints only its error, while a conversion
    // adds the summary line.
    for (const auto& Case : Runs) {
        SCOPED_TRACE(Case.Args.front());
        const TRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Err.find('\x1B'), std::string::npos);
        EXPECT_EQ(Result.Err, Case.Err);
    }
}

TEST_F(CliTest, FailingInputsAreToldAndTheOthersConverted)
{
    // The 16369th colour is one too many for an XPM file.
    const TPixels ManyColours
        = MakePixels(200, 82, [](int X, int Y) { return std::uint32_t(Y * 200 + X); });
    // Message is the text expected after the program's name and the file's name. Each entry fails
    // at a different stage of reading.
    struct TBad {
        const char* Name;
        std::string Bytes;
        std::string Message;
    };
    // header.bmp shows how an entry is built: "BM" and 12 zeros fill the 14-byte file header, then
    // 0x7C announces a header of 124 bytes, of which 41 are there. cut.xpm promises three rows and
    // has one, so row 2 is the first that is missing.
    const std::vector<TBad> Bad = {
        { "text.bmp", "just words\n", "Not a BMP, PNG, XPM, ICO or CUR file" },
        { "empty.xpm", "", "Not a BMP, PNG, XPM, ICO or CUR file" },
        { "header.bmp", "BM" + std::string(12, '\0') + "\x7c" + std::string(40, '\0'),
            "BMP header ends early" },
        { "cut.xpm", Lines({ "/* XPM */", "\"1 3 1 1\",", "\"a c #FFFFFF\",", "\"a\"," }),
            "XPM file ends before the end of pixel row 2" },
        { "token.xpm", Lines({ "/* XPM */", "\"1 1 1 1 x\",", "\"a c #FFFFFF\",", "\"a\"};" }),
            "'x' is not a valid integer value" },
        { "short.png", PngOf(16, 16, MakePixels(16, 16, [](int X, int) { return X * 999u; }), 60),
            "PNG ends early" },
        { "garbled.png",
            [] {
                std::string File = PngOf(2, 2, { kRed, kBlue, kRed, kBlue });
                // The last 12 bytes are the IEND chunk and the 4 before them the checksum of the
                // preceding chunk. Position size - 14 lies in that checksum, so the stored sum
                // changes while the data stays as it was.
                File[File.size() - 14] ^= 1;
                return File;
            }(),
            "PNG chunk checksum does not match" },
    };
    std::vector<std::string> Args = { "good1.bmp", "missing.xpm" };
    std::string Expected = "bitloom: missing.xpm: File not found\n";
    for (const TBad& File : Bad) {
        Write(File.Name, File.Bytes);
        Args.push_back(File.Name);
        Expected += "bitloom: " + std::string(File.Name) + ": " + File.Message + "\n";
    }
    // More colours than the window's table holds convert all the same.
    Write("many.bmp", Bmp24(200, 82, ManyColours));
    // With 200 x 82 = 16400 distinct colours this picture counts among those converted.
    Args.push_back("many.bmp");
    Args.push_back("good2.xpm");
    Write("good1.bmp", Bmp24(1, 1, { kRed }));
    Write("good2.xpm", ExportText(1, 1, { kBlue }, "good2.xpm"));

    TRunResult Result = Run(Args);
    EXPECT_EQ(Result.ExitCode, 1);
    // Files are converted side by side, so their reports come in any order before the summary.
    auto SortedLines = [](std::string Text) {
        std::vector<std::string> Lines;
        // The text is taken by value and eaten from the front, a line at a time; anything after
        // the last newline is dropped.
        for (std::size_t End; (End = Text.find('\n')) != std::string::npos; Text.erase(0, End + 1))
            Lines.push_back(Text.substr(0, End));
        // The last line is left out of the sorting, so the summary still has to come last. The
        // test for an empty list is needed because end() - 1 would not be valid there.
        if (!Lines.empty())
            std::sort(Lines.begin(), Lines.end() - 1);
        return Lines;
    };
    // The seven entries of Bad and missing.xpm make eight failures; good1.bmp, many.bmp and
    // good2.xpm are the three converted.
    EXPECT_EQ(SortedLines(Result.Err), SortedLines(Expected + "bitloom: 3 converted, 8 failed\n"));
    EXPECT_TRUE(fs::exists(Folder / "good1.xpm"));
    EXPECT_TRUE(fs::exists(Folder / "good2.bmp"));
    EXPECT_TRUE(fs::exists(Folder / "many.xpm"));
    // These are the names the outputs would have had, with the extension swapped, so a file begun
    // before the error and left behind is noticed.
    for (const char* Output : { "text.xpm", "empty.bmp", "header.xpm", "cut.bmp", "token.bmp",
             "short.xpm", "garbled.xpm" })
        EXPECT_FALSE(fs::exists(Folder / Output)) << Output;
}

TEST_F(CliTest, InputsThatWouldMeetAreRefusedBeforeAnythingIsWritten)
{
    const std::string Bmp = Bmp24(1, 1, { kRed });
    Write("x.bmp", Bmp);
    Write("x.xpm", ExportText(1, 1, { kBlue }, "x.xpm"));
    Write("one/y.bmp", Bmp);
    Write("two/y.bmp", Bmp);
    Write("z.bmp", Bmp);
    // x.bmp would become x.xpm and x.xpm would become x.bmp, so each would overwrite the other's
    // source. --force allows replacing old outputs but not this, and z.bmp, which meets nothing,
    // is still converted.
    TRunResult Result = Run({ "-j", "1", "--force", "x.bmp", "x.xpm", "z.bmp" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err,
        "bitloom: x.bmp: x.xpm is also an input\n"
        "bitloom: x.xpm: x.bmp is also an input\n"
        "bitloom: 1 converted, 2 failed\n");
    EXPECT_EQ(Read("x.bmp"), Bmp);

    // All three lead to out/y.xpm. The first input named keeps the output and the later ones fail,
    // even "./one/y.bmp", which is the first file under another spelling.
    Result = Run({ "-d", "out", "one/y.bmp", "two/y.bmp", "./one/y.bmp" });
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Err,
        "bitloom: two/y.bmp: out/y.xpm is also the output of one/y.bmp\n"
        "bitloom: ./one/y.bmp: out/y.xpm is also the output of one/y.bmp\n"
        "bitloom: 1 converted, 2 failed\n");
    EXPECT_TRUE(fs::exists(Folder / "out/y.xpm"));
}

TEST_F(CliTest, ExitCodesAndWhatGoesWhere)
{
    Write("a.bmp", Bmp24(1, 1, { kRed }));
    Write("b.bmp", Bmp24(1, 1, { kBlue }));
    struct TCase {
        std::vector<std::string> Args;
        int ExitCode;
        std::string_view OutStart;
        std::string_view ErrStart;
    };
    // The case table holds only views of its texts, so this string needs a name and has to live as
    // long as the table; a temporary would be gone before the loop.
    const std::string VersionLine = "bitloom " + std::string(bitloom::Version()) + "\n";
    // The cases share one folder and run in order: the first --quiet run writes a.xpm, and the
    // same command then fails because of it. That second run also shows that --quiet drops the
    // summary but not the errors.
    const std::vector<TCase> Cases = {
        { { "--help" }, 0, "Converts BMP, PNG, ICO and CUR files to XPM", "" },
        { { "--version" }, 0, VersionLine, "" },
        { {}, 2, "", "bitloom: INPUT is required\nTry 'bitloom --help'" },
        { { "--frobnicate", "a.bmp" }, 2, "",
            "bitloom: unrecognised option '--frobnicate'\nTry 'bitloom --help'" },
        { { "--frobnicate" }, 2, "",
            "bitloom: unrecognised option '--frobnicate'\nTry 'bitloom --help'" },
        { { "-o", "x.xpm", "a.bmp", "b.bmp" }, 2, "", "bitloom: -o names the output of one input" },
        { { "--quiet", "a.bmp" }, 0, "", "" },
        { { "--quiet", "a.bmp" }, 1, "", "bitloom: a.xpm: File already exists\n" },
        { { "b.bmp" }, 0, "", "bitloom: 1 converted, 0 failed\n" },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args.empty() ? "no arguments" : Case.Args[0]);
        TRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.ExitCode, Case.ExitCode);
        // Only the beginning is compared, so the help text may grow. An output shorter than the
        // expected start is taken whole and fails the comparison.
        EXPECT_EQ(Result.Out.substr(0, Case.OutStart.size()), Case.OutStart);
        EXPECT_EQ(Result.Err.substr(0, Case.ErrStart.size()), Case.ErrStart);
        // An empty start matches any text, so where no error text is expected the stream is
        // checked to be really empty.
        if (Case.ErrStart.empty()) {
            EXPECT_EQ(Result.Err, "");
        }
    }
}

TEST_F(CliTest, ManyFilesAtOnceGiveWhatOneAtATimeGives)
{
    // The folder and the number of jobs are replaced by position for the second run, so they must
    // stay at places 1 and 3, in front of the file names.
    std::vector<std::string> Args = { "-d", "one-by-one", "-j", "1" };
    for (int Index = 0; Index < 120; ++Index) {
        const std::string Name = "icon" + std::to_string(Index);
        // The colours depend on Index, so neighbouring files differ, and an output written under
        // the wrong name or mixed with another shows up in the comparison.
        const TPixels Pixels = MakePixels(
            16, 16, [Index](int X, int Y) { return std::uint32_t((X * Index) ^ (Y << 9)); });
        if (Index % 2 == 0)
            Write(Name + ".bmp", Bmp24(16, 16, Pixels));
        else
            Write(Name + ".xpm", ExportText(16, 16, Pixels, Name));
        Args.push_back(Name + (Index % 2 == 0 ? ".bmp" : ".xpm"));
    }
    TRunResult Serial = Run(Args);
    ASSERT_EQ(Serial.ExitCode, 0) << Serial.Err;
    Args[1] = "parallel";
    Args[3] = "8";
    TRunResult Parallel = Run(Args);
    ASSERT_EQ(Parallel.ExitCode, 0) << Parallel.Err;
    EXPECT_EQ(Parallel.Err, "bitloom: 120 converted, 0 failed\n")
        << "no progress when not a terminal";
    for (int Index = 0; Index < 120; ++Index) {
        // Even numbers went in as BMP and come out as XPM, odd ones the other way round, so both
        // directions are compared.
        const std::string Name
            = "icon" + std::to_string(Index) + (Index % 2 == 0 ? ".xpm" : ".bmp");
        ASSERT_EQ(Read("parallel/" + Name), Read("one-by-one/" + Name)) << Name;
    }
}

TEST_F(CliTest, ATerminalSeesAProgressBarThatMakesWayForTheSummary)
{
    std::vector<std::string> Args = { "-j", "2" };
    for (int Index = 0; Index < 40; ++Index) {
        Write('p' + std::to_string(Index) + ".bmp", Bmp24(8, 8, TPixels(64, std::uint32_t(Index))));
        Args.push_back('p' + std::to_string(Index) + ".bmp");
    }
    Args.push_back("nothing.bmp");
    // The terminal turns each newline into CR LF, which is why the texts expected below end in
    // \r\n.
    TRunResult Result = RunOnTerminal(BITLOOM_CLI, Args, Folder);
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_NE(Result.Err.find("files/s"), std::string::npos) << Result.Err;
    // The total is the 40 pictures and nothing.bmp, so an input that fails counts in the progress
    // as well.
    EXPECT_NE(Result.Err.find("/41 files"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find("bitloom: nothing.bmp: File not found\r\n"), std::string::npos);
    // The summary stands alone on the last line: the bar before it, if any, was cleared.
    const std::string Summary = "bitloom: 40 converted, 1 failed\r\n";
    // The sizes are unsigned, so a shorter text would wrap in the subtraction below; the test
    // stops here instead.
    ASSERT_GE(Result.Err.size(), Summary.size());
    EXPECT_EQ(Result.Err.substr(Result.Err.size() - Summary.size()), Summary) << Result.Err;
    const std::size_t LastBar = Result.Err.rfind("files/s");
    // ESC [K erases to the end of the line. It must come after the last bar drawn, or remains of
    // the bar would stand beside the summary.
    EXPECT_NE(Result.Err.find("\033[K", LastBar), std::string::npos);

    // p1.xpm and p2.xpm exist from the run before, so --force is needed for success. Here --quiet
    // must silence both the bar and the summary, even on a terminal.
    TRunResult Quiet
        = RunOnTerminal(BITLOOM_CLI, { "--quiet", "--force", "p1.bmp", "p2.bmp" }, Folder);
    EXPECT_EQ(Quiet.ExitCode, 0);
    EXPECT_EQ(Quiet.Err, "");
}

}
