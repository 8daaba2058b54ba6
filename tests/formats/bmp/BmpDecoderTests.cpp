/*
 * Builds BMP files in memory, loads them into a TBitmap under the window's or the converter's
 * rules, and compares pixels, palette, alpha and stored bytes with what is expected. Parameter
 * tables hold files both rules read alike, files the window refuses, and files whose header or
 * alpha the two treat differently. Tests of refusal start from a bitmap that is already loaded, so
 * a failed load can be seen to leave it alone. Further tests cover clipped run-length codes, size
 * limits and files on disk, where large pictures are read in several row orders that must agree.
 */
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Image.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/bmp/BmpSignature.h"
#include "tests/support/BmpFile.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::TBitmap;
using platform::TBmpRules;
using platform::TColor;
using support::kBiAlphaBitFields;
using support::kBiBitFields;
using support::kBiRgb;
using support::kBiRle4;
using support::kBiRle8;
using support::PixelsOf;
using support::PutU16;
using support::PutU32;
using support::TBmpFile;
using Bytes = std::vector<std::uint8_t>;

// The four colours differ from one another in red, in green and in blue, and none has two equal
// channels, so a wrong index or a swapped channel changes the result. None is black, so pixels
// left at zero show as well.
constexpr TColor kP0 = platform::RGB(10, 20, 30);
constexpr TColor kP1 = platform::RGB(200, 100, 50);
constexpr TColor kP2 = platform::RGB(0, 255, 7);
constexpr TColor kP3 = platform::RGB(90, 0, 180);

// The message of the E that Action throws; a failure when it throws nothing.
template <typename E, typename F> std::string MessageOf(F&& Action)
{
    // Catches E and types derived from it; another exception passes through and fails the calling
    // test. If nothing is thrown, the failure is recorded without stopping the test and an empty
    // string goes back to the caller's comparison.
    try {
        Action();
    } catch (const E& Error) {
        // The text is copied into the returned string here, since the exception object does not
        // outlive the handler.
        return Error.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// One file that both rule sets must read alike. Width and Height describe the decoded picture, so
// Height is 2 for a top-down file whose header says -2.
struct TDecodeCase {
    const char* Name;
    // Fields an initialiser leaves out keep the builder's defaults, which the cases rely on: one
    // pixel by one, 24 bits, a 40-byte header.
    TBmpFile File;
    std::int16_t Width;
    std::int16_t Height;
    // Top row first.
    std::vector<std::uint32_t> Pixels;
};

// Brings a palette colour to the type of the decoded pixels, with red in the low byte and the top
// byte zero.
std::uint32_t U(TColor Color) { return static_cast<std::uint32_t>(Color); }

// Files store the bottom row first unless the height is negative, while the expected pixels start
// at the top. Channels narrower or wider than eight bits are scaled to 0..255 and rounded to the
// nearest: 16 of 31 is 131.6 and gives 0x84, 32 of 63 is 129.5 and gives 0x82, 4 of 7 is 145.7 and
// gives 0x92, 512 of 1023 is 127.6 and gives 0x80. A channel with an empty mask comes out as 0.
const TDecodeCase kDecodeCases[] = {
    { "OneBitDefaultTableSize",
        { .Width = 3, .Height = 2, .BitCount = 1, .Palette = { kP0, kP1 },
            .Pixels = {
                0xA0, 0, 0, 0, // bottom row: 1 0 1, padded to 4 bytes
                0x60, 0, 0, 0, // top row: 0 1 1
            } },
        3, 2, { U(kP0), U(kP1), U(kP1), U(kP1), U(kP0), U(kP1) } },
    { "FourBitColorsUsed",
        { .Width = 3, .BitCount = 4, .ColorsUsed = 3, .Palette = { kP0, kP1, kP2 },
            .Pixels = { 0x21, 0x00, 0, 0 } }, // indices 2 1 0
        3, 1, { U(kP2), U(kP1), U(kP0) } },
    { "EightBit",
        { .Width = 2, .Height = 2, .BitCount = 8, .ColorsUsed = 3, .Palette = { kP0, kP1, kP2 },
            .Pixels = {
                2, 0, 0, 0, // bottom row
                1, 2, 0, 0, // top row
            } },
        2, 2, { U(kP1), U(kP2), U(kP2), U(kP0) } },
    // A short table is checked against the pixels only, never against a row's padding.
    { "ShortTablePaddingIgnored",
        { .Width = 1, .Height = 2, .BitCount = 4, .ColorsUsed = 2, .Palette = { kP0, kP1 },
            .Pixels = {
                0x1F, 0xFF, 0xFF, 0xFF, // bottom row: 1, then padding
                0x0F, 0xFF, 0xFF, 0xFF, // top row: 0
            } },
        1, 2, { U(kP0), U(kP1) } },
    { "CoreHeaderShortTable",
        // A 12-byte header with 3-byte entries; the table ends where the pixels begin.
        { .HeaderSize = 12, .Width = 2, .BitCount = 8, .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0 } },
        2, 1, { U(kP1), U(kP0) } },
    { "PixelOffsetAfterGap",
        { .BitCount = 8, .ColorsUsed = 2, .Palette = { kP0, kP1 },
            .Gap = { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE }, .Pixels = { 1, 0, 0, 0 } },
        1, 1, { U(kP1) } },
    { "SixteenBitDefault555",
        { .Width = 4, .BitCount = 16,
            .Pixels = {
                0xFF, 0x7F, // 31 31 31
                0x10, 0x42, // 16 16 16
                0x1F, 0x00, // blue 31
                0x1F, 0x80, // blue 31 with the unused top bit set
            } },
        4, 1, { 0xFFFFFF, 0x848484, 0xFF0000, 0xFF0000 } },
    { "SixteenBitFields565",
        { .Width = 2, .BitCount = 16, .Compression = kBiBitFields,
            .Masks = { 0xF800, 0x07E0, 0x001F },
            .Pixels = {
                0x00, 0xF8, // red 31
                0x10, 0x84, // 16 32 16
            } },
        2, 1, { 0x0000FF, 0x848284 } },
    { "SixteenBitFields231",
        { .BitCount = 16, .Compression = kBiBitFields, .Masks = { 0x30, 0x0E, 0x01 },
            .Pixels = { 0x39, 0x00, 0, 0 } }, // red 3 of 3, green 4 of 7, blue 1 of 1
        1, 1, { 0xFF92FF } },
    { "SixteenBitFieldsEmptyBlue",
        { .BitCount = 16, .Compression = kBiBitFields, .Masks = { 0xFF00, 0x00FF, 0 },
            .Pixels = { 0xFF, 0x80, 0, 0 } },
        1, 1, { 0x00FF80 } },
    { "TwentyFourBitPadded",
        { .Width = 1, .Height = 2,
            .Pixels = {
                0x01, 0x02, 0x03, 0, // bottom row: blue, green, red, pad
                0x04, 0x05, 0x06, 0, // top row
            } },
        1, 2, { 0x040506, 0x010203 } },
    { "ThirtyTwoBitFieldsUnusualOrder",
        { .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF000000, 0x00000FF0, 0x00FF0000 },
            .Pixels = { 0x20, 0x02, 0x33, 0x11 } }, // red 0x11, green 0x22, blue 0x33
        1, 1, { 0x332211 } },
    { "ThirtyTwoBitFieldsTenBit",
        { .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0x3FF00000, 0x000FFC00, 0x000003FF },
            .Pixels = { 0x00, 0x00, 0xF8, 0x3F } }, // red 1023, green 512, blue 0
        1, 1, { 0x0080FF } },
    { "Rle8",
        { .Width = 4, .Height = 3, .BitCount = 8, .Compression = kBiRle8,
            .Palette = { kP0, kP1, kP2, kP3 },
            .Pixels = {
                2, 1, // bottom row: two of index 1
                0, 2, 1, 1, // delta: right 1, up one row, to (3, 1)
                1, 2, // one of index 2
                0, 0, // end of line
                0, 3, 2, 3, 1, 0xCC, // absolute run of three, padded to a word
                0, 1, // end of bitmap
            } },
        4, 3,
        { U(kP2), U(kP3), U(kP1), U(kP0), U(kP0), U(kP0), U(kP0), U(kP2), U(kP1), U(kP1),
            U(kP0), U(kP0) } },
    { "Rle4",
        { .Width = 5, .Height = 2, .BitCount = 4, .Compression = kBiRle4,
            .Palette = { kP0, kP1, kP2, kP3 },
            .Pixels = {
                4, 0x12, // bottom row: 1 2 1 2
                1, 0x1F, // one of index 1; the unused nibble may name no entry
                0, 0, // end of line
                0, 5, 0x32, 0x10, 0x30, 0xCC, // absolute run 3 2 1 0 3, padded to a word
                0, 1, // end of bitmap
            } },
        5, 2,
        { U(kP3), U(kP2), U(kP1), U(kP0), U(kP3), U(kP1), U(kP2), U(kP1), U(kP2), U(kP1) } },
    { "TopDownEightBit",
        { .Height = -2, .BitCount = 8, .Palette = { kP0, kP1 },
            .Pixels = {
                1, 0, 0, 0, // top row
                0, 0, 0, 0, // bottom row
            } },
        1, 2, { U(kP1), U(kP0) } },
    { "TopDownRle8",
        { .Height = -2, .BitCount = 8, .Compression = kBiRle8, .Palette = { kP0, kP1 },
            .Pixels = {
                1, 1, // top row
                0, 0, // end of line
                1, 0, // bottom row
                0, 1, // end of bitmap
            } },
        1, 2, { U(kP1), U(kP0) } },
    // A delta may end exactly at the end of its row (one pixel further is refused, see
    // RleDeltaPastRow and RleDeltaAfterRunPastRow); a run there is clipped to nothing.
    { "RleDeltaToEndOfRow",
        { .Width = 2, .Height = 2, .BitCount = 8, .Compression = kBiRle8,
            .Palette = { kP0, kP1 },
            .Pixels = {
                1, 1, // bottom row: one of index 1
                0, 2, 1, 0, // delta: right one, to x = 2, the end of the row
                1, 1, // a run at the end of the row keeps no pixel
                0, 0, // end of line
                0, 2, 2, 0, // delta: right two from x = 0, to the end of the top row
                0, 1, // end of bitmap
            } },
        2, 2, { U(kP0), U(kP0), U(kP1), U(kP0) } },
    // A delta or a run past the last row ends the picture; what the codes passed over is
    // palette entry 0, and the codes behind are not read.
    { "RleDeltaPastLastRowEndsPicture",
        { .Width = 2, .Height = 2, .BitCount = 8, .Compression = kBiRle8,
            .Palette = { kP0, kP1 },
            .Pixels = {
                1, 1, // bottom row: one of index 1
                0, 2, 0, 5, // delta: up five rows, past the top
                0xEE, 0xEE, 0xEE, // never read
            } },
        2, 2, { U(kP0), U(kP0), U(kP1), U(kP0) } },
    { "RleRunAfterLastRowEndsPicture",
        { .Width = 2, .Height = 1, .BitCount = 8, .Compression = kBiRle8,
            .Palette = { kP0, kP1 },
            .Pixels = {
                1, 1, // one of index 1
                0, 0, // end of line: the picture is complete
                2, 7, // a run of an index the table lacks, never read
            } },
        2, 1, { U(kP1), U(kP0) } },
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, the
// output would show the struct's raw bytes.
void PrintTo(const TDecodeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BmpDecode : public testing::TestWithParam<TDecodeCase> { };

TEST_P(BmpDecode, LoadsPixelsPaletteAndStoredImageUnderBothRules)
{
    const TDecodeCase& Case = GetParam();
    const Bytes File = Case.File.Build();
    for (const TBmpRules Rules : { TBmpRules::Window, TBmpRules::Converter }) {
        SCOPED_TRACE(Rules == TBmpRules::Window ? "window" : "converter");
        // A new bitmap for each rule set, so the second load cannot pass on what the first one
        // left behind.
        TBitmap Bitmap;
        int Changes = 0;
        // Installed before the load, because one load has to report exactly one change, however
        // many properties it sets.
        Bitmap.OnChange = [&] { ++Changes; };
        Bitmap.LoadFromBytes(File, Rules);
        EXPECT_EQ(Changes, 1);
        // The size checks end the test at once when they fail, since comparing pixels of a picture
        // with another shape would tell nothing more.
        ASSERT_EQ(Bitmap.Width(), Case.Width);
        ASSERT_EQ(Bitmap.Height(), Case.Height);
        EXPECT_EQ(PixelsOf(Bitmap), Case.Pixels);
        EXPECT_FALSE(Bitmap.HasAlpha());
        // Up to 8 bits a pixel, the palette has to hold just the entries the file has, not a table
        // filled up to the depth's maximum: EightBit keeps three, not 256. Deeper pictures have an
        // empty palette.
        const bool Indexed = Case.File.BitCount <= 8;
        EXPECT_EQ(Bitmap.Palette(), Indexed ? Case.File.Palette : std::vector<TColor> {});
        // Ends the test on null, because the next line follows the pointer.
        ASSERT_NE(Bitmap.StoredImage(), nullptr);
        EXPECT_EQ(*Bitmap.StoredImage(), File);
        // Saving gives back the loaded file itself, including bytes that decoding passes over,
        // such as the gap in PixelOffsetAfterGap or the codes behind the end in
        // RleDeltaPastLastRowEndsPicture.
        EXPECT_EQ(support::SavedBmp(Bitmap), File);
    }
}

// The row's Name becomes part of the test's name, so GoogleTest needs it to be unique within the
// table and made of letters and digits, without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Formats, BmpDecode, testing::ValuesIn(kDecodeCases),
    [](const testing::TestParamInfo<TDecodeCase>& Info) { return Info.param.Name; });

