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

struct TImageDeleter {
    void operator()(bitloom_image* Image) const { bitloom_image_free(Image); }
};
using TImage = std::unique_ptr<bitloom_image, TImageDeleter>;

std::vector<std::uint8_t> Bytes(std::string_view Text) { return { Text.begin(), Text.end() }; }

std::vector<std::uint8_t> ReadData(const std::string& Name)
{
    std::ifstream File(std::string(BITLOOM_TEST_DATA) + "/" + Name, std::ios::binary);
    return { std::istreambuf_iterator<char>(File), {} };
}

bitloom_error Decode(
    const std::vector<std::uint8_t>& Data, TImage& Image, const bitloom_limits* Limits = nullptr)
{
    bitloom_image* Result = nullptr;
    const bitloom_error Code = bitloom_decode(Data.data(), Data.size(), Limits, &Result);
    Image.reset(Result);
    return Code;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& Rgba, std::uint32_t Width,
    std::uint32_t Height, bitloom_output Output)
{
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    EXPECT_EQ(bitloom_encode(Rgba.data(), Width, Height, Width * 4, Output, nullptr, &Data, &Size),
        BITLOOM_OK)
        << bitloom_last_error();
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
        std::string Head;
        bitloom_format Format;
    };
    const TCase Cases[] = {
        { "BM", BITLOOM_FORMAT_BMP },
        { "\x89PNG\r\n\x1a\n", BITLOOM_FORMAT_PNG },
        { "/* XPM */\n", BITLOOM_FORMAT_XPM },
        // A byte-order mark and blank lines may stand before the comment.
        { "\xEF\xBB\xBF\n\n/* XPM */\n", BITLOOM_FORMAT_XPM },
        { "GIF89a", BITLOOM_FORMAT_UNKNOWN },
        { "B", BITLOOM_FORMAT_UNKNOWN },
        { "", BITLOOM_FORMAT_UNKNOWN },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(bitloom_recognise(Case.Head.data(), Case.Head.size()), Case.Format) << Case.Head;
    EXPECT_EQ(bitloom_recognise(nullptr, 10), BITLOOM_FORMAT_UNKNOWN);
}

TEST(LibraryMessages, EveryCodeHasItsOwnText)
{
    std::vector<std::string> Texts;
    for (int Code = BITLOOM_OK; Code <= BITLOOM_ERROR_INTERNAL; ++Code) {
        const std::string Text = bitloom_error_message(static_cast<bitloom_error>(Code));
        EXPECT_FALSE(Text.empty()) << Code;
        EXPECT_EQ(std::count(Texts.begin(), Texts.end(), Text), 0) << Text;
        Texts.push_back(Text);
    }
    EXPECT_STRNE(bitloom_error_message(static_cast<bitloom_error>(99)), "");
    EXPECT_STREQ(bitloom_version(), "1.0.0");
}

