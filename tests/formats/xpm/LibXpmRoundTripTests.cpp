#include "files/TextFiles.h"
#include "formats/xpm/XpmDetails.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// The library's header comes last: its X11 macros (None, Status) would break the headers above.
#include <X11/xpm.h>

namespace {

// What the format's own library reads of a text: everything it keeps, the colour table by
// visual, and the pixels as the colours' c texts.
struct TLibXpmView {
    unsigned Width = 0;
    unsigned Height = 0;
    std::optional<std::pair<unsigned, unsigned>> Hotspot;
    std::vector<std::vector<std::string>> Colors;
    std::vector<std::pair<std::string, std::vector<std::string>>> Extensions;
    std::vector<unsigned> Pixels;
    bool operator==(const TLibXpmView&) const = default;
};

std::string TextOf(const char* Text) { return Text ? Text : "-"; }

TLibXpmView ViewOf(std::string Text)
{
    XpmImage Image;
    XpmInfo Info {};
    Info.valuemask = XpmReturnExtensions;
    TLibXpmView View;
    const int Result = XpmCreateXpmImageFromBuffer(Text.data(), &Image, &Info);
    EXPECT_EQ(Result, XpmSuccess) << Text;
    if (Result != XpmSuccess)
        return View;
    View.Width = Image.width;
    View.Height = Image.height;
    if (Info.valuemask & XpmHotspot)
        View.Hotspot.emplace(Info.x_hotspot, Info.y_hotspot);
    for (unsigned Index = 0; Index < Image.ncolors; ++Index) {
        const XpmColor& Color = Image.colorTable[Index];
        View.Colors.push_back({ TextOf(Color.symbolic), TextOf(Color.m_color),
            TextOf(Color.g4_color), TextOf(Color.g_color), TextOf(Color.c_color) });
    }
    for (unsigned Index = 0; Index < Info.nextensions; ++Index) {
        const XpmExtension& Extension = Info.extensions[Index];
        View.Extensions.emplace_back(Extension.name,
            std::vector<std::string>(Extension.lines, Extension.lines + Extension.nlines));
    }
    View.Pixels.assign(Image.data, Image.data + std::size_t(Image.width) * Image.height);
    XpmFreeXpmImage(&Image);
    XpmFreeXpmInfo(&Info);
    return View;
}

// Texts as window-manager themes and cursors write them, each read by the converter, written
// back and read by the format's library from both files.
TEST(LibXpmRoundTripTest, TheLibraryReadsTheSameFromTheFileAndItsCopy)
{
    const std::vector<std::string> Texts = {
        // A theme's icon: symbolic names beside their colours, None among them.
        "/* XPM */\nstatic char *icon[] = {\n\"3 2 3 1\",\n\"a c #FF0000 s background\",\n"
        "\"b s foreground m black g4 #555555 g #777777 c #0000FF\",\n\"c c None s mask\",\n"
        "\"abc\",\n\"cba\"};\n",
        // A cursor: hotspot and extensions, several strings a line.
        "/* XPM */ static char *cur[] = {\"2 2 2 1 1 0 XPMEXT\", \"x c #000000\", \". c #FFFFFF\","
        " \"x.\", \".x\", \"XPMEXT cursor name\", \"line\", \"XPMEXT empty\", \"XPMENDEXT\"};\n",
        // XPM 2 with a mono and a grey visual.
        "! XPM2\n2 1 2 2\naa m white c #00FF00\nbb g #808080 c #0000FF\naabb\n",
        // Keys of three characters, a colour that the picture does not use.
        "/* XPM */\n\"2 1 3 3\",\n\"abc c #102030\",\n\"abd c #405060\",\n\"zzz c #708090\",\n"
        "\"abdabc\"};\n",
    };
    for (const std::string& Text : Texts) {
        SCOPED_TRACE(Text);
        platform::TBitmap Picture;
        xpm::TXpmDetails Details;
        xpm::TXpmReadOptions Options;
        Options.Rules = xpm::TXpmRules::Converter;
        Options.Details = &Details;
        auto Source = platform::TTextReader::FromMemory(Text);
        ASSERT_TRUE(xpm::ReadXpm(
            Source, Picture,
            [](const xpm::TColorRequest&) -> std::optional<xpm::TColorAnswer> {
                return xpm::TColorAnswer(platform::clWhite, true);
            },
            [](int, int) { return false; }, Options));
        xpm::TWideXpmExport Export;
        ASSERT_TRUE(Export.Scan(Picture, {}, xpm::kWholePicture, xpm::kPortableLayout));
        support::TMemorySink Copy(platform::TLineEnd::Lf);
        Export.WriteNamed("copy", Copy, &Details);
        SCOPED_TRACE(Copy.Text);
        // XPM 2 is read by the library too; the copy is XPM 3.
        EXPECT_EQ(ViewOf(Copy.Text), ViewOf(Text));
    }
}

}