// The bitmap every refused load starts from: 2 x 1 pixels, 8 bits, a two-entry table.
class BmpRefused : public testing::Test {
protected:
    void SetUp() override
    {
        // None of the refused files carries this table of kP2 and kP3, so a palette taken over
        // from a failed load would show.
        Bitmap.LoadFromBytes(TBmpFile { .Width = 2,
            .BitCount = 8,
            .Palette = { kP2, kP3 },
            .Pixels
            = { 1, 0, 0, 0 } }.Build());
        Before = PixelsOf(Bitmap);
        // Both the address and a copy of the bytes are kept. The address reveals a stored image
        // that was replaced by an equal one, the copy reveals one that was altered in place.
        Stored = Bitmap.StoredImage();
        StoredBytes.assign(Stored->begin(), Stored->end());
        // Set last, after the fixture's own load, so that Changes counts just the loads the test
        // makes.
        Bitmap.OnChange = [this] { ++Changes; };
    }

    // Holds a refused load to all or nothing: no change event, and size, pixels, palette and
    // stored image as SetUp left them. A loader therefore has to finish its checks before it
    // touches the bitmap. This only reads the bitmap, so a test may call it after each of several
    // refusals.
    void ExpectUnchanged()
    {
        EXPECT_EQ(Changes, 0);
        EXPECT_EQ(Bitmap.Width(), 2);
        EXPECT_EQ(Bitmap.Height(), 1);
        EXPECT_EQ(PixelsOf(Bitmap), Before);
        EXPECT_EQ(Bitmap.Palette(), (std::vector<TColor> { kP2, kP3 }));
        EXPECT_EQ(Bitmap.StoredImage(), Stored);
        EXPECT_EQ(*Bitmap.StoredImage(), StoredBytes);
    }

    TBitmap Bitmap;
    std::vector<std::uint32_t> Before;
    // Not owned: it points at the image inside Bitmap. After SetUp it serves to compare addresses,
    // while contents are compared with StoredBytes.
    const platform::TBytes* Stored = nullptr;
    Bytes StoredBytes;
    int Changes = 0;
};

