/*
 * Checks how TBitmap reads and writes BMP data, in memory and through files. Inputs are mostly
 * described as TBmpFile values, turned into bytes by Build and loaded; the tests then compare
 * size, pixels, palette and the stored image, which is the loaded file kept byte for byte. Two
 * rules run through the tests: a refused load must leave the bitmap as it was, and saving returns
 * the stored image while there is one and a fresh 24-bit encoding once new pixels have replaced
 * it. Tables of cases drive the decoding, refusal and encoding tests, and a scratch folder serves
 * the file tests.
 */
#include "platform/core/BmpCodec.h"
#include "platform/core/Exceptions.h"
#include "tests/support/BmpFile.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::TBitmap;
using platform::TColor;
using support::kBiBitFields;
using support::kBiRgb;
using support::kBiRle4;
using support::kBiRle8;
using support::PixelsOf;
using support::PutU16;
using support::PutU32;
using support::TBmpFile;
using Bytes = std::vector<std::uint8_t>;

// The four colours differ from each other, and within each the three channels differ, so a wrong
// index or swapped channels cannot pass unnoticed.
constexpr TColor kP0 = platform::RGB(10, 20, 30);
constexpr TColor kP1 = platform::RGB(200, 100, 50);
constexpr TColor kP2 = platform::RGB(0, 255, 7);
constexpr TColor kP3 = platform::RGB(90, 0, 180);

// The message of the E that Action throws; a failure when it throws nothing.
template <typename E, typename F> std::string MessageOf(F&& Action)
{
    // Only E and types derived from it are caught. Any other exception leaves this function and
    // fails the test, so a call checks the type of the error as well as its text.
    try {
        Action();
    } catch (const E& Error) {
        return Error.what();
    }
    // This failure does not stop the test. The empty string returned next also fails the caller's
    // comparison with the expected message.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// One file that must load, with the size and pixels it must give.
struct TDecodeCase {
    const char* Name;
    TBmpFile File;
    // The size the bitmap must report, which is positive even when the file stores a negative
    // height for top-down rows: -2 in the file is 2 here.
    std::int16_t Width;
    std::int16_t Height;
    // Top row first.
    std::vector<std::uint32_t> Pixels;
};

// Turns a colour into the unsigned form that pixels are compared in. Red is the low byte, so kP0
// becomes 0x1E140A.
std::uint32_t U(TColor Color) { return static_cast<std::uint32_t>(Color); }

// Fields left out of a TBmpFile mean one pixel wide, one pixel high and 24 bits, as the expected
// sizes show. Rows are stored bottom first unless the height is negative, while the expected
// pixels start at the top, so the two lists run in opposite row order. Pixels that run-length
// codes skip take index 0: in Rle8 the bottom row gets two pixels of kP1, the delta moves from (2,
// 2) to (3, 1) counted from the top, and the skipped ones are expected as kP0.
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
    { "ThirtyTwoBitUnusedByteIgnored",
        { .BitCount = 32, .Pixels = { 0x10, 0x20, 0x30, 0xFF } },
        1, 1, { 0x102030 } },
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
};

// GoogleTest finds this overload through the type of its argument and prints the name for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const TDecodeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class BmpDecode : public testing::TestWithParam<TDecodeCase> { };

