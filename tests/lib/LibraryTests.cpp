/*
 * Exercises bitloom's C interface with GoogleTest: recognising formats, decoding, encoding, error
 * texts, and icon and cursor entries. Most round trips run from pixel bytes through Encode or
 * EncodeIcon to a file in memory, then through Decode into a TImage whose pixels are compared;
 * other input comes from files under BITLOOM_TEST_DATA or from short literals. The library keeps a
 * last error for each thread and a successful decode clears it, so a test reads the text straight
 * after the call it belongs to. Structs handed to the library carry their own size, and several
 * tests shorten it to show which fields are then left alone.
 */
#include "lib/bitloom.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets a unique_ptr give an image back through the library's own release function instead of
// delete. A unique_ptr does not run its deleter on null, so an empty TImage makes no call.
struct TImageDeleter {
    void operator()(bitloom_image* Image) const { bitloom_image_free(Image); }
};
using TImage = std::unique_ptr<bitloom_image, TImageDeleter>;

// A literal becomes a string_view by looking for its terminating zero, so text with a zero byte
// inside would be cut there. The icon heads further down are built with an explicit length for
// that reason.
std::vector<std::uint8_t> Bytes(std::string_view Text) { return { Text.begin(), Text.end() }; }

// A file that cannot be opened gives an empty vector and no failure here; the calling test then
// fails on the decoder's answer.
std::vector<std::uint8_t> ReadData(const std::string& Name)
{
    std::ifstream File(std::string(BITLOOM_TEST_DATA) + "/" + Name, std::ios::binary);
    return { std::istreambuf_iterator<char>(File), {} };
}

// Wraps bitloom_decode so that the result has an owner on every path, including a failed ASSERT in
// the caller. Null Limits leave the library's own in force.
bitloom_error Decode(
    const std::vector<std::uint8_t>& Data, TImage& Image, const bitloom_limits* Limits = nullptr)
{
    bitloom_image* Result = nullptr;
    const bitloom_error Code = bitloom_decode(Data.data(), Data.size(), Limits, &Result);
    // Runs after a refusal too: the image held from an earlier call is freed, and Image ends up
    // null unless the library handed one out. Tests that reuse one TImage for several decodes rely
    // on this.
    Image.reset(Result);
    return Code;
}

// Rows are passed without padding, so the stride is Width * 4, and null options ask for the
// defaults. EXPECT_EQ is used because ASSERT_EQ can only return from a void function; after a
// failure with Data still null the result is an empty vector.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& Rgba, std::uint32_t Width,
    std::uint32_t Height, bitloom_output Output)
{
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    EXPECT_EQ(bitloom_encode(Rgba.data(), Width, Height, Width * 4, Output, nullptr, &Data, &Size),
        BITLOOM_OK)
        << bitloom_last_error();
    // The copy has to be made before bitloom_free, since the buffer belongs to the library's
    // allocator.
    std::vector<std::uint8_t> Result(Data, Data + Size);
    bitloom_free(Data);
    return Result;
}

// A 3 x 2 picture: red, green, blue over a transparent grey, white, a half-transparent black.
const std::vector<std::uint8_t> kPicture = {
    255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, //
    128, 128, 128, 0, /**/ 255, 255, 255, 255, /**/ 0, 0, 0, 100, //
};