// Size must not be larger than the file, as resize would then append zeros instead of cutting. The
// file is taken by value, so the caller's bytes stay whole.
Bytes Truncated(Bytes File, std::size_t Size)
{
    File.resize(Size);
    return File;
}

// Offset counts from the start of the file and must lie inside it, as the index is not checked.
// Offset 1 is the "M" of the signature, offset 14 the low byte of the header size.
Bytes WithByte(Bytes File, std::size_t Offset, std::uint8_t Value)
{
    File[Offset] = Value;
    return File;
}

// Two pixels of 24 bits take 6 bytes, padded to 8, so two rows need 16. With a 14-byte file header
// and a 40-byte info header the pixels begin at 54; cutting at 54 + 8 + 5 leaves the last row one
// pixel byte short. This has to stay above kRefusedCases, which copies it during initialisation,
// and objects of one file are initialised in the order they are defined.
const Bytes kValid24 = TBmpFile { .Width = 2, .Height = 2, .Pixels = Bytes(16, 0x55) }.Build();

// Codes go into the file as given, so they must bring their own end-of-line and end-of-bitmap
// marks. The table has two entries, which puts index 2 and above out of range.
TBmpFile Rle8(std::int32_t Width, std::int32_t Height, Bytes Codes)
{
    return { .Width = Width,
        .Height = Height,
        .BitCount = 8,
        .Compression = kBiRle8,
        .Palette = { kP0, kP1 },
        .Pixels = std::move(Codes) };
}

Bytes WithU32(Bytes File, std::size_t Offset, std::uint32_t Value)
{
    // BMP numbers are stored with the lowest byte first, whatever the machine's own order. Offset
    // counts from the start of the file, and all four bytes must lie inside it.
    for (int Index = 0; Index < 4; ++Index)
        File[Offset + Index] = static_cast<std::uint8_t>(Value >> (8 * Index));
    return File;
}

// A 1 x 1 file of BitCount bits per pixel with Compression and a 40-byte header.
Bytes Info(std::uint16_t BitCount, std::uint32_t Compression)
{
    return TBmpFile {
        .BitCount = BitCount, .Compression = Compression, .Pixels = { 1, 2, 3, 0 }
    }.Build();
}

// A 16-bit bit-field file of one pixel with Masks.
Bytes Masked16(std::vector<std::uint32_t> Masks, std::uint32_t HeaderSize = 40)
{
    // Masks come in the order red, green, blue and, with a 56-byte header, alpha. Refused
    // examples: 0x0015 has gaps between its bits, 0x7C00 and 0x07E0 share bit 0x0400, and 0x1F0000
    // lies above the 16 bits of a pixel.
    return TBmpFile {
        .HeaderSize = HeaderSize,
        .BitCount = 16,
        .Compression = kBiBitFields,
        .Masks = std::move(Masks),
        .Pixels = { 0, 0, 0, 0 }
    }.Build();
}

// A 64-byte OS/2 2.x header, where compressions 3 and 4 have other meanings.
Bytes Os2(std::uint32_t Compression)
{
    // The same number is read by header: 4 means RLE24 here but JPEG behind a 40-byte header, and
    // 3 means Huffman coding here but bit fields there. The header size must therefore be known
    // before the compression is judged.
    return TBmpFile {
        .HeaderSize = 64, .BitCount = 24, .Compression = Compression, .Pixels = { 1, 2, 3, 0 }
    }.Build();
}

struct TRefusedCase {
    const char* Name;
    Bytes File;
    // What the converter says of it; null where the converter takes the file.
    const char* Reason;
};