TEST(LibraryDecode, RefusesWithTheDecodersReason)
{
    struct TCase {
        std::vector<std::uint8_t> Data;
        bitloom_error Code;
        std::string Message;
    };
    const TCase Cases[] = {
        { ReadData("bmpsuite/q/rgb24jpeg.bmp"), BITLOOM_ERROR_INVALID_IMAGE,
            "BMP compression 4 (JPEG) is not supported" },
        { ReadData("bmpsuite/b/badwidth.bmp"), BITLOOM_ERROR_INVALID_IMAGE,
            "BMP picture of -127 x 64 pixels is not supported" },
        { Bytes("GIF89a...."), BITLOOM_ERROR_UNKNOWN_FORMAT, "Not a BMP, PNG or XPM file" },
        // The values line, then the first colour line, then a colour that has no X11 name.
        { Bytes("/* XPM */\n\"1 1 2 1\",\n\"a c red\",\n\"b c nosuchcolour\",\n\"a\"\n"),
            BITLOOM_ERROR_UNKNOWN_COLOR, "Unknown colour name \"nosuchcolour\" in line 4" },
        // The text ends before its pixel rows.
        { Bytes("/* XPM */\n\"2 2 1 1\",\n\"a c red\",\n\"aa\"\n"), BITLOOM_ERROR_INVALID_IMAGE,
            "Read beyond end of file" },
        // A values line of no columns: the reader takes it, but no caller could use it.
        { Bytes("/* XPM */\n\"0 2 1 1\",\n\"a c red\",\n\"\",\n\"\"\n"),
            BITLOOM_ERROR_INVALID_IMAGE, "The picture holds no pixels" },
        // The PNG signature and nothing of its chunks.
        { Bytes("\x89PNG\r\n\x1a\n"), BITLOOM_ERROR_INVALID_IMAGE, "" },
    };
    for (const TCase& Case : Cases) {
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
    ASSERT_EQ(Decode(Bytes("nothing"), Image), BITLOOM_ERROR_UNKNOWN_FORMAT);
    ASSERT_EQ(Decode(ReadData("bmpsuite/g/pal8.bmp"), Image), BITLOOM_OK);
    EXPECT_STREQ(bitloom_last_error(), "");
}

TEST(LibraryDecode, KeepsEachThreadsLastErrorApart)
{
    TImage Image;
    ASSERT_EQ(Decode(Bytes("nothing"), Image), BITLOOM_ERROR_UNKNOWN_FORMAT);
    std::thread Other([] {
        TImage OtherImage;
        EXPECT_EQ(
            Decode(ReadData("bmpsuite/q/rgb24jpeg.bmp"), OtherImage), BITLOOM_ERROR_INVALID_IMAGE);
    });
    Other.join();
    EXPECT_STREQ(bitloom_last_error(), "Not a BMP, PNG or XPM file");
}

TEST(LibraryDecode, RefusesMissingArguments)
{
    const std::vector<std::uint8_t> Data = ReadData("bmpsuite/g/pal8.bmp");
    EXPECT_EQ(
        bitloom_decode(Data.data(), Data.size(), nullptr, nullptr), BITLOOM_ERROR_INVALID_ARGUMENT);
    bitloom_image* Image = reinterpret_cast<bitloom_image*>(1);
    EXPECT_EQ(bitloom_decode(nullptr, 10, nullptr, &Image), BITLOOM_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Image, nullptr);
    bitloom_limits Unset {};
    EXPECT_EQ(
        bitloom_decode(Data.data(), Data.size(), &Unset, &Image), BITLOOM_ERROR_INVALID_ARGUMENT);
}

TEST(LibraryDecode, NamedColoursAndNoneAsTheConverterReadsThem)
{
    TImage Image;
    ASSERT_EQ(Decode(ReadData("xpm/two_char_keys_named.xpm"), Image), BITLOOM_OK)
        << bitloom_last_error();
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
    struct TLimitCase {
        std::uint32_t Width;
        std::uint32_t Height;
        std::uint64_t Pixels;
        bitloom_error Code;
    };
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
    Limits.max_height = 1;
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
    const std::vector<std::uint8_t> AsXpm = {
        255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, //
        255, 255, 255, 0, /**/ 255, 255, 255, 255, /**/ 255, 255, 255, 0, //
    };
    struct TCase {
        bitloom_output Output;
        bitloom_format Format;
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
        EXPECT_EQ(std::vector<std::uint8_t>(Image->pixels, Image->pixels + 24), Case.Expected)
            << Case.Output;
    }
}

TEST(LibraryEncode, AnOpaquePictureWithAlphaIsA24BitBmp)
{
    const std::vector<std::uint8_t> Opaque(3 * 2 * 4, 200);
    const std::vector<std::uint8_t> File = Encode(Opaque, 3, 2, BITLOOM_OUTPUT_BMP_ALPHA);
    ASSERT_GT(File.size(), 30u);
    EXPECT_EQ(File[28], 24);
    EXPECT_EQ(File, Encode(Opaque, 3, 2, BITLOOM_OUTPUT_BMP));
}

TEST(LibraryEncode, DeclaresTheNameAsACIdentifier)
{
    const bitloom_encode_options Options { sizeof(bitloom_encode_options), "2 icons" };
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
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
        int Output;
    };
    const TCase Cases[] = {
        { nullptr, 3, 2, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 0, 2, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 0, 12, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 32768, 1, 32768 * 4, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 2, 11, BITLOOM_OUTPUT_PNG },
        { kPicture.data(), 3, 2, 12, 17 },
    };
    for (const TCase& Case : Cases) {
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

TEST(LibraryEncode, RefusesMoreColoursThanAnXpmFileHolds)
{
    // 128 x 128 pixels, each of its own colour: more than the 16368 an XPM file may hold.
    constexpr std::uint32_t kSide = 128;
    std::vector<std::uint8_t> Rgba;
    for (std::uint32_t Index = 0; Index < kSide * kSide; ++Index)
        Rgba.insert(Rgba.end(), { std::uint8_t(Index), std::uint8_t(Index >> 8), 0, 255 });
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    EXPECT_EQ(bitloom_encode(
                  Rgba.data(), kSide, kSide, kSide * 4, BITLOOM_OUTPUT_XPM, nullptr, &Data, &Size),
        BITLOOM_ERROR_TOO_MANY_COLORS);
    EXPECT_STREQ(bitloom_last_error(), "More than 16368 colours: an XPM file holds at most 16368");
}

}