// Loads each case once and checks everything the bitmap derives from it, then saves it again.
TEST_P(BmpDecode, LoadsPixelsPaletteAndStoredImage)
{
    const TDecodeCase& Case = GetParam();
    const Bytes File = Case.File.Build();
    TBitmap Bitmap;
    int Changes = 0;
    // Attached before the load, because a load must report exactly one change, however many
    // properties it replaces.
    Bitmap.OnChange = [&] { ++Changes; };
    Bitmap.LoadFromBytes(File);
    EXPECT_EQ(Changes, 1);
    ASSERT_EQ(Bitmap.Width(), Case.Width);
    ASSERT_EQ(Bitmap.Height(), Case.Height);
    // Channels narrower or wider than 8 bits are scaled to the full range 0 to 255. In the cases
    // above, 16 of 31 gives 16 * 255 / 31 = 131.6, expected as 0x84; 32 of 63 gives 129.5,
    // expected as 0x82; 4 of 7 gives 145.7, expected as 0x92; and 512 of 1023 gives 127.6,
    // expected as 0x80. A channel with an empty mask reads as 0.
    EXPECT_EQ(PixelsOf(Bitmap), Case.Pixels);
    // Up to 8 bits the palette holds just the entries the file carries, not filled up to the
    // depth: the Rle8 case has four entries at 8 bits and must report four. Deeper pictures have
    // no palette.
    const bool Indexed = Case.File.BitCount <= 8;
    EXPECT_EQ(Bitmap.Palette(), Indexed ? Case.File.Palette : std::vector<TColor> {});
    // Must stop the test when it fails, since the next check dereferences the pointer.
    ASSERT_NE(Bitmap.StoredImage(), nullptr);
    EXPECT_EQ(*Bitmap.StoredImage(), File);
    // Saving gives back the loaded bytes in their own format, even for run-length codes or bit
    // fields, and does not encode the pixels again.
    EXPECT_EQ(support::SavedBmp(Bitmap), File);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, BmpDecode, testing::ValuesIn(kDecodeCases),
    [](const testing::TestParamInfo<TDecodeCase>& Info) { return Info.param.Name; });

// The bitmap every refused load starts from: 2 x 1 pixels, 8 bits, a two-entry table.
class BmpRefused : public testing::Test {
protected:
    void SetUp() override
    {
        // The indices 1 and 0 make the pixels kP3 and kP2, so the row also shows when the table
        // order is mixed up.
        Bitmap.LoadFromBytes(TBmpFile { .Width = 2,
            .BitCount = 8,
            .Palette = { kP2, kP3 },
            .Pixels
            = { 1, 0, 0, 0 } }.Build());
        Before = PixelsOf(Bitmap);
        Stored = Bitmap.StoredImage();
        // The pointer alone would not reveal a stored image that was overwritten in place, so its
        // bytes are copied too.
        StoredBytes.assign(Stored->begin(), Stored->end());
        // Attached last so that the load above is not counted and Changes starts at 0 for the
        // test.
        Bitmap.OnChange = [this] { ++Changes; };
    }

    // Call this after a load that must have been refused. It needs a bitmap that still has its
    // stored image, because the last check dereferences it.
    void ExpectUnchanged()
    {
        EXPECT_EQ(Changes, 0);
        EXPECT_EQ(Bitmap.Width(), 2);
        EXPECT_EQ(Bitmap.Height(), 1);
        EXPECT_EQ(PixelsOf(Bitmap), Before);
        EXPECT_EQ(Bitmap.Palette(), (std::vector<TColor> { kP2, kP3 }));
        // Compares addresses: the bitmap must still hold the same stored image, not an equal one
        // that was rebuilt.
        EXPECT_EQ(Bitmap.StoredImage(), Stored);
        EXPECT_EQ(*Bitmap.StoredImage(), StoredBytes);
    }

    TBitmap Bitmap;
    std::vector<std::uint32_t> Before;
    // Not owned. It points into Bitmap and says nothing useful once a load has succeeded or new
    // pixels have been set.
    const platform::TBytes* Stored = nullptr;
    Bytes StoredBytes;
    int Changes = 0;
};

// Works on its own copy of the file. Size should be below the file's size, because resize would
// otherwise append zeros instead of cutting.
Bytes Truncated(Bytes File, std::size_t Size)
{
    File.resize(Size);
    return File;
}

// Offset must lie inside the file, since the index is not checked. With offset 1 and 'N' the
// signature BM becomes BN.
Bytes WithByte(Bytes File, std::size_t Offset, std::uint8_t Value)
{
    File[Offset] = Value;
    return File;
}

// Two pixels take 6 bytes, padded to 8 per row, so two rows need 16 bytes and the file is 54 + 16
// = 70 bytes long. It has to stand before kRefusedCases, which is initialised from it: objects in
// one source file are initialised in the order they are defined.
const Bytes kValid24 = TBmpFile { .Width = 2, .Height = 2, .Pixels = Bytes(16, 0x55) }.Build();