// The window refuses each with its one text; the converter says why.
const TRefusedCase kRefusedCases[] = {
    { "WrongMagic", WithByte(kValid24, 1, 'N'), "BMP signature \"BM\" is missing" },
    { "SeventeenBytes", Truncated(kValid24, 17), "BMP header ends early" },
    { "EndsInsideInfoHeader", Truncated(kValid24, 40), "BMP header ends early" },
    { "EndsInsideBitFields",
        Truncated(TBmpFile { .BitCount = 16,
                      .Compression = kBiBitFields,
                      .Masks = { 0xF800, 0x07E0, 0x001F },
                      .Pixels = { 0, 0, 0, 0 } }
                      .Build(),
            60),
        "BMP header ends early" },
    { "HeaderSize8", WithByte(kValid24, 14, 8), "BMP header of 8 bytes is not supported" },
    { "HeaderSize66", TBmpFile { .HeaderSize = 66, .Pixels = { 1, 2, 3, 0 } }.Build(),
        "BMP header of 66 bytes is not supported" },
    { "HeaderSize15", TBmpFile { .HeaderSize = 15, .Pixels = { 1, 2, 3, 0 } }.Build(),
        "BMP header of 15 bytes is not supported" },
    // The window takes 12- and 40-byte headers only, as it always has.
    { "HeaderSize16", TBmpFile { .HeaderSize = 16, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "HeaderSize52", TBmpFile { .HeaderSize = 52, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "HeaderSize56", TBmpFile { .HeaderSize = 56, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "HeaderSize64", TBmpFile { .HeaderSize = 64, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "HeaderSize108", TBmpFile { .HeaderSize = 108, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "HeaderSize124", TBmpFile { .HeaderSize = 124, .Pixels = { 1, 2, 3, 0 } }.Build(), nullptr },
    { "AlphaBitFieldsInInfoHeader",
        TBmpFile { .BitCount = 32,
            .Compression = kBiAlphaBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, 0xFF000000 },
            .Pixels = { 1, 2, 3, 4 } }
            .Build(),
        nullptr },
    { "PixelOffsetInsideHeaders", TBmpFile { .Pixels = { 1, 2, 3, 0 }, .PixelOffset = 50 }.Build(),
        "BMP pixel data starts inside its headers" },
    { "PixelOffsetPastEnd", TBmpFile { .Pixels = { 1, 2, 3, 0 }, .PixelOffset = 1000 }.Build(),
        "BMP pixel data ends early" },
    { "TruncatedPixelData", Truncated(kValid24, 54 + 8 + 5), "BMP pixel data ends early" },
    { "ZeroWidthWithData", TBmpFile { .Width = 0, .Pixels = { 1, 2, 3, 0 } }.Build(),
        "BMP picture of 0 x 1 pixels is not supported" },
    { "ZeroHeightWithData", TBmpFile { .Height = 0, .Pixels = { 1, 2, 3, 0 } }.Build(),
        "BMP picture of 1 x 0 pixels is not supported" },
    { "NegativeWidth", TBmpFile { .Width = -1, .Pixels = { 1, 2, 3, 0 } }.Build(),
        "BMP picture of -1 x 1 pixels is not supported" },
    { "WidthBeyond16Bits",
        TBmpFile { .Width = 32768, .BitCount = 1, .Palette = { kP0, kP1 }, .Pixels = Bytes(4096) }
            .Build(),
        "BMP picture of 32768 x 1 pixels is not supported" },
    { "HeightBeyond16Bits",
        TBmpFile {
            .Height = -32768, .BitCount = 1, .Palette = { kP0, kP1 }, .Pixels = Bytes(4 * 32768) }
            .Build(),
        "BMP picture of 1 x -32768 pixels is not supported" },
    { "TwoBitsPerPixel",
        TBmpFile { .BitCount = 2, .Palette = { kP0, kP1, kP2, kP3 }, .Pixels = { 0, 0, 0, 0 } }
            .Build(),
        "BMP of 2 bits per pixel is not supported" },
    { "SixtyFourBitsPerPixel", Info(64, support::kBiRgb),
        "BMP of 64 bits per pixel is not supported" },
    { "Jpeg", Info(0, 4), "BMP compression 4 (JPEG) is not supported" },
    { "Png", Info(0, 5), "BMP compression 5 (PNG) is not supported" },
    { "Cmyk", Info(32, 11), "BMP compression 11 (CMYK) is not supported" },
    { "UnknownCompression", Info(24, 7), "BMP compression 7 is not supported" },
    { "Os2Huffman", Os2(3), "BMP compression 3 (OS/2 Huffman) is not supported" },
    { "Os2Rle24", Os2(4), "BMP compression 4 (RLE24) is not supported" },
    { "BitFieldsAt24Bits",
        TBmpFile { .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF },
            .Pixels = { 1, 2, 3, 0 } }
            .Build(),
        "BMP compression 3 (bit fields) at 24 bits per pixel is not valid" },
    { "Rle8AtFourBits",
        TBmpFile { .BitCount = 4, .Compression = kBiRle8, .Palette = { kP0 }, .Pixels = { 0, 1 } }
            .Build(),
        "BMP compression 1 (RLE8) at 4 bits per pixel is not valid" },
    { "Rle4AtEightBits",
        TBmpFile { .BitCount = 8, .Compression = kBiRle4, .Palette = { kP0 }, .Pixels = { 0, 1 } }
            .Build(),
        "BMP compression 2 (RLE4) at 8 bits per pixel is not valid" },
    { "MaskNotContiguous", Masked16({ 0x7C00, 0x03E0, 0x0015 }),
        "BMP bit-field masks are not valid" },
    { "MasksOverlap", Masked16({ 0x7C00, 0x07E0, 0x001F }), "BMP bit-field masks are not valid" },
    { "MaskBeyondSixteenBits", Masked16({ 0x1F0000, 0x03E0, 0x001F }),
        "BMP bit-field masks are not valid" },
    { "AlphaMaskOverlaps", Masked16({ 0x7C00, 0x03E0, 0x001F, 0x8001 }, 56),
        "BMP bit-field masks are not valid" },
    { "ColorsUsedBeyondDepth",
        TBmpFile {
            .BitCount = 1, .ColorsUsed = 3, .Palette = { kP0, kP1, kP2 }, .Pixels = { 0, 0, 0, 0 } }
            .Build(),
        "BMP colour table of 3 entries is larger than its bits per pixel allow" },
    { "NoColorTable", TBmpFile { .BitCount = 8, .Pixels = { 0, 0, 0, 0 } }.Build(),
        "BMP colour table is empty" },
    { "ColorTableEndsEarly",
        Truncated(TBmpFile { .BitCount = 8, .ColorsUsed = 2, .Palette = { kP0, kP1 } }.Build(), 60),
        "BMP colour table ends early" },
    { "PaletteIndexPastTable",
        TBmpFile { .Width = 2,
            .BitCount = 8,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 1, 2, 0, 0 } }
            .Build(),
        "BMP colour index 2 lies beyond the colour table" },
    // Every row is checked when the file is loaded, not only the rows read first.
    { "PaletteIndexPastTableInTopRowOnly",
        TBmpFile { .Width = 1,
            .Height = 3,
            .BitCount = 8,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0 } }
            .Build(),
        "BMP colour index 5 lies beyond the colour table" },
    { "FourBitIndexPastTable",
        TBmpFile { .Width = 2,
            .BitCount = 4,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 0x13, 0, 0, 0 } }
            .Build(),
        "BMP colour index 3 lies beyond the colour table" },
    { "RleDeltaPastRow", Rle8(2, 2, { 0, 2, 3, 0, 0, 1 }).Build(),
        "BMP RLE delta passes the end of its row" },
    { "RleDeltaAfterRunPastRow", Rle8(2, 2, { 1, 1, 0, 2, 2, 0, 0, 1 }).Build(),
        "BMP RLE delta passes the end of its row" },
    { "RleEndsBeforeLastRow", Rle8(2, 2, { 2, 1, 0, 0 }).Build(), "BMP pixel data ends early" },
    { "RleEndsInsideAbsoluteRun", Rle8(8, 1, { 0, 5, 1, 1 }).Build(), "BMP pixel data ends early" },
    { "RleEndsInsideDelta", Rle8(2, 2, { 0, 2, 1 }).Build(), "BMP pixel data ends early" },
    { "RlePaletteIndexPastTable", Rle8(2, 1, { 1, 2, 0, 1 }).Build(),
        "BMP colour index 2 lies beyond the colour table" },
    { "RleAbsolutePaletteIndexPastTable", Rle8(3, 1, { 0, 3, 1, 0, 9, 0, 0, 1 }).Build(),
        "BMP colour index 9 lies beyond the colour table" },
    { "Rle4PaletteIndexPastTable",
        TBmpFile { .Width = 2,
            .BitCount = 4,
            .Compression = kBiRle4,
            .Palette = { kP0, kP1 },
            .Pixels = { 2, 0x13, 0, 1 } }
            .Build(),
        "BMP colour index 3 lies beyond the colour table" },
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Joins the loaded bitmap of BmpRefused with a table row as parameter. WithParamInterface is used
// because TestWithParam brings its own testing::Test base, and the fixture would then have two.
class BmpRefusedCase : public BmpRefused, public testing::WithParamInterface<TRefusedCase> { };

TEST_P(BmpRefusedCase, WindowSaysNotValidAndLeavesBitmapUnchanged)
{
    // A load that names no rules follows the window's, which give one text for all these causes.
    EXPECT_EQ(MessageOf<platform::EInvalidGraphic>([&] { Bitmap.LoadFromBytes(GetParam().File); }),
        "Bitmap image is not valid");
    ExpectUnchanged();
}

TEST_P(BmpRefusedCase, ConverterSaysWhyAndLeavesBitmapUnchanged)
{
    const TRefusedCase& Case = GetParam();
    // A null Reason turns the expected refusal into an expected load. One change event is enough
    // to show it here; what such headers decode to is checked with kConverterCases.
    if (!Case.Reason) {
        Bitmap.LoadFromBytes(Case.File, TBmpRules::Converter);
        EXPECT_EQ(Changes, 1);
        return;
    }
    // The text has to match word for word, including the offending value. In
    // RleAbsolutePaletteIndexPastTable the codes 0, 3 open an absolute run of three indices, 1, 0
    // and 9, and the message names the 9. In RleDeltaAfterRunPastRow a run of one and a delta of
    // two reach x = 3 in a row of two; a run going that far would be clipped, but a delta is an
    // error.
    EXPECT_EQ(MessageOf<platform::EInvalidGraphic>(
                  [&] { Bitmap.LoadFromBytes(Case.File, TBmpRules::Converter); }),
        Case.Reason);
    ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Inputs, BmpRefusedCase, testing::ValuesIn(kRefusedCases),
    [](const testing::TestParamInfo<TRefusedCase>& Info) { return Info.param.Name; });

// Pixels and HasAlpha state the converter's result. What the window should give is worked out from
// them in the test, so a row needs no second list.
struct TConverterCase {
    const char* Name;
    TBmpFile File;
    std::int16_t Width;
    std::int16_t Height;
    // Top row first, as 0xAABBGGRR where the picture has alpha.
    std::vector<std::uint32_t> Pixels;
    // Stated apart from the pixels because they cannot always tell: AlphaBitFieldsAfterInfoHeader
    // expects 0x00010203 with alpha, fully transparent, which looks the same as an opaque colour
    // in a picture without alpha.
    bool HasAlpha;
};

// Selects alpha in the top byte of the file's own 32-bit pixel. V5Header124AlphaInLowByte uses
// 0xFF for it instead, yet its alpha still arrives in the top byte of the decoded pixel.
constexpr std::uint32_t kAlphaMask = 0xFF000000;

// Files that only the converter reads, or reads with alpha.
const TConverterCase kConverterCases[] = {
    { "Os2Header16Pal8",
        { .HeaderSize = 16, .Width = 2, .BitCount = 8, .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0 } },
        2, 1, { U(kP1), U(kP0) }, false },
    { "Os2Header20Rgb24", { .HeaderSize = 20, .Pixels = { 1, 2, 3, 0 } }, 1, 1, { 0x010203 },
        false },
    { "Os2Header64Rle4",
        { .HeaderSize = 64, .Width = 3, .BitCount = 4, .Compression = kBiRle4,
            .Palette = { kP0, kP1, kP2 }, .Pixels = { 3, 0x12, 0, 1 } },
        3, 1, { U(kP1), U(kP2), U(kP1) }, false },
    { "V2Header52BitFields565",
        { .HeaderSize = 52, .Width = 2, .BitCount = 16, .Compression = kBiBitFields,
            .Masks = { 0xF800, 0x07E0, 0x001F }, .Pixels = { 0x00, 0xF8, 0x10, 0x84 } },
        2, 1, { 0x0000FF, 0x848284 }, false },
    { "V3Header56AlphaMask",
        { .HeaderSize = 56, .Width = 2, .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, kAlphaMask },
            .Pixels = { 0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0xFF } },
        2, 1, { 0x00102030, 0xFF405060 }, true },
    { "V3Header56WithoutAlphaMask",
        { .HeaderSize = 56, .Width = 2, .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, 0 },
            .Pixels = { 0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0xFF } },
        2, 1, { 0x102030, 0x405060 }, false },
    { "V4Header108AlphaAroundHalf",
        { .HeaderSize = 108, .Width = 2, .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, kAlphaMask },
            .Pixels = { 1, 2, 3, 127, 4, 5, 6, 128 } },
        2, 1, { 0x7F010203, 0x80040506 }, true },
    { "V4Header108Rgb24", { .HeaderSize = 108, .Pixels = { 1, 2, 3, 0 } }, 1, 1, { 0x010203 },
        false },
    { "V5Header124AlphaInLowByte",
        { .HeaderSize = 124, .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF000000, 0xFF0000, 0xFF00, 0xFF },
            .Pixels = { 0x80, 0x33, 0x22, 0x11 } }, // alpha, blue, green, red
        1, 1, { 0x80332211 }, true },
    { "V5Header124Pal8",
        { .HeaderSize = 124, .Width = 2, .BitCount = 8, .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0 } },
        2, 1, { U(kP1), U(kP0) }, false },
    // Masks count only with bit fields: the plain 32-bit layout, without alpha.
    { "V5Header124PlainIgnoresMasks",
        { .HeaderSize = 124, .BitCount = 32, .Masks = { 0xFF, 0xFF00, 0xFF0000, kAlphaMask },
            .Pixels = { 0x10, 0x20, 0x30, 0x40 } },
        1, 1, { 0x102030 }, false },
    { "V5Header124TopDown",
        { .HeaderSize = 124, .Height = -2, .BitCount = 32, .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, kAlphaMask },
            .Pixels = {
                1, 2, 3, 255, // top row
                4, 5, 6, 0, // bottom row
            } },
        1, 2, { 0xFF010203, 0x00040506 }, true },
    { "AlphaBitFields16Bit4444",
        { .HeaderSize = 124, .Width = 2, .BitCount = 16, .Compression = kBiBitFields,
            .Masks = { 0x0F00, 0x00F0, 0x000F, 0xF000 },
            .Pixels = { 0x21, 0xF3, 0x00, 0x70 } }, // alpha 15 red 3 green 2 blue 1; alpha 7
        2, 1, { 0xFF112233, 0x77000000 }, true },
    { "AlphaBitFieldsAfterInfoHeader",
        { .BitCount = 32, .Compression = kBiAlphaBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF, kAlphaMask }, .Pixels = { 1, 2, 3, 0 } },
        1, 1, { 0x00010203 }, true },
    // A 32-bit file with a 40-byte header keeps alpha in its fourth bytes unless all are 0.
    { "InfoHeaderFourthBytesAreAlpha",
        { .Width = 2, .BitCount = 32, .Pixels = { 1, 2, 3, 0, 4, 5, 6, 200 } },
        2, 1, { 0x00010203, 0xC8040506 }, true },
    { "InfoHeaderFourthBytesAllZero",
        { .Width = 2, .Height = 2, .BitCount = 32,
            .Pixels = { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0 } },
        2, 2, { 0x070809, 0x0A0B0C, 0x010203, 0x040506 }, false },
    { "InfoHeaderBitFieldsHaveNoAlpha",
        { .BitCount = 32, .Compression = kBiBitFields, .Masks = { 0xFF0000, 0xFF00, 0xFF },
            .Pixels = { 1, 2, 3, 4 } },
        1, 1, { 0x010203 }, false },
};