TEST(LibraryRecognise, KnowsEachFormatByItsFirstBytes)
{
    struct TCase {
        // Kept as std::string because its size counts zero bytes, which the ICO and CUR heads
        // contain.
        std::string Head;
        bitloom_format Format;
    };
    const TCase Cases[] = {
        { "BM", BITLOOM_FORMAT_BMP },
        { "\x89PNG\r\n\x1a\n", BITLOOM_FORMAT_PNG },
        { "/* XPM */\n", BITLOOM_FORMAT_XPM },
        // A byte-order mark and blank lines may stand before the comment.
        { "\xEF\xBB\xBF\n\n/* XPM */\n", BITLOOM_FORMAT_XPM },
        // A reserved 0, the type and the count of entries, whatever it is.
        { std::string("\0\0\1\0\1\0", 6), BITLOOM_FORMAT_ICO },
        { std::string("\0\0\2\0\0\0", 6), BITLOOM_FORMAT_CUR },
        { std::string("\0\0\3\0\1\0", 6), BITLOOM_FORMAT_UNKNOWN },
        { std::string("\0\1\1\0\1\0", 6), BITLOOM_FORMAT_UNKNOWN },
        // Too short to hold the count.
        { std::string("\0\0\1\0", 4), BITLOOM_FORMAT_UNKNOWN },
        { "GIF89a", BITLOOM_FORMAT_UNKNOWN },
        { "B", BITLOOM_FORMAT_UNKNOWN },
        { "", BITLOOM_FORMAT_UNKNOWN },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(bitloom_recognise(Case.Head.data(), Case.Head.size()), Case.Format) << Case.Head;
    // A null pointer has to be answered without reading the ten bytes that the length promises.
    EXPECT_EQ(bitloom_recognise(nullptr, 10), BITLOOM_FORMAT_UNKNOWN);
}

TEST(LibraryMessages, EveryCodeHasItsOwnText)
{
    std::vector<std::string> Texts;
    // Walks the codes as consecutive integers, so it covers them only while BITLOOM_OK is the
    // lowest and BITLOOM_ERROR_INTERNAL the highest. A code placed after the latter would not be
    // visited.
    for (int Code = BITLOOM_OK; Code <= BITLOOM_ERROR_INTERNAL; ++Code) {
        const std::string Text = bitloom_error_message(static_cast<bitloom_error>(Code));
        EXPECT_FALSE(Text.empty()) << Code;
        // Texts holds the messages of the earlier codes only, so a count above 0 means that two
        // codes share one text.
        EXPECT_EQ(std::count(Texts.begin(), Texts.end(), Text), 0) << Text;
        Texts.push_back(Text);
    }
    EXPECT_STRNE(bitloom_error_message(static_cast<bitloom_error>(99)), "");
    // The version is spelled out here and has to change together with the library's.
    EXPECT_STREQ(bitloom_version(), "1.1.0");
}

TEST(LibraryDecode, RefusesWithTheDecodersReason)
{
    struct TCase {
        std::vector<std::uint8_t> Data;
        bitloom_error Code;
        // An empty Message means that some text is required but its wording is left open.
        std::string Message;
    };
    const TCase Cases[] = {
        { ReadData("bmpsuite/q/rgb24jpeg.bmp"), BITLOOM_ERROR_INVALID_IMAGE,
            "BMP compression 4 (JPEG) is not supported" },
        { ReadData("bmpsuite/b/badwidth.bmp"), BITLOOM_ERROR_INVALID_IMAGE,
            "BMP picture of -127 x 64 pixels is not supported" },
        { Bytes("GIF89a...."), BITLOOM_ERROR_UNKNOWN_FORMAT,
            "Not a BMP, PNG, XPM, ICO or CUR file" },
        // The values line, then the first colour line, then a colour that has no X11 name.
        { Bytes("/* XPM */\n\"1 1 2 1\",\n\"a c red\",\n\"b c nosuchcolour\",\n\"a\"\n"),
            BITLOOM_ERROR_UNKNOWN_COLOR, "Unknown colour name \"nosuchcolour\" in line 4" },
        // The text ends inside its pixel rows.
        { Bytes("/* XPM */\n\"2 2 1 1\",\n\"a c red\",\n\"aa\"\n"), BITLOOM_ERROR_INVALID_IMAGE,
            "XPM file ends before the end of pixel row 2" },
        // A values line of no columns: the reader takes it, but no caller could use it.
        { Bytes("/* XPM */\n\"0 2 1 1\",\n\"a c red\",\n\"\",\n\"\"\n"),
            BITLOOM_ERROR_INVALID_IMAGE, "The picture holds no pixels" },
        // The PNG signature and nothing of its chunks.
        { Bytes("\x89PNG\r\n\x1a\n"), BITLOOM_ERROR_INVALID_IMAGE, "" },
    };
    for (const TCase& Case : Cases) {
        // A new TImage for each case keeps one case's result out of the next one's null check.
        TImage Image;
        EXPECT_EQ(Decode(Case.Data, Image), Case.Code) << Case.Message;
        EXPECT_EQ(Image, nullptr);
        if (Case.Message.empty())
            EXPECT_STRNE(bitloom_last_error(), "");
        else
            EXPECT_EQ(bitloom_last_error(), Case.Message);
    }
}

TEST(LibraryDecode, ClearsTheLastErrorOnSuccess)
{
    TImage Image;
    // Leaves a message behind on purpose; without it the empty text at the end would prove
    // nothing.
    ASSERT_EQ(Decode(Bytes("nothing"), Image), BITLOOM_ERROR_UNKNOWN_FORMAT);
    ASSERT_EQ(Decode(ReadData("bmpsuite/g/pal8.bmp"), Image), BITLOOM_OK);
    EXPECT_STREQ(bitloom_last_error(), "");
}

TEST(LibraryDecode, KeepsEachThreadsLastErrorApart)
{
    TImage Image;
    // Sets this thread's message first. The other thread then fails for a different reason, so a
    // message shared between threads would show up as the JPEG text in the last check.
    ASSERT_EQ(Decode(Bytes("nothing"), Image), BITLOOM_ERROR_UNKNOWN_FORMAT);
    std::thread Other([] {
        TImage OtherImage;
        EXPECT_EQ(
            Decode(ReadData("bmpsuite/q/rgb24jpeg.bmp"), OtherImage), BITLOOM_ERROR_INVALID_IMAGE);
    });
    // Joining first guarantees that the other thread's failing call has finished before this
    // thread's message is read.
    Other.join();
    EXPECT_STREQ(bitloom_last_error(), "Not a BMP, PNG, XPM, ICO or CUR file");
}

TEST(LibraryDecode, RefusesMissingArguments)
{
    const std::vector<std::uint8_t> Data = ReadData("bmpsuite/g/pal8.bmp");
    EXPECT_EQ(
        bitloom_decode(Data.data(), Data.size(), nullptr, nullptr), BITLOOM_ERROR_INVALID_ARGUMENT);
    // A non-null marker that is never dereferenced: finding null afterwards shows that the library
    // cleared the output itself even though it refused the call.
    bitloom_image* Image = reinterpret_cast<bitloom_image*>(1);
    EXPECT_EQ(bitloom_decode(nullptr, 10, nullptr, &Image), BITLOOM_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Image, nullptr);
    // Every field is 0, the size included, because bitloom_limits_init was not called. A struct
    // that does not state its size is refused, not taken as one without limits.
    bitloom_limits Unset {};
    EXPECT_EQ(
        bitloom_decode(Data.data(), Data.size(), &Unset, &Image), BITLOOM_ERROR_INVALID_ARGUMENT);
}

TEST(LibraryDecode, NamedColoursAndNoneAsTheConverterReadsThem)
{
    TImage Image;
    ASSERT_EQ(Decode(ReadData("xpm/two_char_keys_named.xpm"), Image), BITLOOM_OK)
        << bitloom_last_error();
    // ASSERT stops the test on a wrong size, so the 12 bytes read below, 3 pixels of 4 bytes, lie
    // within the first row.
    ASSERT_EQ(Image->width, 3u);
    ASSERT_EQ(Image->height, 2u);
    EXPECT_EQ(Image->format, BITLOOM_FORMAT_XPM);
    EXPECT_EQ(Image->has_alpha, 1);
    EXPECT_EQ(Image->has_hotspot, 0);
    // "  ..XX": None (white beneath alpha 0), #FFFF00, blue.
    const std::vector<std::uint8_t> FirstRow(Image->pixels, Image->pixels + 12);
    EXPECT_EQ(FirstRow,
        (std::vector<std::uint8_t> { 255, 255, 255, 0, 255, 255, 0, 255, 0, 0, 255, 255 }));
}

// Each format's file of the 3 x 2 picture within and beyond each limit a caller may lower.
TEST(LibraryDecode, RefusesWhatIsBeyondTheCallersLimits)
{
    // A 0 in Width, Height or Pixels leaves that limit as bitloom_limits_init set it, so a case
    // can lower one limit alone.
    struct TLimitCase {
        std::uint32_t Width;
        std::uint32_t Height;
        std::uint64_t Pixels;
        bitloom_error Code;
    };
    // The limits are inclusive: 3, 2 and 6 just admit the 3 x 2 picture. Each refusal lowers one
    // limit by one, to 2 columns, 1 row or 5 pixels, so each limit is shown to refuse without help
    // from the others.
    const TLimitCase Cases[] = {
        { 3, 2, 6, BITLOOM_OK },
        { 2, 0, 0, BITLOOM_ERROR_TOO_LARGE },
        { 0, 1, 0, BITLOOM_ERROR_TOO_LARGE },
        { 0, 0, 5, BITLOOM_ERROR_TOO_LARGE },
        // Above the library's own bounds a limit counts as the bound.
        { UINT32_MAX, UINT32_MAX, UINT64_MAX, BITLOOM_OK },
    };
    for (bitloom_output Output : { BITLOOM_OUTPUT_BMP, BITLOOM_OUTPUT_PNG, BITLOOM_OUTPUT_XPM }) {
        const std::vector<std::uint8_t> File = Encode(kPicture, 3, 2, Output);
        for (const TLimitCase& Case : Cases) {
            bitloom_limits Limits;
            // Has to come before the overrides, as it fills the fields that the case leaves alone.
            bitloom_limits_init(&Limits);
            if (Case.Width)
                Limits.max_width = Case.Width;
            if (Case.Height)
                Limits.max_height = Case.Height;
            if (Case.Pixels)
                Limits.max_pixels = Case.Pixels;
            TImage Image;
            EXPECT_EQ(Decode(File, Image, &Limits), Case.Code)
                << Output << " " << Case.Width << " " << Case.Height << " " << Case.Pixels;
            if (Case.Code == BITLOOM_ERROR_TOO_LARGE) {
                // Position 0 means that the message starts with this text; what follows it is not
                // fixed by the test.
                EXPECT_EQ(std::string(bitloom_last_error()).find("A picture of 3 x 2 pixels"), 0u);
            }
        }
    }
}

// An older caller's limits of only the width field: the later fields are the library's own.
TEST(LibraryDecode, ReadsOnlyTheFieldsOfTheCallersSize)
{
    bitloom_limits Limits;
    bitloom_limits_init(&Limits);
    Limits.max_width = 3;
    // Would refuse the picture, which is 2 rows high, if it were read. Success therefore shows
    // that the library stopped at the stated size.
    Limits.max_height = 1;
    // The offset of max_height equals the number of bytes before it, so this size covers max_width
    // and leaves out everything from max_height on.
    Limits.size = offsetof(bitloom_limits, max_height);
    TImage Image;
    EXPECT_EQ(Decode(Encode(kPicture, 3, 2, BITLOOM_OUTPUT_PNG), Image, &Limits), BITLOOM_OK);
}

TEST(LibraryEncode, EachOutputReadsBackAsTheConverterKeepsIt)
{
    // Alpha as each output keeps it: none in a 24-bit BMP; every value in a 32-bit one and in
    // PNG; in XPM a transparent pixel becomes "None" (white) and every other one opaque.
    const std::vector<std::uint8_t> Opaque = {
        255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, //
        128, 128, 128, 255, /**/ 255, 255, 255, 255, /**/ 0, 0, 0, 255, //
    };
    // Two pixels come back as white with alpha 0: the grey one, which had alpha 0, and the black
    // one with alpha 100, which falls on the transparent side in XPM. Their own colours are lost.
    const std::vector<std::uint8_t> AsXpm = {
        255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, //
        255, 255, 255, 0, /**/ 255, 255, 255, 255, /**/ 255, 255, 255, 0, //
    };
    struct TCase {
        bitloom_output Output;
        bitloom_format Format;
        // A reference, so the vectors have to outlive Cases; they are declared before it or at
        // namespace scope.
        const std::vector<std::uint8_t>& Expected;
    };
    const TCase Cases[] = {
        { BITLOOM_OUTPUT_BMP, BITLOOM_FORMAT_BMP, Opaque },
        { BITLOOM_OUTPUT_BMP_ALPHA, BITLOOM_FORMAT_BMP, kPicture },
        { BITLOOM_OUTPUT_PNG, BITLOOM_FORMAT_PNG, kPicture },
        { BITLOOM_OUTPUT_XPM, BITLOOM_FORMAT_XPM, AsXpm },
    };
    for (const TCase& Case : Cases) {
        TImage Image;
        ASSERT_EQ(Decode(Encode(kPicture, 3, 2, Case.Output), Image), BITLOOM_OK)
            << Case.Output << ": " << bitloom_last_error();
        EXPECT_EQ(Image->format, Case.Format);
        // 24 bytes are 3 * 2 pixels of 4 bytes, read as one run, which expects decoded rows
        // without padding.
        EXPECT_EQ(std::vector<std::uint8_t>(Image->pixels, Image->pixels + 24), Case.Expected)
            << Case.Output;
    }
}

TEST(LibraryEncode, AnOpaquePictureWithAlphaIsA24BitBmp)
{
    const std::vector<std::uint8_t> Opaque(3 * 2 * 4, 200);
    const std::vector<std::uint8_t> File = Encode(Opaque, 3, 2, BITLOOM_OUTPUT_BMP_ALPHA);
    // Guards the index below: a shorter file ends the test here instead of being read past its
    // end.
    ASSERT_GT(File.size(), 30u);
    // In a BMP file the bit count stands at offset 28, 14 bytes of file header and 14 more into
    // the info header. This is its low byte.
    EXPECT_EQ(File[28], 24);
    EXPECT_EQ(File, Encode(Opaque, 3, 2, BITLOOM_OUTPUT_BMP));
}

TEST(LibraryEncode, DeclaresTheNameAsACIdentifier)
{
    bitloom_encode_options Options {};
    Options.size = sizeof Options;
    // Breaks two rules of C identifiers at once. The leading digit gets an underscore before it,
    // the space turns into one, and "_xpm" is appended, which gives _2_icons_xpm.
    Options.xpm_name = "2 icons";
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    // Calls the library directly because the Encode helper always passes null options.
    ASSERT_EQ(bitloom_encode(kPicture.data(), 3, 2, 12, BITLOOM_OUTPUT_XPM, &Options, &Data, &Size),
        BITLOOM_OK);
    const std::string Text(reinterpret_cast<char*>(Data), Size);
    bitloom_free(Data);
    EXPECT_NE(Text.find("static char *_2_icons_xpm[]={\n"), std::string::npos) << Text;
}

TEST(LibraryEncode, RefusesBadArguments)
{
    struct TCase {
        const std::uint8_t* Pixels;
        std::uint32_t Width;
        std::uint32_t Height;
        std::size_t Stride;
        // An int, so that the table can hold 17, a number the library has to refuse as an output.
        int Output;
    };
    // Each case spoils one argument of an otherwise valid call. A stride of 11 is one byte short
    // of 3 * 4, and the width of 32768 comes with a matching stride so that only the width can be
    // at fault. kPicture has just 24 bytes, so that refusal has to come before any pixels are
    // read.
    const TCase Cases[] = {
        { nullptr, 3, 2, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 0, 2, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 0, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 32768, 1, 32768 * 4, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 2, 11, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 2, 12, 17 },
    };
    for (const TCase& Case : Cases) {
        // Both outputs start with values other than null and 0, so the checks below show that a
        // refusal resets them.
        std::uint8_t* Data = reinterpret_cast<std::uint8_t*>(1);
        std::size_t Size = 1;
        EXPECT_EQ(bitloom_encode(Case.Pixels, Case.Width, Case.Height, Case.Stride,
                      static_cast<bitloom_output>(Case.Output), nullptr, &Data, &Size),
            BITLOOM_ERROR_INVALID_ARGUMENT)
            << Case.Width << " " << Case.Stride << " " << Case.Output;
        EXPECT_EQ(Data, nullptr);
        EXPECT_EQ(Size, 0u);
        EXPECT_STRNE(bitloom_last_error(), "");
    }
}

TEST(LibraryEncode, WritesAnXpmOfAsManyColoursAsThePictureHas)
{
    // 128 x 128 pixels, each of its own colour: more than the 16368 of the window's colour
    // table, which the converter's XPM files are not bound to.
    constexpr std::uint32_t kSide = 128;
    std::vector<std::uint8_t> Rgba;
    // Red takes the low byte of Index and green the next one, so no two pixels share a colour: 300
    // gives red 44 and green 1. Alpha is 255 throughout, which lets the XPM round trip return the
    // exact bytes.
    for (std::uint32_t Index = 0; Index < kSide * kSide; ++Index)
        Rgba.insert(Rgba.end(), { std::uint8_t(Index), std::uint8_t(Index >> 8), 0, 255 });
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    ASSERT_EQ(bitloom_encode(
                  Rgba.data(), kSide, kSide, kSide * 4, BITLOOM_OUTPUT_XPM, nullptr, &Data, &Size),
        BITLOOM_OK);
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    // The XPM values line: 128 columns, 128 rows, 128 * 128 = 16384 colours and 3 characters for
    // each pixel's key.
    EXPECT_NE(Text.find("\"128 128 16384 3\""), std::string::npos);
    bitloom_image* Image = nullptr;
    ASSERT_EQ(bitloom_decode(Data, Size, nullptr, &Image), BITLOOM_OK) << bitloom_last_error();
    EXPECT_EQ(std::vector<std::uint8_t>(Image->pixels, Image->pixels + Rgba.size()), Rgba);
    bitloom_image_free(Image);
    bitloom_free(Data);
}

// A 32 x 16 picture for the icons: its colours from where a pixel lies, its alpha falling
// from opaque at the left to 0 at the right.
std::vector<std::uint8_t> IconPicture()
{
    std::vector<std::uint8_t> Rgba;
    // Blue wraps at 256: the last pixel has 31 * 15 = 465, stored as 209. Alpha uses whole-number
    // division, so column 16 gets 255 - 131 = 124 and column 30 still has 9; only column 31
    // reaches 0.
    for (std::uint32_t Y = 0; Y < 16; ++Y)
        for (std::uint32_t X = 0; X < 32; ++X)
            Rgba.insert(Rgba.end(),
                { std::uint8_t(X * 8), std::uint8_t(Y * 16), std::uint8_t(X * Y),
                    std::uint8_t(255 - X * 255 / 31) });
    return Rgba;
}

// Tests fill this by position, as in { { 32, 16 }, false, 7, 10 }, so the order of the fields
// matters. With Sizes empty the choice of sizes is left to the library.
struct TIconOptions {
    std::vector<std::uint32_t> Sizes;
    bool Enlarge = false;
    // A cursor's hotspot where both are at least 0.
    int HotspotX = -1;
    int HotspotY = -1;
};

// The 32 x 16 picture as an icon or a cursor, or the refusal's code in Code.
std::vector<std::uint8_t> EncodeIcon(bitloom_output Output, const TIconOptions& Given,
    bitloom_error* Code = nullptr, const std::vector<std::uint8_t>& Rgba = IconPicture())
{
    // The call below passes a fixed 32 x 16 size, so a caller's own Rgba needs at least 32 * 16 *
    // 4 = 2048 bytes. The pointer into Given.Sizes is needed only until the call returns.
    bitloom_encode_options Options {};
    Options.size = sizeof Options;
    Options.icon_sizes = Given.Sizes.data();
    Options.icon_size_count = Given.Sizes.size();
    Options.icon_enlarge = Given.Enlarge ? 1 : 0;
    Options.has_hotspot = Given.HotspotX >= 0 ? 1 : 0;
    // The default of -1 turns into the largest 32-bit value here; has_hotspot is 0 then, and the
    // library has to ignore both coordinates.
    Options.hotspot_x = std::uint32_t(Given.HotspotX);
    Options.hotspot_y = std::uint32_t(Given.HotspotY);
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    const bitloom_error Result
        = bitloom_encode(Rgba.data(), 32, 16, 32 * 4, Output, &Options, &Data, &Size);
    // A caller that passes Code expects a refusal and checks it itself; otherwise anything but
    // success fails the test.
    if (Code)
        *Code = Result;
    else
        EXPECT_EQ(Result, BITLOOM_OK) << bitloom_last_error();
    // After a refusal Data is null and Size 0, which gives the empty vector that the refusal tests
    // look for.
    std::vector<std::uint8_t> File(Data, Data + Size);
    bitloom_free(Data);
    return File;
}

bitloom_icon_entry EntryInfo(const std::vector<std::uint8_t>& File, std::size_t Index)
{
    bitloom_icon_entry Entry {};
    // Tells the library how much of the struct it may fill, so it has to be set before the call.
    Entry.size = sizeof Entry;
    EXPECT_EQ(bitloom_icon_entry_info(File.data(), File.size(), Index, &Entry), BITLOOM_OK)
        << bitloom_last_error();
    return Entry;
}

TEST(LibraryIcons, WritesEverySizeListedOnceAndListsThem)
{
    // 48 is larger than the picture and left out; 16 stands twice.
    const std::vector<std::uint8_t> File
        = EncodeIcon(BITLOOM_OUTPUT_ICO, { { 16, 8, 48, 32, 16 } });
    ASSERT_EQ(bitloom_recognise(File.data(), File.size()), BITLOOM_FORMAT_ICO);
    std::size_t Count = 0;
    ASSERT_EQ(bitloom_icon_entries(File.data(), File.size(), &Count), BITLOOM_OK);
    ASSERT_EQ(Count, 3u);
    // Entries stand in the order in which their sizes were first listed, not sorted; the second 16
    // adds nothing.
    const std::uint32_t Widths[] = { 16, 8, 32 };
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const bitloom_icon_entry Entry = EntryInfo(File, Index);
        EXPECT_EQ(Entry.width, Widths[Index]);
        // A size names the longer side and the 2 : 1 shape is kept, so 16 gives 16 x 8, 8 gives 8
        // x 4 and 32 gives 32 x 16.
        EXPECT_EQ(Entry.height, Widths[Index] / 2);
        EXPECT_EQ(Entry.bit_count, 32u);
        EXPECT_EQ(Entry.is_png, 0);
        EXPECT_EQ(Entry.has_hotspot, 0);
    }
    bitloom_icon_entry Beyond {};
    Beyond.size = sizeof Beyond;
    EXPECT_EQ(bitloom_icon_entry_info(File.data(), File.size(), 3, &Beyond),
        BITLOOM_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(bitloom_last_error(), "There is no icon entry 3: the file has 3, counted from 0");
}

TEST(LibraryIcons, TheLargestEntryKeepsThePicturesPixels)
{
    const std::vector<std::uint8_t> Rgba = IconPicture();
    TImage Image;
    // The largest size is listed last and no size is asked for, so the decoder has to choose by
    // size and not take the first entry.
    ASSERT_EQ(Decode(EncodeIcon(BITLOOM_OUTPUT_ICO, { { 8, 32 } }), Image), BITLOOM_OK)
        << bitloom_last_error();
    EXPECT_EQ(Image->format, BITLOOM_FORMAT_ICO);
    ASSERT_EQ(Image->width, 32u);
    ASSERT_EQ(Image->height, 16u);
    EXPECT_EQ(Image->has_alpha, 1);
    EXPECT_EQ(Image->has_hotspot, 0);
    // A fully transparent pixel is stored black; every other keeps its colour and alpha.
    for (std::size_t At = 0; At < Rgba.size(); At += 4) {
        // True only for column 31, whose alpha is 0; its colours are not 0 in the source, so the
        // stored black is a real change.
        const bool Clear = Rgba[At + 3] == 0;
        for (std::size_t Channel = 0; Channel < 4; ++Channel)
            ASSERT_EQ(Image->pixels[At + Channel], Clear ? 0 : Rgba[At + Channel])
                << At / 4 << " " << Channel;
    }
}

TEST(LibraryIcons, TakesTheEntryNearestTheSizeAsked)
{
    const std::vector<std::uint8_t> File = EncodeIcon(BITLOOM_OUTPUT_ICO, { { 8, 16, 32 } });
    struct TCase {
        std::uint32_t Asked;
        std::uint32_t Width;
    };
    // The nearest size wins: 10 lies 2 from 8 and 6 from 16, and 17 lies 1 from 16 and 15 from 32.
    // In the ties, 12 is 4 away from both neighbours and 24 is 8 away.
    const TCase Cases[] = {
        { 0, 32 }, // none asked: the largest
        { 1, 8 },
        { 10, 8 },
        { 12, 16 }, // as near to 8 as to 16: the larger
        { 24, 32 }, // as near to 16 as to 32
        { 17, 16 },
        { 256, 32 },
    };
    for (const TCase& Case : Cases) {
        bitloom_limits Limits;
        bitloom_limits_init(&Limits);
        Limits.icon_size = Case.Asked;
        TImage Image;
        ASSERT_EQ(Decode(File, Image, &Limits), BITLOOM_OK) << bitloom_last_error();
        EXPECT_EQ(Image->width, Case.Width) << Case.Asked;
        // The same entry by its number.
        const std::size_t Index = Case.Width == 8 ? 0 : Case.Width == 16 ? 1 : 2;
        bitloom_image* Entry = nullptr;
        ASSERT_EQ(
            bitloom_decode_entry(File.data(), File.size(), Index, nullptr, &Entry), BITLOOM_OK);
        // Takes ownership so that the entry is freed on each pass, also when an ASSERT below
        // leaves the test. Entry stays usable as a plain pointer until then.
        const TImage Owned(Entry);
        // Checked before the comparison, whose byte count comes from Image alone.
        ASSERT_EQ(Entry->width, Image->width);
        EXPECT_EQ(std::memcmp(Entry->pixels, Image->pixels, Image->stride * Image->height), 0)
            << Case.Asked;
    }
}

TEST(LibraryIcons, TheLimitsApplyToTheEntryTaken)
{
    const std::vector<std::uint8_t> File = EncodeIcon(BITLOOM_OUTPUT_ICO, { { 16, 32 } });
    bitloom_limits Limits;
    bitloom_limits_init(&Limits);
    // Admits the entry of 16 pixels but not the one of 32. With no size asked for, the larger is
    // still chosen and refused; the decoder does not fall back to the one that would fit.
    Limits.max_width = 16;
    TImage Image;
    EXPECT_EQ(Decode(File, Image, &Limits), BITLOOM_ERROR_TOO_LARGE);
    EXPECT_EQ(std::string(bitloom_last_error()).find("A picture of 32 x 16 pixels"), 0u);
    Limits.icon_size = 16;
    EXPECT_EQ(Decode(File, Image, &Limits), BITLOOM_OK) << bitloom_last_error();
    // A caller of the older struct asks for no size: the largest entry, beyond its limits.
    Limits.size = offsetof(bitloom_limits, icon_size);
    EXPECT_EQ(Decode(File, Image, &Limits), BITLOOM_ERROR_TOO_LARGE);
}

TEST(LibraryIcons, ACursorKeepsItsHotspotScaledWithEachEntry)
{
    // The larger size comes first, so entry 1 below is the one of 16 pixels.
    const std::vector<std::uint8_t> File
        = EncodeIcon(BITLOOM_OUTPUT_CUR, { { 32, 16 }, false, 7, 10 });
    ASSERT_EQ(bitloom_recognise(File.data(), File.size()), BITLOOM_FORMAT_CUR);
    const bitloom_icon_entry Small = EntryInfo(File, 1);
    EXPECT_EQ(Small.has_hotspot, 1);
    // At half size the hotspot 7,10 becomes 3.5,5, and the fraction is dropped.
    EXPECT_EQ(Small.hotspot_x, 3u);
    EXPECT_EQ(Small.hotspot_y, 5u);
    struct TCase {
        std::uint32_t Asked;
        std::uint32_t X;
        std::uint32_t Y;
    };
    for (const TCase& Case : { TCase { 0, 7, 10 }, TCase { 16, 3, 5 } }) {
        bitloom_limits Limits;
        bitloom_limits_init(&Limits);
        Limits.icon_size = Case.Asked;
        TImage Image;
        ASSERT_EQ(Decode(File, Image, &Limits), BITLOOM_OK) << bitloom_last_error();
        EXPECT_EQ(Image->format, BITLOOM_FORMAT_CUR);
        EXPECT_EQ(Image->has_hotspot, 1);
        EXPECT_EQ(Image->hotspot_x, Case.X) << Case.Asked;
        EXPECT_EQ(Image->hotspot_y, Case.Y) << Case.Asked;
    }
    // Without one a cursor clicks at its top left pixel; an icon has none.
    TImage Image;
    ASSERT_EQ(Decode(EncodeIcon(BITLOOM_OUTPUT_CUR, {}), Image), BITLOOM_OK);
    EXPECT_EQ(Image->has_hotspot, 1);
    EXPECT_EQ(Image->hotspot_x + Image->hotspot_y, 0u);
    // An icon accepts the hotspot options without an error but does not store them.
    ASSERT_EQ(Decode(EncodeIcon(BITLOOM_OUTPUT_ICO, { {}, false, 7, 10 }), Image), BITLOOM_OK);
    EXPECT_EQ(Image->has_hotspot, 0);
}

TEST(LibraryIcons, EnlargesOnlyWhenAsked)
{
    TImage Image;
    // The second value is Enlarge. 256 is 8 times the picture's 32 columns, so its 16 rows become
    // 128.
    ASSERT_EQ(Decode(EncodeIcon(BITLOOM_OUTPUT_ICO, { { 256 }, true }), Image), BITLOOM_OK)
        << bitloom_last_error();
    EXPECT_EQ(Image->width, 256u);
    EXPECT_EQ(Image->height, 128u);
    const std::vector<std::uint8_t> File = EncodeIcon(BITLOOM_OUTPUT_ICO, { { 256, 16 }, true });
    // The entry of 256 pixels is a PNG file.
    EXPECT_EQ(EntryInfo(File, 0).is_png, 1);
    EXPECT_EQ(EntryInfo(File, 1).is_png, 0);
}

TEST(LibraryIcons, RefusesOptionsTheConverterRefuses)
{
    struct TCase {
        bitloom_output Output;
        TIconOptions Options;
        std::string Message;
    };
    // One bad size refuses the whole list, even beside a good one. Sizes 64 and 48 are valid but
    // exceed 32 with Enlarge off, so no entry would remain. Hotspots count from 0: column 32 and
    // row 16 are each one past the last.
    const TCase Cases[] = {
        { BITLOOM_OUTPUT_ICO, { { 16, 0 } }, "An icon size of 0 is not from 1 to 256" },
        { BITLOOM_OUTPUT_ICO, { { 257 } }, "An icon size of 257 is not from 1 to 256" },
        { BITLOOM_OUTPUT_ICO, { { 64, 48 } }, "Every size asked for is larger than the picture" },
        { BITLOOM_OUTPUT_CUR, { {}, false, 32, 0 },
            "Hotspot 32,0 lies outside the picture of 32 x 16 pixels" },
        { BITLOOM_OUTPUT_CUR, { {}, false, 0, 16 },
            "Hotspot 0,16 lies outside the picture of 32 x 16 pixels" },
    };
    for (const TCase& Case : Cases) {
        bitloom_error Code = BITLOOM_OK;
        EXPECT_TRUE(EncodeIcon(Case.Output, Case.Options, &Code).empty());
        EXPECT_EQ(Code, BITLOOM_ERROR_INVALID_ARGUMENT) << Case.Message;
        EXPECT_EQ(bitloom_last_error(), Case.Message);
    }
    bitloom_encode_options Options {};
    Options.size = sizeof Options;
    // Promises two sizes while icon_sizes is still null, which has to be refused before the list
    // is read.
    Options.icon_size_count = 2;
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    EXPECT_EQ(bitloom_encode(kPicture.data(), 3, 2, 12, BITLOOM_OUTPUT_ICO, &Options, &Data, &Size),
        BITLOOM_ERROR_INVALID_ARGUMENT);
}

// A caller of the older options, which end at the XPM name: what lies behind them is not read.
TEST(LibraryIcons, ReadsOnlyTheOptionsOfTheCallersSize)
{
    const std::vector<std::uint8_t> Rgba = IconPicture();
    // Both sizes lie outside 1 to 256, and the hotspot column of 1000 below lies outside the
    // picture, so reading any of these fields would turn the success into a refusal.
    const std::uint32_t Sizes[] = { 0, 999 };
    bitloom_encode_options Options {};
    Options.size = offsetof(bitloom_encode_options, icon_sizes);
    Options.icon_sizes = Sizes;
    Options.icon_size_count = 2;
    Options.has_hotspot = 1;
    Options.hotspot_x = 1000;
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    ASSERT_EQ(
        bitloom_encode(Rgba.data(), 32, 16, 32 * 4, BITLOOM_OUTPUT_CUR, &Options, &Data, &Size),
        BITLOOM_OK)
        << bitloom_last_error();
    const std::vector<std::uint8_t> File(Data, Data + Size);
    bitloom_free(Data);
    // Equal bytes show more than success: the later fields had no influence on the file at all.
    EXPECT_EQ(File, EncodeIcon(BITLOOM_OUTPUT_CUR, {}));
}

TEST(LibraryIcons, TheEntryFunctionsTakeOnlyIconsAndCursors)
{
    const std::vector<std::uint8_t> Icon = EncodeIcon(BITLOOM_OUTPUT_ICO, { { 16, 32 } });
    struct TCase {
        std::vector<std::uint8_t> Data;
        bitloom_error Code;
        std::string Message;
    };
    // An ICO directory has a 6-byte header and 16 bytes for each entry, so two entries take 38. A
    // cut at 60 leaves the directory whole and the pictures incomplete; a cut at 20 falls inside
    // the first record, which ends at 22.
    const TCase Cases[] = {
        { ReadData("bmpsuite/g/pal8.bmp"), BITLOOM_ERROR_UNKNOWN_FORMAT, "Not an ICO or CUR file" },
        { Bytes("nothing"), BITLOOM_ERROR_UNKNOWN_FORMAT, "Not a BMP, PNG, XPM, ICO or CUR file" },
        // The directory of two entries, the first entry's bytes cut.
        { std::vector<std::uint8_t>(Icon.begin(), Icon.begin() + 60), BITLOOM_ERROR_INVALID_IMAGE,
            "Icon entry 1: it runs past the end of the file" },
        { std::vector<std::uint8_t>(Icon.begin(), Icon.begin() + 20), BITLOOM_ERROR_INVALID_IMAGE,
            "Icon directory ends early" },
    };
    for (const TCase& Case : Cases) {
        // Starts at 5 so that the 0 expected later has to come from the library.
        std::size_t Count = 5;
        EXPECT_EQ(bitloom_icon_entries(Case.Data.data(), Case.Data.size(), &Count), Case.Code);
        EXPECT_EQ(bitloom_last_error(), Case.Message);
        EXPECT_EQ(Count, 0u);
        bitloom_image* Image = reinterpret_cast<bitloom_image*>(1);
        // Both entry functions have to give the same code and message for the same bytes.
        EXPECT_EQ(bitloom_decode_entry(Case.Data.data(), Case.Data.size(), 0, nullptr, &Image),
            Case.Code);
        EXPECT_EQ(Image, nullptr);
        EXPECT_EQ(bitloom_last_error(), Case.Message);
    }
    bitloom_image* Image = nullptr;
    // The file has entries 0 and 1, so 2 is the first number past the end.
    EXPECT_EQ(bitloom_decode_entry(Icon.data(), Icon.size(), 2, nullptr, &Image),
        BITLOOM_ERROR_INVALID_ARGUMENT);
    // An entry struct of an older, shorter version is filled no further than its size.
    bitloom_icon_entry Entry {};
    Entry.size = offsetof(bitloom_icon_entry, height);
    // A marker behind the stated size. It has to survive the call, while width, which lies within
    // the size, is filled with 32.
    Entry.height = 77;
    ASSERT_EQ(bitloom_icon_entry_info(Icon.data(), Icon.size(), 1, &Entry), BITLOOM_OK);
    EXPECT_EQ(Entry.width, 32u);
    EXPECT_EQ(Entry.height, 77u);
    EXPECT_EQ(Entry.size, offsetof(bitloom_icon_entry, height));
}

}