// Wraps run-length codes in a file with a two-entry table, so only the indices 0 and 1 are valid.
// The codes are stored as given; an end of line or end of bitmap has to be part of them.
TBmpFile Rle8(std::int32_t Width, std::int32_t Height, Bytes Codes)
{
    return { .Width = Width,
        .Height = Height,
        .BitCount = 8,
        .Compression = kBiRle8,
        .Palette = { kP0, kP1 },
        .Pixels = std::move(Codes) };
}

// One file that must be refused. No expected result is stored, since every case has to give the
// same error and message.
struct TRefusedCase {
    const char* Name;
    Bytes File;
};

// TruncatedPixelData keeps the 54 header bytes, the first row of 8 and 5 of the 6 pixel bytes of
// the second, so it is a single needed byte short. The cases beyond 16 bits carry their full pixel
// data, for example 32768 / 8 = 4096 bytes for the wide one, so the side is what gets refused and
// not a lack of data. MasksOverlap shares the bit 0x0400 between red and green, and 0x0015 in
// MaskNotContiguous is binary 10101.
const TRefusedCase kRefusedCases[] = {
    { "WrongMagic", WithByte(kValid24, 1, 'N') },
    { "HeaderSize108", TBmpFile { .HeaderSize = 108, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "HeaderSize124", TBmpFile { .HeaderSize = 124, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "SeventeenBytes", Truncated(kValid24, 17) },
    { "EndsInsideInfoHeader", Truncated(kValid24, 40) },
    { "TruncatedPixelData", Truncated(kValid24, 54 + 8 + 5) },
    { "PixelOffsetInsideHeaders",
        TBmpFile { .Pixels = { 1, 2, 3, 0 }, .PixelOffset = 50 }.Build() },
    { "PixelOffsetPastEnd", TBmpFile { .Pixels = { 1, 2, 3, 0 }, .PixelOffset = 1000 }.Build() },
    { "ZeroWidthWithData", TBmpFile { .Width = 0, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "ZeroHeightWithData", TBmpFile { .Height = 0, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "NegativeWidth", TBmpFile { .Width = -1, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "WidthBeyond16Bits",
        TBmpFile { .Width = 32768, .BitCount = 1, .Palette = { kP0, kP1 }, .Pixels = Bytes(4096) }
            .Build() },
    { "HeightBeyond16Bits",
        TBmpFile {
            .Height = -32768, .BitCount = 1, .Palette = { kP0, kP1 }, .Pixels = Bytes(4 * 32768) }
            .Build() },
    { "TwoBitsPerPixel",
        TBmpFile { .BitCount = 2, .Palette = { kP0, kP1, kP2, kP3 }, .Pixels = { 0, 0, 0, 0 } }
            .Build() },
    { "UnknownCompression", TBmpFile { .Compression = 4, .Pixels = { 1, 2, 3, 0 } }.Build() },
    { "BitFieldsAt24Bits",
        TBmpFile { .Compression = kBiBitFields,
            .Masks = { 0xFF0000, 0xFF00, 0xFF },
            .Pixels = { 1, 2, 3, 0 } }
            .Build() },
    { "Rle8AtFourBits",
        TBmpFile { .BitCount = 4, .Compression = kBiRle8, .Palette = { kP0 }, .Pixels = { 0, 1 } }
            .Build() },
    { "MaskNotContiguous",
        TBmpFile { .BitCount = 16,
            .Compression = kBiBitFields,
            .Masks = { 0x7C00, 0x03E0, 0x0015 },
            .Pixels = { 0, 0, 0, 0 } }
            .Build() },
    { "MasksOverlap",
        TBmpFile { .BitCount = 16,
            .Compression = kBiBitFields,
            .Masks = { 0x7C00, 0x07E0, 0x001F },
            .Pixels = { 0, 0, 0, 0 } }
            .Build() },
    { "MaskBeyondSixteenBits",
        TBmpFile { .BitCount = 16,
            .Compression = kBiBitFields,
            .Masks = { 0x1F0000, 0x03E0, 0x001F },
            .Pixels = { 0, 0, 0, 0 } }
            .Build() },
    { "ColorsUsedBeyondDepth",
        TBmpFile {
            .BitCount = 1, .ColorsUsed = 3, .Palette = { kP0, kP1, kP2 }, .Pixels = { 0, 0, 0, 0 } }
            .Build() },
    { "NoColorTable", TBmpFile { .BitCount = 8, .Pixels = { 0, 0, 0, 0 } }.Build() },
    { "PaletteIndexPastTable",
        TBmpFile { .Width = 2,
            .BitCount = 8,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 1, 2, 0, 0 } }
            .Build() },
    // Every row is checked when the file is loaded, not only the rows read first.
    { "PaletteIndexPastTableInTopRowOnly",
        TBmpFile { .Width = 1,
            .Height = 3,
            .BitCount = 8,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0 } }
            .Build() },
    { "FourBitIndexPastTable",
        TBmpFile { .Width = 2,
            .BitCount = 4,
            .ColorsUsed = 2,
            .Palette = { kP0, kP1 },
            .Pixels = { 0x12, 0, 0, 0 } }
            .Build() },
    { "RleRunPastRow", Rle8(2, 1, { 3, 1, 0, 1 }).Build() },
    { "RleAbsoluteRunPastRow", Rle8(2, 1, { 0, 3, 1, 1, 1, 0, 0, 1 }).Build() },
    { "RleDeltaPastRow", Rle8(2, 1, { 0, 2, 3, 0, 0, 1 }).Build() },
    { "RleDeltaPastPicture", Rle8(2, 1, { 0, 2, 0, 2, 0, 1 }).Build() },
    { "RleRunAfterLastRow", Rle8(2, 1, { 0, 0, 1, 1, 0, 1 }).Build() },
    { "RleEndsBeforeLastRow", Rle8(2, 2, { 2, 1, 0, 0 }).Build() },
    { "RleEndsInsideAbsoluteRun", Rle8(8, 1, { 0, 5, 1, 1 }).Build() },
    { "RleEndsInsideDelta", Rle8(2, 2, { 0, 2, 1 }).Build() },
    { "RlePaletteIndexPastTable", Rle8(2, 1, { 1, 2, 0, 1 }).Build() },
    { "Rle4RunPastRow",
        TBmpFile { .Width = 3,
            .BitCount = 4,
            .Compression = kBiRle4,
            .Palette = { kP0, kP1 },
            .Pixels = { 4, 0x11, 0, 1 } }
            .Build() },
};

void PrintTo(const TRefusedCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Adds the parameter to the BmpRefused fixture through WithParamInterface, because TestWithParam
// would bring in a second testing::Test base. The separate class also gives these tests a suite of
// their own beside the TEST_F tests of BmpRefused.
class BmpRefusedCase : public BmpRefused, public testing::WithParamInterface<TRefusedCase> { };

TEST_P(BmpRefusedCase, IsNotValidAndLeavesBitmapUnchanged)
{
    // A refused file must throw exactly this kind of error, whichever part of it is wrong;
    // ExpectUnchanged then shows that nothing had been replaced before the fault was found.
    EXPECT_EQ(MessageOf<platform::EInvalidGraphic>([&] { Bitmap.LoadFromBytes(GetParam().File); }),
        "Bitmap image is not valid");
    ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Inputs, BmpRefusedCase, testing::ValuesIn(kRefusedCases),
    [](const testing::TestParamInfo<TRefusedCase>& Info) { return Info.param.Name; });

// 8192 * 8192 is 67108864 pixels, and one more row goes beyond it although both sides are within
// their own limit. The file itself is tiny, so the size has to be judged by the header and not by
// the amount of data. The error differs from that of an invalid file.
TEST_F(BmpRefused, PictureBeyondMaximumPixelsIsOutOfMemory)
{
    // 8192 x 8193 pixels is just beyond the limit; the codes end the bitmap at once.
    const Bytes File = Rle8(8192, 8193, { 0, 1 }).Build();
    EXPECT_EQ(
        MessageOf<platform::EOutOfMemory>([&] { Bitmap.LoadFromBytes(File); }), "Out of memory");
    ExpectUnchanged();
}

// Empty input is a successful load and not a refusal: it reports one change and clears size,
// palette and stored image. ExpectUnchanged must not be used here, as there is no stored image
// left to dereference.
TEST_F(BmpRefused, ZeroBytesMakeTheBitmapEmpty)
{
    Bitmap.LoadFromBytes({});
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    EXPECT_TRUE(Bitmap.Palette().empty());
    EXPECT_EQ(Bitmap.StoredImage(), nullptr);
    EXPECT_TRUE(support::SavedBmp(Bitmap).empty());
}

// Both letters must be there, in upper case and at the very start. Input shorter than two bytes is
// answered with false, and what follows the two letters does not matter.
TEST(BmpSignature, IsTheFirstTwoBytes)
{
    struct TCase {
        Bytes Head;
        bool Bmp;
    };
    const TCase Cases[] = {
        { { 'B', 'M' }, true },
        { { 'B', 'M', 0, 0 }, true },
        { { 'B' }, false },
        { {}, false },
        { { 'M', 'B' }, false },
        { { 'b', 'm' }, false },
        { { ' ', 'B', 'M' }, false },
    };
    // The bytes of the head are added to a failure message to tell the cases apart; for the empty
    // head nothing is added.
    for (const TCase& Case : Cases)
        EXPECT_EQ(platform::HasBmpSignature(Case.Head), Case.Bmp)
            << std::string(Case.Head.begin(), Case.Head.end());
}

TEST(BmpDecodeLimits, LargestDimensionsDecode)
{
    // The widest and the tallest pictures there are, at one bit per pixel.
    constexpr std::int16_t kSide = platform::kMaxBitmapSide;
    // A row at one bit per pixel is rounded up to whole groups of 32 bits: 33 pixels give (33 +
    // 31) / 32 = 2 groups, or 8 bytes. Bytes of 0xFF set every index to 1, hence kP1 throughout,
    // padding bits included.
    const Bytes Wide = TBmpFile { .Width = kSide,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = Bytes((kSide + 31) / 32 * 4, 0xFF) }
                           .Build();
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(Wide);
    EXPECT_EQ(Bitmap.Width(), kSide);
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t>(kSide, U(kP1)));
    // One pixel still takes a full 4-byte row, so the data is 4 * kSide bytes. All indices are 0
    // here, which makes the result differ from the wide picture loaded into the same bitmap
    // before.
    const Bytes Tall = TBmpFile { .Height = kSide,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = Bytes(4 * kSide, 0) }
                           .Build();
    Bitmap.LoadFromBytes(Tall);
    EXPECT_EQ(Bitmap.Height(), kSide);
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t>(kSide, U(kP0)));
}

TEST(BmpDecodeLimits, MissingPaddingOfLastRowIsAccepted)
{
    // Two rows of one 24-bit pixel; the second row stops after its three pixel bytes.
    TBitmap Bitmap;
    // Only padding may be missing. The TruncatedPixelData case, which lacks a pixel byte, is
    // refused. The row stored first is the bottom one, so its value 0x010203 comes second in the
    // expected pixels.
    Bitmap.LoadFromBytes(TBmpFile { .Height = 2, .Pixels = { 1, 2, 3, 0, 4, 5, 6 } }.Build());
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<std::uint32_t> { 0x040506, 0x010203 }));
}