void PrintTo(const TConverterCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BmpConverterDecode : public testing::TestWithParam<TConverterCase> { };

TEST_P(BmpConverterDecode, GivesPixelsAndAlphaWhileTheWindowKeepsItsRule)
{
    const TConverterCase& Case = GetParam();
    const Bytes File = Case.File.Build();
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(File, TBmpRules::Converter);
    ASSERT_EQ(Bitmap.Width(), Case.Width);
    ASSERT_EQ(Bitmap.Height(), Case.Height);
    // Alpha is widened like the colours. In the 16-bit case the word 0xF321 holds alpha 15, red 3,
    // green 2 and blue 1, and a four-bit value is multiplied by 17, which gives 0xFF112233; the
    // word 0x7000 gives 0x77000000.
    EXPECT_EQ(PixelsOf(Bitmap), Case.Pixels);
    EXPECT_EQ(Bitmap.HasAlpha(), Case.HasAlpha);
    EXPECT_EQ(
        Bitmap.Palette(), Case.File.BitCount <= 8 ? Case.File.Palette : std::vector<TColor> {});
    // The stored image is kept for headers the window refuses too, so saving returns the file with
    // its own header and masks.
    EXPECT_EQ(support::SavedBmp(Bitmap), File);

    // The window takes its two header sizes without alpha bit fields, and never gives alpha.
    TBitmap Window;
    // States the window's rule a second time, independently of the loader. In this table it lets
    // through the three InfoHeader cases; the others must be refused below.
    const bool WindowTakes = (Case.File.HeaderSize == 12 || Case.File.HeaderSize == 40)
        && Case.File.Compression != kBiAlphaBitFields;
    if (!WindowTakes) {
        EXPECT_EQ(MessageOf<platform::EInvalidGraphic>([&] { Window.LoadFromBytes(File); }),
            "Bitmap image is not valid");
        return;
    }
    Window.LoadFromBytes(File);
    EXPECT_FALSE(Window.HasAlpha());
    // The window must show the same colours with the alpha bits gone:
    // InfoHeaderFourthBytesAreAlpha is 0xC8040506 for the converter and 0x040506 for the window.
    std::vector<std::uint32_t> Opaque = Case.Pixels;
    for (std::uint32_t& Pixel : Opaque)
        Pixel &= platform::kRgbBits;
    EXPECT_EQ(PixelsOf(Window), Opaque);
}

INSTANTIATE_TEST_SUITE_P(Headers, BmpConverterDecode, testing::ValuesIn(kConverterCases),
    [](const testing::TestParamInfo<TConverterCase>& Info) { return Info.param.Name; });

TEST(BmpConverterDecode, ColorSpaceAndEmbeddedProfileAreSkipped)
{
    // A 124-byte header naming an embedded profile that lies between the table and the pixels.
    const Bytes Profile { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e' };
    Bytes File = TBmpFile { .HeaderSize = 124,
        .Width = 2,
        .BitCount = 8,
        .Palette = { kP0, kP1 },
        .Gap = Profile,
        .Pixels = { 1, 0, 0,
            0 } }.Build();
    // The 14 in these offsets is the file header's size; the number added to it is the field's
    // place inside the 124-byte header.
    File = WithU32(std::move(File), 14 + 56, 0x4D424544); // bV5CSType: "MBED"
    File = WithU32(std::move(File), 14 + 60, 0xFFFFFFFF); // an end point
    // The profile's position counts from the start of the 124-byte header, not of the file: 124 +
    // 2 * 4 = 132, which is byte 146 of the file, right behind the two table entries.
    File = WithU32(std::move(File), 14 + 112, 124 + 2 * 4); // bV5ProfileData, from the header
    File = WithU32(std::move(File), 14 + 116, std::uint32_t(Profile.size())); // bV5ProfileSize
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(File, TBmpRules::Converter);
    // The pixels must be found through the file header's offset. Reading on straight behind the
    // table would meet the "n" of the profile as an index, far beyond two entries, and the load
    // would fail.
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<std::uint32_t> { U(kP1), U(kP0) }));
}

// RLE codes of a 5 x 2 picture whose bottom row has two pixels of index 1 and then Run, a run
// from x = 2 on; the top row is five of index 3.
Bytes ClippedRunCodes(bool Rle4, const Bytes& Run)
{
    // In an encoded RLE4 run the second byte holds two indices used in turn, so 0x11 gives index 1
    // twice, as the plain 1 does in RLE8.
    Bytes Codes { 2, std::uint8_t(Rle4 ? 0x11 : 1) };
    Codes.insert(Codes.end(), Run.begin(), Run.end());
    // End of line, five pixels of index 3, end of bitmap. A decoder that loses its place inside
    // Run would read these codes from the wrong byte, and the top row would show it.
    const Bytes Rest { 0, 0, 5, std::uint8_t(Rle4 ? 0x33 : 3), 0, 1 };
    Codes.insert(Codes.end(), Rest.begin(), Rest.end());
    return Codes;
}

TEST(BmpRle, RunsPastTheRowEndAreClippedAtEveryLength)
{
    constexpr int kWidth = 5;
    constexpr int kStart = 2;
    // Two of the five columns are filled before the run starts, so it keeps three pixels. Counts
    // begin at 4, the first that passes the row's end, and stop at 255, the most a count byte
    // holds.
    constexpr int kKept = kWidth - kStart;
    for (const bool Rle4 : { false, true }) {
        for (const bool Absolute : { false, true }) {
            for (int Count = kKept + 1; Count <= 255; ++Count) {
                SCOPED_TRACE(std::string(Rle4 ? "RLE4" : "RLE8")
                    + (Absolute ? " absolute run of " : " encoded run of ")
                    + std::to_string(Count));
                Bytes Run;
                std::vector<std::uint32_t> Bottom { U(kP1), U(kP1) };
                if (Absolute) {
                    // Indices 2 3 2 within the row, then 0s: read as codes, those would end
                    // the rows early.
                    std::vector<std::uint8_t> Indices;
                    for (int Index = 0; Index < Count; ++Index)
                        Indices.push_back(Index < kKept ? 2 + Index % 2 : 0);
                    Run = { 0, std::uint8_t(Count) };
                    // RLE4 packs two indices into a byte, the first in the high half, and an odd
                    // count leaves the last low half 0. For a count of 5 the indices 2 3 2 0 0
                    // become 0x23, 0x20, 0x00.
                    for (std::size_t Index = 0; Index < Indices.size(); Index += Rle4 ? 2 : 1)
                        Run.push_back(Rle4 ? std::uint8_t(Indices[Index] << 4
                                          | (Index + 1 < Indices.size() ? Indices[Index + 1] : 0))
                                           : Indices[Index]);
                    // An absolute run's data fills whole 16-bit words. Run already holds the two
                    // code bytes, so its total length is odd exactly when the data's is: five RLE4
                    // indices make 2 + 3 bytes and take one filler. The decoder has to step over
                    // the filler even though the run was clipped.
                    if (Run.size() % 2 != 0)
                        Run.push_back(0xCC);
                    Bottom.insert(Bottom.end(), { U(kP2), U(kP3), U(kP2) });
                } else {
                    // An encoded RLE4 run alternates between the halves of 0x23, so the three kept
                    // pixels are 2 3 2; the RLE8 run repeats index 2.
                    Run = { std::uint8_t(Count), std::uint8_t(Rle4 ? 0x23 : 2) };
                    Bottom.insert(Bottom.end(), { U(kP2), U(Rle4 ? kP3 : kP2), U(kP2) });
                }
                const Bytes File = TBmpFile { .Width = kWidth,
                    .Height = 2,
                    .BitCount = std::uint16_t(Rle4 ? 4 : 8),
                    .Compression = Rle4 ? kBiRle4 : kBiRle8,
                    .Palette = { kP0, kP1, kP2, kP3 },
                    .Pixels = ClippedRunCodes(Rle4, Run) }
                                       .Build();
                // The top row comes first in the decoded order, although its codes come last in
                // the file.
                std::vector<std::uint32_t> Expected(kWidth, U(kP3));
                Expected.insert(Expected.end(), Bottom.begin(), Bottom.end());
                for (const TBmpRules Rules : { TBmpRules::Window, TBmpRules::Converter }) {
                    TBitmap Bitmap;
                    Bitmap.LoadFromBytes(File, Rules);
                    EXPECT_EQ(PixelsOf(Bitmap), Expected);
                }
            }
        }
    }
}

TEST(BmpRle, EndOfLineLeavesTheRestOfTheRowAsEntryZero)
{
    // Entry 0 is not black, so that a fill with 0 shows.
    for (const bool Rle4 : { false, true }) {
        SCOPED_TRACE(Rle4 ? "RLE4" : "RLE8");
        const Bytes File = TBmpFile { .Width = 4,
            .Height = 2,
            .BitCount = std::uint16_t(Rle4 ? 4 : 8),
            .Compression = Rle4 ? kBiRle4 : kBiRle8,
            .Palette = { kP0, kP1, kP2 },
            .Pixels = {
                1, std::uint8_t(Rle4 ? 0x10 : 1), // bottom row: one of index 1
                0, 0, // end of line
                2, std::uint8_t(Rle4 ? 0x22 : 2), // top row: two of index 2
                0, 1, // end of bitmap
            } }.Build();
        for (const TBmpRules Rules : { TBmpRules::Window, TBmpRules::Converter }) {
            TBitmap Bitmap;
            Bitmap.LoadFromBytes(File, Rules);
            // The end of the bitmap cuts the top row short after two pixels just as the end of
            // line cuts the bottom row after one; both remainders must be palette entry 0.
            EXPECT_EQ(PixelsOf(Bitmap),
                (std::vector<std::uint32_t> {
                    U(kP2), U(kP2), U(kP0), U(kP0), U(kP1), U(kP0), U(kP0), U(kP0) }));
        }
    }
}

// Pictures beyond the one limit are refused by their header alone: an RLE8 file whose codes end
// the bitmap at once reaches the check in a few bytes. The window says "Out of memory" as it
// always has, the converter names the limit.
TEST_F(BmpRefused, PictureBeyondMaximumPixelsIsRefusedByEachRulesOwnText)
{
    // The sides are within their own limit, so it is the product that refuses these: the first two
    // have 8,192 pixels too many, the third 30,719.
    for (const auto& [Width, Height] :
        { std::pair { 8192, 8193 }, std::pair { 8193, 8192 }, std::pair { 32767, 2049 } }) {
        SCOPED_TRACE(testing::Message() << Width << " x " << Height);
        const Bytes File = Rle8(Width, Height, { 0, 1 }).Build();
        EXPECT_EQ(MessageOf<platform::EOutOfMemory>([&] { Bitmap.LoadFromBytes(File); }),
            "Out of memory");
        // Checked between the two loads as well, so the converter's refusal starts from the same
        // bitmap as the window's.
        ExpectUnchanged();
        EXPECT_EQ(MessageOf<platform::EPictureTooLarge>(
                      [&] { Bitmap.LoadFromBytes(File, TBmpRules::Converter); }),
            platform::messages::kPictureTooLarge);
        ExpectUnchanged();
    }
}