TEST(BmpDecodeLimits, RleMayEndAfterLastRowWithoutEndOfBitmap)
{
    TBitmap Bitmap;
    // The codes are a run of one pixel and an end of line, with no 0, 1 after them. That is enough
    // because the only row is complete; RleEndsBeforeLastRow stops the same way with a row still
    // to come and is refused.
    Bitmap.LoadFromBytes(Rle8(1, 1, { 1, 1, 0, 0 }).Build());
    EXPECT_EQ(PixelsOf(Bitmap), std::vector<std::uint32_t> { U(kP1) });
}

// A picture width with the pixel bytes that a two-row, 24-bit file of that width must contain.
struct TEncodeCase {
    std::int16_t Width;
    // Two rows as stored: bottom row first, each padded to 4 bytes.
    Bytes Rows;
};

// Pixel (X, Y) of the encoded pictures is red X + 1, green Y + 1, blue 0x80.
const TEncodeCase kEncodeCases[] = {
    { 1, { 0x80, 2, 1, 0, /**/ 0x80, 1, 1, 0 } },
    { 2, { 0x80, 2, 1, 0x80, 2, 2, 0, 0, /**/ 0x80, 1, 1, 0x80, 1, 2, 0, 0 } },
    { 3,
        { 0x80, 2, 1, 0x80, 2, 2, 0x80, 2, 3, 0, 0, 0, /**/ 0x80, 1, 1, 0x80, 1, 2, 0x80, 1, 3, 0,
            0, 0 } },
    { 4,
        { 0x80, 2, 1, 0x80, 2, 2, 0x80, 2, 3, 0x80, 2, 4, /**/ 0x80, 1, 1, 0x80, 1, 2, 0x80, 1, 3,
            0x80, 1, 4 } },
};