// Exactly the largest picture is taken under both rules; the codes end it at once, so every
// pixel is the background.
TEST(BmpDecodeLimits, LargestPictureDecodesUnderBothRules)
{
    const struct {
        TBmpRules Rules;
        std::int32_t Width;
        std::int32_t Height;
    } Cases[] = {
        { TBmpRules::Window, 8192, 8192 },
        { TBmpRules::Converter, 8192, 8192 },
        // The widest picture of 64 Mi pixels or fewer.
        { TBmpRules::Converter, 32767, 2048 },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
        // Guards the table rather than the decoder: if the limit were lowered, the row would fail
        // here with its numbers instead of as a refused load.
        ASSERT_LE(std::int64_t(Case.Width) * Case.Height, formats::kMaxPixels);
        TBitmap Bitmap;
        Bitmap.LoadFromBytes(Rle8(Case.Width, Case.Height, { 0, 1 }).Build(), Case.Rules);
        ASSERT_EQ(Bitmap.Width(), Case.Width);
        ASSERT_EQ(Bitmap.Height(), Case.Height);
        // Asking for all rows gives them as one consecutive array, so the picture's last pixel is
        // at Count - 1. The first and the last pixel stand for the rest; an expected array of the
        // whole picture would take 256 MiB.
        const std::uint32_t* Pixels = Bitmap.ScanLines(Bitmap.Height());
        const std::size_t Count = std::size_t(Case.Width) * Case.Height;
        EXPECT_EQ(Pixels[0], U(kP0));
        EXPECT_EQ(Pixels[Count - 1], U(kP0));
    }
}

TEST_F(BmpRefused, ZeroBytesMakeTheBitmapEmpty)
{
    // Zero bytes are not a refused file but a request for an empty bitmap. The load reports a
    // change, drops palette and stored image, and saving then gives zero bytes again.
    Bitmap.LoadFromBytes({});
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    EXPECT_TRUE(Bitmap.Palette().empty());
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    EXPECT_TRUE(support::SavedBmp(Bitmap).empty());
}

TEST(BmpDecodeLimits, LargestDimensionsDecode)
{
    // The widest and the tallest pictures there are, at one bit per pixel.
    constexpr std::int16_t kSide = platform::kMaxBitmapSide;
    // Rows are rounded up to whole 32-bit words: 32767 pixels of one bit need (32767 + 31) / 32 =
    // 1024 words, 4096 bytes. With all bits set, each pixel is index 1.
    const Bytes Wide = TBmpFile { .Width = kSide,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = Bytes((kSide + 31) / 32 * 4, 0xFF) }
                           .Build();
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(Wide);
    EXPECT_EQ(Bitmap.Width(), kSide);
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t>(kSide, U(kP1)));
    // A row of a single one-bit pixel still takes four bytes, hence 4 * kSide. All bits are clear,
    // so the result is entry 0, unlike that of the wide picture.
    const Bytes Tall = TBmpFile { .Height = kSide,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = Bytes(4 * kSide, 0) }
                           .Build();
    // Loaded into the same bitmap, so the tall picture has to replace the size and pixels of the
    // wide one completely.
    Bitmap.LoadFromBytes(Tall);
    EXPECT_EQ(Bitmap.Height(), kSide);
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t>(kSide, U(kP0)));
}

TEST(BmpDecodeLimits, MissingPaddingOfLastRowIsAccepted)
{
    // Two rows of one 24-bit pixel; the second row stops after its three pixel bytes.
    TBitmap Bitmap;
    // Seven bytes: four for the first row with its padding, three for the last without. Missing
    // padding is forgiven at the very end of the data, a missing pixel byte is not, as
    // TruncatedPixelData shows.
    Bitmap.LoadFromBytes(TBmpFile { .Height = 2, .Pixels = { 1, 2, 3, 0, 4, 5, 6 } }.Build());
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<std::uint32_t> { 0x040506, 0x010203 }));
}

TEST(BmpDecodeLimits, RleMayEndAfterLastRowWithoutEndOfBitmap)
{
    TBitmap Bitmap;
    // One pixel and an end of line complete the single row, so no further code is needed. The like
    // codes in RleEndsBeforeLastRow are refused because a second row is still to come.
    Bitmap.LoadFromBytes(Rle8(1, 1, { 1, 1, 0, 0 }).Build());
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t> { U(kP1) });
}

// A scratch folder for each test.
class BmpFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "bmpfilesXXXXXX").string();
        // mkdtemp overwrites the six X at the end of the text with the name it has chosen, so it
        // needs the string's own writable buffer, and Template holds the real path afterwards.
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        // Assigned only once the folder exists, so TearDown never removes a folder that this test
        // did not make.
        Folder = Template;
    }

    // Runs after a failed ASSERT in the test body too, so the scratch files do not pile up.
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string PathOf(const char* Name) const { return (Folder / Name).string(); }

    static void Write(const std::string& Path, const Bytes& Content)
    {
        // The stream is a temporary that closes at the end of the statement, so the content is
        // complete before a test loads the file. Opening it this way empties a file that already
        // exists.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Content.data()), std::streamsize(Content.size()));
    }

    static Bytes Read(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        // Reads raw characters, so no whitespace is skipped. A file that cannot be opened gives an
        // empty vector, which then fails the comparison with the expected bytes.
        return Bytes(std::istreambuf_iterator<char>(In), {});
    }

    std::filesystem::path Folder;
};

TEST_F(BmpFiles, OpenedFileIsSavedByteForByte)
{
    // A gap before the pixels and bytes after them: only the stored image keeps these.
    Bytes File = TBmpFile { .Width = 2,
        .BitCount = 4,
        .ColorsUsed = 2,
        .Palette = { kP0, kP1 },
        .Gap = { 9, 9 },
        .Pixels = { 0x10, 0, 0, 0,
            0xAB } }.Build();
    Write(PathOf("in.bmp"), File);
    TBitmap Bitmap;
    Bitmap.LoadFromFile(PathOf("in.bmp"));
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<std::uint32_t> { U(kP1), U(kP0) }));
    // The name has no extension on purpose of the check: what is written depends on the stored
    // image and not on the name.
    Bitmap.SaveToFile(PathOf("out"));
    EXPECT_EQ(Read(PathOf("out")), File);
}

TEST_F(BmpFiles, EmptyFileInEmptyFileOut)
{
    Write(PathOf("empty.bmp"), {});
    // The target already has content, so a size of 0 at the end shows that saving emptied it and
    // did not merely skip the write.
    Write(PathOf("out.bmp"), kValid24);
    TBitmap Bitmap;
    // Gives the bitmap a picture first, so that loading the empty file has something to clear.
    Bitmap.LoadFromBytes(kValid24);
    Bitmap.LoadFromFile(PathOf("empty.bmp"));
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    Bitmap.SaveToFile(PathOf("out.bmp"));
    EXPECT_TRUE(std::filesystem::exists(PathOf("out.bmp")));
    EXPECT_EQ(std::filesystem::file_size(PathOf("out.bmp")), 0u);
}

TEST_F(BmpFiles, FileErrorsCarryTheirMessages)
{
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(kValid24);
    const std::string Missing = PathOf("missing.bmp");
    EXPECT_EQ(MessageOf<platform::EFOpenError>([&] { Bitmap.LoadFromFile(Missing); }),
        "Cannot open file " + Missing);
    // A folder has to fail on opening, with the same error as a missing file, and must not pass
    // for an empty file, which would clear the bitmap.
    EXPECT_EQ(MessageOf<platform::EFOpenError>([&] { Bitmap.LoadFromFile(Folder.string()); }),
        "Cannot open file " + Folder.string());
    const std::string NoFolder = PathOf("no/such/folder.bmp");
    EXPECT_EQ(MessageOf<platform::EFCreateError>([&] { Bitmap.SaveToFile(NoFolder); }),
        "Cannot create file " + NoFolder);
    // On Linux this device can be opened but refuses data with "no space left", so the failure
    // comes from the write and not from creating the file.
    EXPECT_EQ(MessageOf<platform::EWriteError>([&] { Bitmap.SaveToFile("/dev/full"); }),
        "Stream write error");
    // After two failed loads and two failed saves the bitmap must still hold, and give back, the
    // picture it started with.
    EXPECT_EQ(support::SavedBmp(Bitmap), kValid24);
}