void PrintTo(const TEncodeCase& Case, std::ostream* Out) { *Out << "width " << Case.Width; }

// Widths 1 to 4 need 1, 2, 3 and 0 bytes of padding per row, which covers each possible remainder
// of a row length divided by 4.
class BmpEncode : public testing::TestWithParam<TEncodeCase> { };

TEST_P(BmpEncode, BitmapWithoutStoredImageIsWrittenAt24Bits)
{
    const TEncodeCase& Case = GetParam();
    platform::TPixels Pixels;
    // Pixels are pushed from the top row down, so green is 1 in the first row. The expected file
    // starts with the bottom row, where green is 2.
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < Case.Width; ++X)
            Pixels.push_back(U(platform::RGB(std::uint8_t(X + 1), std::uint8_t(Y + 1), 0x80)));
    TBitmap Bitmap;
    // The palette of one entry must not influence the result: without a stored image the file is
    // written at 24 bits and has no colour table.
    Bitmap.SetPixelData(Case.Width, 2, Pixels, { kP0 });
    const Bytes Expected
        = TBmpFile { .Width = Case.Width, .Height = 2, .Pixels = Case.Rows }.Build();
    EXPECT_EQ(support::SavedBmp(Bitmap), Expected);
    TBitmap Loaded;
    // Reads the expected bytes and not the saved ones, so the decoder is checked even when the
    // encoder has failed above.
    Loaded.LoadFromBytes(Expected);
    EXPECT_EQ(PixelsOf(Loaded), Pixels);
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpEncode, testing::ValuesIn(kEncodeCases),
    [](const testing::TestParamInfo<TEncodeCase>& Info) {
        return "Width" + std::to_string(Info.param.Width);
    });