TEST_F(BmpFiles, FileLargerThanAnyBitmapIsOutOfMemory)
{
    // A sparse file: 4 bytes for each of the 64 Mi pixels plus 1 MiB, and one byte more.
    const std::string Path = PathOf("huge.bmp");
    Write(Path, kValid24);
    // That is 268,435,456 + 1,048,576 + 1 = 269,484,033 bytes. The file starts with a complete
    // valid picture, and bytes behind the pixels are otherwise accepted, so its size alone gets it
    // refused.
    std::filesystem::resize_file(Path, 4 * std::uintmax_t(formats::kMaxPixels) + (1 << 20) + 1);
    TBitmap Bitmap;
    EXPECT_EQ(
        MessageOf<platform::EOutOfMemory>([&] { Bitmap.LoadFromFile(Path); }), "Out of memory");
}

TEST_F(BmpFiles, InvalidFileLeavesBitmapUnchanged)
{
    // Sixty bytes keep both headers, 54 bytes, but just 6 of the 16 pixel bytes, so the headers
    // pass and the load fails on the pixel data.
    Write(PathOf("bad.bmp"), Truncated(kValid24, 60));
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(kValid24);
    EXPECT_EQ(MessageOf<platform::EInvalidGraphic>([&] { Bitmap.LoadFromFile(PathOf("bad.bmp")); }),
        "Bitmap image is not valid");
    EXPECT_EQ(*Bitmap.StoredImage(), kValid24);
}

// Large pictures are read and decoded in parts side by side (a row per part would do for one
// thread): every kind of row must come out as a row at a time gives it, whichever rows were read
// first, and the file's bytes must go back out unchanged. Odd widths give every row padding.
struct TLargeCase {
    const char* Name;
    std::uint16_t BitCount;
    std::uint32_t Compression;
    bool TopDown;
};

void PrintTo(const TLargeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BmpLargeFiles : public BmpFiles, public testing::WithParamInterface<TLargeCase> { };

// Runs of 1 to 50 pixels of random indices, each row ended, the last with the end of the bitmap.
Bytes RleRows(int Width, int Height, std::mt19937& Random)
{
    Bytes Codes;
    for (int Row = 0; Row < Height; ++Row) {
        for (int X = 0; X < Width;) {
            // At least 1, so the loop moves on, and never more than the row has left, so no run is
            // clipped and each row is filled exactly.
            const int Run = std::min<int>(Width - X, 1 + int(Random() % 50));
            Codes.push_back(static_cast<std::uint8_t>(Run));
            // Keeps the low eight bits, so any index from 0 to 255 can occur; the palette for 8
            // bits has to have all 256 entries.
            Codes.push_back(static_cast<std::uint8_t>(Random()));
            X += Run;
        }
        Codes.push_back(0);
        Codes.push_back(Row + 1 < Height ? 0 : 1);
    }
    return Codes;
}

TEST_P(BmpLargeFiles, RowsDecodedInPartsAreTheRowsOneAtATimeAndTheFileIsSavedUnchanged)
{
    constexpr int kWidth = 2101;
    constexpr int kHeight = 2003;
    const TLargeCase& Case = GetParam();
    // The seed depends on the case alone, so a failure can be repeated with the same bytes. The
    // two Rgb24 cases share it, and thus decode the same data in both row directions.
    std::mt19937 Random(Case.BitCount * 7 + Case.Compression);
    TBmpFile File { .Width = kWidth,
        .Height = Case.TopDown ? -kHeight : kHeight,
        .BitCount = Case.BitCount,
        .Compression = Case.Compression };
    // A full table for the depth makes every random index valid, and the rising red value makes
    // all entries different, so no mixed-up index goes unseen.
    if (Case.BitCount <= 8)
        for (int Index = 0; Index < (1 << Case.BitCount); ++Index)
            File.Palette.push_back(platform::RGB(Index, 255 - Index, Index * 7 % 256));
    if (Case.Compression == kBiBitFields)
        File.Masks = Case.BitCount == 16 ? std::vector<std::uint32_t> { 0xF800, 0x07E0, 0x001F }
                                         : std::vector<std::uint32_t> { 0xFF0000, 0xFF00, 0xFF };
    if (Case.Compression == kBiRle8) {
        File.Pixels = RleRows(kWidth, kHeight, Random);
    } else {
        // At 24 bits a row is 2101 * 3 = 6303 bytes, rounded up to 6304, times 2003 rows. The
        // padding is filled with random bytes as well, so a decoder that took it for pixels would
        // give differing rows.
        File.Pixels.resize(std::size_t((kWidth * Case.BitCount + 31) / 32 * 4) * kHeight);
        for (std::uint8_t& Byte : File.Pixels)
            Byte = static_cast<std::uint8_t>(Random());
    }
    const Bytes Content = File.Build();
    Write(PathOf("large.bmp"), Content);

    // Three separate bitmaps, so that no order of reading can lean on rows another order has
    // already asked for.
    TBitmap OneAtATime;
    OneAtATime.LoadFromFile(PathOf("large.bmp"), TBmpRules::Converter);
    TBitmap AllAtOnce;
    AllAtOnce.LoadFromFile(PathOf("large.bmp"), TBmpRules::Converter);
    TBitmap ShownFirst;
    ShownFirst.LoadFromFile(PathOf("large.bmp"), TBmpRules::Converter);
    // Asks for the first 180 rows alone. The later request for all 2003 must join the other 1823
    // to them without a gap or a repeat.
    ShownFirst.ScanLines(180);
    // Both arrays are read throughout the loop below, which asks for rows from OneAtATime alone,
    // so no further call on their own bitmaps comes between.
    const std::uint32_t* All = AllAtOnce.ScanLines(kHeight);
    const std::uint32_t* Rest = ShownFirst.ScanLines(kHeight);
    int Differing = 0;
    for (int Y = 0; Y < kHeight; ++Y) {
        const std::uint32_t* Row = OneAtATime.ScanLine(Y);
        const std::size_t Offset = std::size_t(Y) * kWidth;
        // Compares four bytes a pixel, alpha included, and counts a row once even if both arrays
        // differ from it. Counting keeps a broken decoder from printing thousands of failures.
        if (std::memcmp(Row, All + Offset, kWidth * 4) != 0
            || std::memcmp(Row, Rest + Offset, kWidth * 4) != 0)
            ++Differing;
    }
    EXPECT_EQ(Differing, 0);
    AllAtOnce.SaveToFile(PathOf("out.bmp"));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the contents of a file of several
    // megabytes. Saving comes after decoding to show that reading the rows leaves the stored image
    // as it was.
    EXPECT_TRUE(Read(PathOf("out.bmp")) == Content);
}

// The uncompressed kinds have rows of a fixed size, so a row's place can be calculated. In RLE8 a
// row's start is known only after the codes before it have been read, which makes it the case
// where splitting the work is least direct.
INSTANTIATE_TEST_SUITE_P(Kinds, BmpLargeFiles,
    testing::Values(TLargeCase { "Rgb24", 24, kBiRgb, false },
        TLargeCase { "Rgb24TopDown", 24, kBiRgb, true },
        TLargeCase { "BitFields32", 32, kBiBitFields, false },
        TLargeCase { "BitFields16", 16, kBiBitFields, true },
        TLargeCase { "Rgb32", 32, kBiRgb, false }, TLargeCase { "Indexed8", 8, kBiRgb, false },
        TLargeCase { "Indexed4", 4, kBiRgb, true }, TLargeCase { "Indexed1", 1, kBiRgb, false },
        TLargeCase { "Rle8", 8, kBiRle8, false }),
    [](const testing::TestParamInfo<TLargeCase>& Info) { return Info.param.Name; });

}