TEST(BmpEncodeHeader, FieldsOfOnePixel)
{
    // The value 0x123456 has blue 0x12, green 0x34 and red 0x56, and the file stores them in that
    // order. The file size 58 is made of 14 bytes of file header, 40 of info header and one row of
    // 3 bytes padded to 4.
    const Bytes Encoded = platform::EncodeBmp24(1, 1, std::vector<std::uint32_t> { 0x123456 });
    const Bytes Expected {
        'B', 'M', // magic
        58, 0, 0, 0, // file size
        0, 0, 0, 0, // reserved
        54, 0, 0, 0, // pixel offset
        40, 0, 0, 0, // header size
        1, 0, 0, 0, // width
        1, 0, 0, 0, // height, bottom-up
        1, 0, // planes
        24, 0, // bit count
        0, 0, 0, 0, // compression
        4, 0, 0, 0, // image size
        0, 0, 0, 0, 0, 0, 0, 0, // resolution
        0, 0, 0, 0, 0, 0, 0, 0, // colours used and important
        0x12, 0x34, 0x56, 0, // blue, green, red, padding
    };
    EXPECT_EQ(Encoded, Expected);
}

// One side of 0 is enough for an empty result; no header is written on its own.
TEST(BmpEncodeHeader, PictureWithoutPixelsGivesNoBytes)
{
    EXPECT_TRUE(platform::EncodeBmp24(0, 0, {}).empty());
    EXPECT_TRUE(platform::EncodeBmp24(3, 0, {}).empty());
}

TEST(BmpEncodeHeader, NewPixelsDropTheStoredImage)
{
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(
        TBmpFile { .BitCount = 8, .Palette = { kP0, kP1 }, .Pixels = { 1, 0, 0, 0 } }.Build());
    // If the stored image outlived this call, saving would still write the 8-bit file loaded
    // above. Instead the new pixel comes out at 24 bits as 3, 2, 1 and a padding byte.
    Bitmap.SetPixelData(1, 1, { U(platform::RGB(1, 2, 3)) }, {});
    EXPECT_EQ(support::SavedBmp(Bitmap), (TBmpFile { .Pixels = { 3, 2, 1, 0 } }.Build()));
}

// A scratch folder for each test.
class BmpFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in them.
        // Folder is assigned only after the call has succeeded.
        std::string Template = (std::filesystem::temp_directory_path() / "bmpfilesXXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Folder = Template;
    }

    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string PathOf(const char* Name) const { return (Folder / Name).string(); }

    static void Write(const std::string& Path, const Bytes& Content)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the test goes on. Content that the file had before is replaced.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Content.data()), std::streamsize(Content.size()));
    }

    // A file that cannot be opened also reads as empty, so a test that expects an empty file has
    // to check separately that it exists.
    static Bytes Read(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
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
    // The byte 0x10 holds the indices 1 and 0, high half first. The gap and the trailing 0xAB play
    // no part in the pixels.
    EXPECT_EQ(PixelsOf(Bitmap), (std::vector<std::uint32_t> { U(kP1), U(kP0) }));
    Bitmap.SaveToFile(PathOf("out"));
    EXPECT_EQ(Read(PathOf("out")), File);
}

TEST_F(BmpFiles, EmptyFileInEmptyFileOut)
{
    Write(PathOf("empty.bmp"), {});
    // The output and the bitmap both start with real content, so the zeros checked below prove
    // that loading clears the bitmap and saving cuts an existing file to nothing.
    Write(PathOf("out.bmp"), kValid24);
    TBitmap Bitmap;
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
    // Gives the bitmap something to save, and the last check shows that none of the failed calls
    // has changed it.
    Bitmap.LoadFromBytes(kValid24);
    const std::string Missing = PathOf("missing.bmp");
    EXPECT_EQ(MessageOf<platform::EFOpenError>([&] { Bitmap.LoadFromFile(Missing); }),
        "Cannot open file " + Missing);
    // A folder counts as a file that cannot be opened and not as one that fails while it is read.
    EXPECT_EQ(MessageOf<platform::EFOpenError>([&] { Bitmap.LoadFromFile(Folder.string()); }),
        "Cannot open file " + Folder.string());
    const std::string NoFolder = PathOf("no/such/folder.bmp");
    EXPECT_EQ(MessageOf<platform::EFCreateError>([&] { Bitmap.SaveToFile(NoFolder); }),
        "Cannot create file " + NoFolder);
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. The picture has
    // only 70 bytes, which may wait in a buffer, so the error must also be noticed when that
    // buffer is flushed.
    EXPECT_EQ(MessageOf<platform::EWriteError>([&] { Bitmap.SaveToFile("/dev/full"); }),
        "Stream write error");
    EXPECT_EQ(support::SavedBmp(Bitmap), kValid24);
}

TEST_F(BmpFiles, FileLargerThanAnyBitmapIsOutOfMemory)
{
    // A sparse file: 4 bytes for each of the 64 Mi pixels plus 1 MiB, and one byte more.
    const std::string Path = PathOf("huge.bmp");
    Write(Path, kValid24);
    // The file still begins with a valid picture, and bytes after the pixels are otherwise
    // accepted, so its length is what gets it refused. Growing the file this way writes no data.
    std::filesystem::resize_file(
        Path, 4 * std::uintmax_t(platform::kMaxBitmapPixels) + (1 << 20) + 1);
    TBitmap Bitmap;
    EXPECT_EQ(
        MessageOf<platform::EOutOfMemory>([&] { Bitmap.LoadFromFile(Path); }), "Out of memory");
}

TEST_F(BmpFiles, InvalidFileLeavesBitmapUnchanged)
{
    // 60 bytes leave only 6 of the 16 pixel bytes. Loading from a path must keep the old picture
    // on failure just as loading from memory does.
    Write(PathOf("bad.bmp"), Truncated(kValid24, 60));
    TBitmap Bitmap;
    Bitmap.LoadFromBytes(kValid24);
    EXPECT_EQ(MessageOf<platform::EInvalidGraphic>([&] { Bitmap.LoadFromFile(PathOf("bad.bmp")); }),
        "Bitmap image is not valid");
    EXPECT_EQ(*Bitmap.StoredImage(), kValid24);
}

}
