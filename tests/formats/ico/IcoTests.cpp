/*
 * Tests the icon and cursor code by building files byte by byte in memory, running them through
 * the ico functions and comparing pixels, directory fields or messages exactly. Reading goes in
 * three steps: the directory is parsed from the bytes, an entry is chosen by index, and that entry
 * is decoded from the same bytes, so file and directory must belong together. Two tables drive
 * parameterised tests, one of entries that decode and one of files that are refused. The encoder
 * tests mostly feed the encoder's output back through the reader, so a change to either side can
 * fail them. Expected pixels are listed top row first, although BMP rows are stored bottom row
 * first.
 */
#include "base/Exceptions.h"
#include "formats/Scale.h"
#include "formats/ico/Ico.h"
#include "formats/png/Png.h"
#include "platform/core/Graphics.h"
#include "tests/formats/ico/IcoFile.h"
#include "tests/support/Pictures.h"
#include "tests/support/PngFile.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using formats::THotspot;
using formats::ico::TIconDirectory;
using formats::ico::TIconEntry;
using formats::ico::TIconKind;
using platform::TBitmap;
using platform::TColor;
using support::PixelsOf;
using support::TIcoBmp;
using support::TIcoEntry;
using support::TIcoFile;
using Bytes = std::vector<std::uint8_t>;

// The channels within each palette colour all differ, so swapping red and blue or mixing up two
// table entries changes the expected pixels.
constexpr TColor kP0 = platform::RGB(10, 20, 30);
constexpr TColor kP1 = platform::RGB(200, 100, 50);
constexpr TColor kP2 = platform::RGB(0, 255, 7);
// Alpha sits in the top byte of a 0xAABBGGRR pixel. OR-ing this onto a colour gives the opaque
// pixel that a bitmap with alpha should hold, while the bare colour stands for a transparent one.
constexpr std::uint32_t kOpaque = 0xFF000000;

// Makes a palette colour unsigned, so that it can be OR-ed with kOpaque and listed among the
// expected pixels.
std::uint32_t U(TColor Color) { return static_cast<std::uint32_t>(Color); }

// The message of the EInvalidGraphic that Action throws; a failure when it throws nothing.
template <typename F> std::string RefusalOf(F&& Action)
{
    // Only EInvalidGraphic counts as a refusal. An exception of another type passes through here
    // and fails the test under its own name.
    try {
        Action();
    } catch (const platform::EInvalidGraphic& Error) {
        return Error.what();
    }
    // This failure does not end the test; the caller goes on and compares its expected message
    // with the empty one returned below.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// A one-entry icon of Data, whose directory names Width x Height.
Bytes OneEntryIcon(Bytes Data, std::uint8_t Width, std::uint8_t Height)
{
    // Depth and planes stay at the defaults of 32 and 1 whatever Data holds, so a 1-bit entry
    // built here still sits behind a directory that names 32 bits. A side of 0 stands for 256.
    return TIcoFile {
        .Entries = { { .Data = std::move(Data), .Width = Width, .Height = Height } }
    }.Build();
}

// The picture of the entry that the converter takes from File.
std::unique_ptr<TBitmap> ReadChosen(const Bytes& File, std::optional<int> Size = std::nullopt)
{
    // A file can be refused in any of these steps, so a test that wraps this helper in RefusalOf
    // does not tell which step threw. Tests that care call the steps one by one.
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    auto Picture = std::make_unique<TBitmap>();
    formats::ico::DecodeIconEntry(
        File, Directory, formats::ico::ChooseIconEntry(Directory, Size), *Picture);
    return Picture;
}

// A 1 x 1 32-bit entry without alpha of its own and with an empty mask: an opaque pixel.
Bytes OnePixelEntry()
{
    // The result is 48 bytes: 40 of header, 4 of colour and 4 of mask. The bad-input table relies
    // on this, for example when it names 49 bytes or cuts off the last 4.
    return TIcoBmp {
        .Pixels = { 0x01, 0x02, 0x03, 0x00 }, // blue, green, red, alpha 0
        .Mask = { 0x00, 0, 0, 0 }, // opaque, padded to 4 bytes
    }
        .Build();
}

// Width and Height serve twice: they are written into the directory and are also the size expected
// of the decoded picture. As bytes they cannot describe a picture of 256 or more.
struct TEntryCase {
    const char* Name;
    Bytes Entry;
    std::uint8_t Width;
    std::uint8_t Height;
    bool HasAlpha;
    // Top row first, 0xAABBGGRR where HasAlpha.
    std::vector<std::uint32_t> Pixels;
};

// Lets the test framework print a failing case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& Out, const TEntryCase& Case) { return Out << Case.Name; }

class IcoEntryKinds : public testing::TestWithParam<TEntryCase> { };

TEST_P(IcoEntryKinds, DecodeWithTheMaskOrTheirOwnAlpha)
{
    const TEntryCase& Case = GetParam();
    const auto Picture = ReadChosen(OneEntryIcon(Case.Entry, Case.Width, Case.Height));
    EXPECT_EQ(Picture->Width(), Case.Width);
    EXPECT_EQ(Picture->Height(), Case.Height);
    EXPECT_EQ(Picture->HasAlpha(), Case.HasAlpha);
    EXPECT_EQ(PixelsOf(*Picture), Case.Pixels);
}

// The two pixels become 0xFF3264C8 and 0x4007FF00 once decoded: 200, 100, 50 is C8, 64, 32 in hex,
// and red takes the lowest byte. The second has alpha 64, so it shows that partial alpha survives.
support::TPngImage TwoPixelPng()
{
    support::TPngImage Png;
    Png.Width = 2;
    Png.Height = 1;
    Png.ColorType = support::kPngRgba;
    Png.Samples = { 200, 100, 50, 255, 0, 255, 7, 64 }; // R G B A, twice
    return Png;
}

// In the first row the colour byte 0x80 is the bits 1 0, so the bottom row is kP1 kP0, and the
// mask byte 0x80 makes its left pixel transparent. That row comes last in the expected list, as
// U(kP1) without kOpaque. The highest bit, or the higher half of a byte at 4 bits per pixel, is
// the leftmost pixel: 0x21 gives index 2, then 1. HasAlpha is false where the mask is empty and
// the entry brings no alpha, and the expected pixels then have a top byte of 0.
const TEntryCase kEntryCases[] = {
    { "OneBitMaskMarksOnePixel",
        TIcoBmp { .Width = 2, .Height = 2, .BitCount = 1, .Palette = { kP0, kP1 },
            .Pixels = {
                0x80, 0, 0, 0, // bottom row: 1 0
                0x40, 0, 0, 0, // top row: 0 1
            },
            .Mask = {
                0x80, 0, 0, 0, // bottom row: the left pixel transparent
                0x00, 0, 0, 0, // top row: opaque
            } }
            .Build(),
        2, 2, true, { U(kP0) | kOpaque, U(kP1) | kOpaque, U(kP1), U(kP0) | kOpaque } },
    { "FourBitEmptyMaskIsOpaque",
        TIcoBmp { .Width = 3, .BitCount = 4, .ColorsUsed = 3, .Palette = { kP0, kP1, kP2 },
            .Pixels = { 0x21, 0x00, 0, 0 }, // indices 2 1 0
            .Mask = { 0x00, 0, 0, 0 } }
            .Build(),
        3, 1, false, { U(kP2), U(kP1), U(kP0) } },
    { "EightBitShortTable",
        TIcoBmp { .Width = 2, .BitCount = 8, .ColorsUsed = 2, .Palette = { kP0, kP1 },
            .Pixels = { 1, 0, 0, 0 }, // indices 1 0, padded to 4 bytes
            .Mask = { 0x40, 0, 0, 0 } } // the right pixel transparent
            .Build(),
        2, 1, true, { U(kP1) | kOpaque, U(kP0) } },
    { "TwentyFourBitRowsPadded",
        TIcoBmp { .Height = 2, .BitCount = 24,
            .Pixels = {
                0x01, 0x02, 0x03, 0, // bottom row: blue, green, red, padding
                0x04, 0x05, 0x06, 0, // top row
            },
            .Mask = {
                0x80, 0, 0, 0, // bottom row transparent
                0x00, 0, 0, 0, // top row opaque
            } }
            .Build(),
        1, 2, true, { 0xFF040506, 0x00010203 } },
    // The mask says the first pixel is transparent; the alpha bytes overrule it.
    { "ThirtyTwoBitOwnAlphaOverrulesTheMask",
        TIcoBmp { .Width = 2,
            .Pixels = {
                0x10, 0x20, 0x30, 0x80, // blue, green, red, alpha 128
                0x40, 0x50, 0x60, 0x00, // alpha 0
            },
            .Mask = { 0x80, 0, 0, 0 } }
            .Build(),
        2, 1, true, { 0x80102030, 0x00405060 } },
    { "ThirtyTwoBitAllAlphaZeroTakesTheMask",
        TIcoBmp { .Width = 2,
            .Pixels = {
                0x10, 0x20, 0x30, 0x00, // alpha 0
                0x40, 0x50, 0x60, 0x00, // alpha 0
            },
            .Mask = { 0x40, 0, 0, 0 } } // the right pixel transparent
            .Build(),
        2, 1, true, { 0xFF102030, 0x00405060 } },
    { "ThirtyTwoBitAllAlphaZeroEmptyMaskIsOpaque", OnePixelEntry(), 1, 1, false, { 0x010203 } },
    { "PngWithAlpha", TwoPixelPng().File(), 2, 1, true, { 0xFF3264C8, 0x4007FF00 } },
};

// The name becomes the last part of the test's name, so it must be unique within its table and
// made of letters, digits and underscores only. Spaces or dashes are rejected by the framework.
INSTANTIATE_TEST_SUITE_P(Ico, IcoEntryKinds, testing::ValuesIn(kEntryCases),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The first entry's directory depth of 0 must give way to the 1 bit in its BMP header.
TEST(IcoDirectory, ReadsEveryEntryWithItsOwnSizeDepthAndKind)
{
    const Bytes Png = TwoPixelPng().File();
    // This comes to 64 bytes: header 40, two palette colours 8, colour rows 8 and mask rows 8.
    const Bytes Bmp = TIcoBmp { .Width = 2,
        .Height = 2,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = { 0, 0, 0, 0, 0, 0, 0, 0 }, // two rows of index 0
        .Mask = { 0, 0, 0, 0, 0, 0, 0,
            0 } }.Build();
    const Bytes File = TIcoFile { .Entries
        = {
            // The directory's depth is 0, as many writers leave it.
            { .Data = Bmp, .Width = 2, .Height = 2, .BitCountOrY = 0 },
            { .Data = Png, .Width = 2, .Height = 1 },
        } }.Build();
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    EXPECT_EQ(Directory.Kind, TIconKind::Icon);
    ASSERT_EQ(Directory.Entries.size(), 2u);
    const TIconEntry& First = Directory.Entries[0];
    EXPECT_EQ(First.Width, 2);
    EXPECT_EQ(First.Height, 2);
    EXPECT_EQ(First.BitCount, 1);
    EXPECT_FALSE(First.IsPng);
    // 38, the first byte behind the 6-byte header and two 16-byte directory entries. The second
    // entry then starts at 38 + 64 = 102.
    EXPECT_EQ(First.Offset, 6u + 2 * 16);
    EXPECT_EQ(First.Size, Bmp.size());
    // For an icon the two shared directory fields are planes and depth, so no hotspot may be made
    // of them.
    EXPECT_FALSE(First.Hotspot);
    const TIconEntry& Second = Directory.Entries[1];
    EXPECT_TRUE(Second.IsPng);
    EXPECT_EQ(Second.BitCount, 32); // 8 bits times 4 channels
    EXPECT_EQ(Second.Offset, First.Offset + Bmp.size());
}

// A directory byte cannot hold 300, so the true width has to come from the PNG itself. The depth
// of 8 is one grey channel of 8 bits, although the directory names 32.
TEST(IcoDirectory, SizeZeroStandsForTwoHundredFiftySixAndMore)
{
    support::TPngImage Png;
    Png.Width = 300;
    Png.Height = 256;
    Png.ColorType = support::kPngGrey;
    Png.Samples.assign(300 * 256, 9);
    const TIconDirectory Directory
        = formats::ico::ReadIconDirectory(OneEntryIcon(Png.File(), 0, 0));
    EXPECT_EQ(Directory.Entries[0].Width, 300);
    EXPECT_EQ(Directory.Entries[0].Height, 256);
    EXPECT_EQ(Directory.Entries[0].BitCount, 8);
}

// 7,3 is the bottom-right pixel of an 8 x 4 picture, the furthest hotspot that is still inside.
// The depth must come from the BMP header, since the directory's field holds 3, the hotspot's
// distance down.
TEST(IcoDirectory, CursorHotspotIsTheEntrysPlanesAndBitCountFields)
{
    const Bytes Entry = TIcoBmp { .Width = 8,
        .Height = 4,
        .BitCount = 1,
        .Palette = { kP0, kP1 },
        .Pixels = Bytes(4 * 4, 0), // four rows of one padded byte
        .Mask = Bytes(4 * 4, 0) }
                            .Build();
    const Bytes File = TIcoFile {
        .Type = 2,
        .Entries = { { .Data = Entry, .Width = 8, .Height = 4, .PlanesOrX = 7, .BitCountOrY = 3 } }
    }.Build();
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    EXPECT_EQ(Directory.Kind, TIconKind::Cursor);
    EXPECT_EQ(Directory.Entries[0].Hotspot, (THotspot { 7, 3 }));
    EXPECT_EQ(Directory.Entries[0].BitCount, 1);
}

// The count does not matter here: a file with 0 entries still has the signature and is refused
// later, when its directory is read. Six bytes are the least that will do, so the five-byte case
// fails although its type is right.
TEST(IcoSignature, IsAReservedZeroAndTypeOneOrTwo)
{
    EXPECT_TRUE(formats::ico::HasIcoSignature(Bytes { 0, 0, 1, 0, 1, 0 }));
    EXPECT_TRUE(formats::ico::HasIcoSignature(Bytes { 0, 0, 2, 0, 0, 0 }));
    EXPECT_FALSE(formats::ico::HasIcoSignature(Bytes { 0, 0, 3, 0, 1, 0 }));
    EXPECT_FALSE(formats::ico::HasIcoSignature(Bytes { 1, 0, 1, 0, 1, 0 }));
    EXPECT_FALSE(formats::ico::HasIcoSignature(Bytes { 0, 0, 1, 0, 1 }));
    EXPECT_FALSE(formats::ico::HasIcoSignature(Bytes { 'B', 'M', 1, 0, 1, 0 }));
}

// Message is compared in full, so rewording a refusal in the ico, BMP or PNG code means changing
// its row here too.
struct TBadCase {
    const char* Name;
    Bytes File;
    const char* Message;
};

std::ostream& operator<<(std::ostream& Out, const TBadCase& Case) { return Out << Case.Name; }

class IcoBadInput : public testing::TestWithParam<TBadCase> { };

TEST_P(IcoBadInput, IsRefusedWithItsReason)
{
    const TBadCase& Case = GetParam();
    TBitmap Picture;
    EXPECT_EQ(RefusalOf([&] { ReadChosen(Case.File); }), Case.Message);
}

// Count must not exceed the size of Data, as the unsigned subtraction would wrap round to a huge
// length.
Bytes Cut(Bytes Data, std::size_t Count)
{
    Data.resize(Data.size() - Count);
    return Data;
}

// Most rows break one thing in a file that is otherwise sound, so that no other check can answer
// first. A count of 5 needs 6 + 5 * 16 = 86 bytes where the file has 70. A size of 49 ends at 22 +
// 49 = 71, one byte past the end. In EntriesOverlap the first entry covers bytes 38 to 85 and the
// second claims to start at 78. Entries are numbered from 1 in the messages.
const TBadCase kBadCases[] = {
    { "NoEntries", TIcoFile {}.Build(), "Icon file has no entries" },
    { "TooShortForTheHeader", { 0, 0, 1, 0 }, "Icon directory ends early" },
    { "DirectoryEndsEarly",
        TIcoFile { .Entries = { { .Data = OnePixelEntry() } }, .Count = 5 }.Build(),
        "Icon directory ends early" },
    { "EntryRunsPastTheEnd",
        TIcoFile { .Entries = { { .Data = OnePixelEntry(), .Size = 49 } } }.Build(),
        "Icon entry 1: it runs past the end of the file" },
    { "EntryInsideTheDirectory",
        TIcoFile { .Entries = { { .Data = OnePixelEntry(), .Offset = 10 } } }.Build(),
        "Icon entry 1: it overlaps another entry or the directory" },
    { "EntriesOverlap",
        TIcoFile { .Entries = { { .Data = OnePixelEntry() },
                       { .Data = OnePixelEntry(), .Offset = 6 + 2 * 16 + 40 } } }
            .Build(),
        "Icon entry 2: it overlaps another entry or the directory" },
    { "DirectorySizeDisagrees", OneEntryIcon(OnePixelEntry(), 2, 1),
        "Icon entry 1: it is 1 x 1 pixels, but the directory says 2 x 1" },
    { "DirectoryZeroForASmallEntry", OneEntryIcon(OnePixelEntry(), 1, 0),
        "Icon entry 1: it is 1 x 1 pixels, but the directory says 1 x 256" },
    { "HeightNotDoubled",
        OneEntryIcon(
            TIcoBmp { .HeightField = 1, .Pixels = { 1, 2, 3, 0 }, .Mask = { 0, 0, 0, 0 } }.Build(),
            1, 1),
        "Icon entry 1: BMP picture of 1 x 1 pixels is not supported" },
    { "MaskShorterThanThePicture", OneEntryIcon(Cut(OnePixelEntry(), 4), 1, 1),
        "Icon entry 1: its transparency mask ends early" },
    { "ColourRowsShort", OneEntryIcon(TIcoBmp { .BitCount = 24, .Pixels = { 1, 2 } }.Build(), 1, 1),
        "Icon entry 1: BMP pixel data ends early" },
    { "CompressedRows",
        OneEntryIcon(TIcoBmp { .BitCount = 8,
                         .Compression = support::kBiRle8,
                         .ColorsUsed = 1,
                         .Palette = { kP0 },
                         .Pixels = { 1, 0, 0, 1 }, // one pixel of index 0, end of bitmap
                         .Mask = { 0, 0, 0, 0 } }
                         .Build(),
            1, 1),
        "Icon entry 1: its BMP pixels are compressed" },
    { "UnknownBmpHeader",
        OneEntryIcon(
            TIcoBmp { .HeaderSize = 100, .Pixels = { 1, 2, 3, 0 }, .Mask = { 0, 0, 0, 0 } }.Build(),
            1, 1),
        "Icon entry 1: BMP header of 100 bytes is not supported" },
    { "PngWithoutItsHeaderChunk",
        OneEntryIcon({ 137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 0, 0, 1,
                         0, 0, 0, 1, 8, 6, 0, 0, 0 },
            1, 1),
        "Icon entry 1: PNG header is not valid" },
    { "CursorHotspotOutside",
        TIcoFile { .Type = 2,
            .Entries = { { .Data = OnePixelEntry(), .PlanesOrX = 1, .BitCountOrY = 0 } } }
            .Build(),
        "Icon entry 1: its hotspot 1,0 lies outside its 1 x 1 pixels" },
    // The second entry is the larger, which the converter takes, but the first is checked too.
    { "SmallerEntryBroken",
        TIcoFile { .Entries = { { .Data = Cut(OnePixelEntry(), 4) },
                       { .Data = TwoPixelPng().File(), .Width = 2 } } }
            .Build(),
        "Icon entry 1: its transparency mask ends early" },
};

INSTANTIATE_TEST_SUITE_P(Ico, IcoBadInput, testing::ValuesIn(kBadCases),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The directory is read outside RefusalOf, so damaged pixel data must get past that step and be
// found only when the entry is decoded. The target picture must then still hold its old pixel.
TEST(IcoDecode, BrokenPngEntryIsRefusedAndLeavesThePictureAlone)
{
    Bytes Png = TwoPixelPng().File();
    // A PNG ends with the 12-byte IEND chunk, and the 4 bytes before that are the IDAT chunk's
    // checksum. Going back 20 therefore lands on the fourth byte from the end of the compressed
    // data.
    Png[Png.size() - 20] ^= 0xFF; // a byte of the IDAT chunk's data
    const Bytes File = OneEntryIcon(Png, 2, 1);
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    const auto Picture = support::MakeBitmap(1, 1, { 0x123456 });
    const std::string Message
        = RefusalOf([&] { formats::ico::DecodeIconEntry(File, Directory, 0, *Picture); });
    // Finding the prefix at position 0 checks only how the message starts; what follows is the PNG
    // code's own wording and is left open.
    EXPECT_EQ(Message.rfind("Icon entry 1: PNG ", 0), 0u) << Message;
    EXPECT_EQ(Picture->Width(), 1);
    EXPECT_EQ(PixelsOf(*Picture), (support::TPixels { 0x123456 }));
}

// The row is complete and the table has its one colour, so only the index is wrong. It must be
// refused rather than read past the table.
TEST(IcoDecode, ColourIndexBeyondTheTableIsRefused)
{
    const Bytes File = OneEntryIcon(TIcoBmp { .BitCount = 8,
                                        .ColorsUsed = 1,
                                        .Palette = { kP0 },
                                        .Pixels = { 5, 0, 0, 0 }, // index 5 of 1
                                        .Mask = { 0, 0, 0, 0 } }
                                        .Build(),
        1, 1);
    EXPECT_EQ(RefusalOf([&] { ReadChosen(File); }),
        "Icon entry 1: BMP colour index 5 lies beyond the colour table");
}

// Entries of the given width, height and depth.
TIconDirectory DirectoryOf(std::vector<std::array<int, 3>> Entries)
{
    // Offsets and sizes keep their defaults. That is enough for choosing and labelling, which take
    // the directory alone and no file bytes.
    TIconDirectory Directory;
    for (const auto& [Width, Height, BitCount] : Entries)
        Directory.Entries.push_back({ .Width = Width, .Height = Height, .BitCount = BitCount });
    return Directory;
}

TEST(IcoChoice, LargestThenDeepestUnlessASizeIsAsked)
{
    // Chosen is an index from 0 into Entries. An empty Size asks for the largest entry.
    struct TCase {
        std::vector<std::array<int, 3>> Entries;
        std::optional<int> Size;
        std::size_t Chosen;
    };
    // Without a size the larger picture wins even at a lower depth, depth settles equal sizes, and
    // the first entry wins a full tie. With a size the nearest wins: for 30, the 32 is 2 away, and
    // for 20, the 16 is 4 away while the 32 is 12 away. In the last row the sides 64 and 40 are 4
    // and 20 away from 60, so the 64 x 16 entry is taken despite its short side.
    const TCase Cases[] = {
        { { { 16, 16, 32 }, { 48, 48, 8 }, { 32, 32, 32 } }, {}, 1 },
        { { { 48, 48, 4 }, { 48, 48, 32 }, { 48, 48, 8 } }, {}, 1 },
        { { { 32, 32, 8 }, { 32, 32, 8 } }, {}, 0 },
        { { { 16, 16, 32 }, { 48, 48, 8 }, { 32, 32, 32 } }, 30, 2 },
        { { { 16, 16, 32 }, { 48, 48, 8 }, { 32, 32, 32 } }, 20, 0 },
        // 24 lies as near 16 as 32: the larger.
        { { { 16, 16, 32 }, { 32, 32, 32 } }, 24, 1 },
        { { { 16, 16, 32 }, { 256, 256, 32 } }, 1000, 1 },
        { { { 24, 24, 4 }, { 24, 24, 32 }, { 48, 48, 32 } }, 24, 1 },
        // The longer side counts for the distance.
        { { { 64, 16, 32 }, { 40, 40, 32 } }, 60, 0 },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(formats::ico::ChooseIconEntry(DirectoryOf(Case.Entries), Case.Size), Case.Chosen)
            << "size " << Case.Size.value_or(0) << ", first " << Case.Entries[0][0];
}

// A size that occurs once needs nothing more. The two 48x48 entries differ in depth, so the depth
// tells them apart. The two 32x32 entries share theirs, so each also gets its place in the
// directory counted from 1: indices 3 and 4 become 4 and 5.
TEST(IcoLabel, SaysTheSizeAndWhereNeededTheDepthAndNumber)
{
    const TIconDirectory Directory = DirectoryOf({ { 16, 16, 32 }, { 48, 48, 8 }, { 48, 48, 32 },
        { 32, 32, 4 }, { 32, 32, 4 }, { 64, 32, 32 } });
    const std::vector<std::string> Expected
        = { "16x16", "48x48-8bit", "48x48-32bit", "32x32-4bit-4", "32x32-4bit-5", "64x32" };
    for (std::size_t Index = 0; Index < Expected.size(); ++Index)
        EXPECT_EQ(formats::ico::IconEntryLabel(Directory, Index), Expected[Index]);
}

// A Width x Height picture with alpha: a gradient whose left column is transparent.
std::unique_ptr<TBitmap> GradientWithAlpha(int Width, int Height)
{
    // The transparent column has a colour of its own, 0x112233, so a test can see whether that
    // colour was kept or turned black. The other columns step evenly: at a width of 5 their red is
    // 51, 102, 153 and 204. Both sides must fit in 16 signed bits for SetPixelData.
    platform::TPixels Pixels;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Pixels.push_back(X == 0 ? 0x00112233
                                    : (0xFF000000
                                        | static_cast<std::uint32_t>(
                                            platform::RGB(X * 255 / Width, Y * 255 / Height, 99))));
    auto Picture = std::make_unique<TBitmap>();
    Picture->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        std::move(Pixels), {}, true);
    return Picture;
}

TEST(IcoEncode, OwnSizeReadsBackAsTheSamePixelsWithTransparentOnesBlack)
{
    const auto Picture = GradientWithAlpha(5, 3);
    // Empty options ask for one entry of the picture's own size, so nothing can be left out.
    const formats::ico::TIconEncoding Encoded = formats::ico::EncodeIcon(*Picture, {});
    EXPECT_TRUE(Encoded.LeftOut.empty());
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(Encoded.Bytes);
    ASSERT_EQ(Directory.Entries.size(), 1u);
    EXPECT_FALSE(Directory.Entries[0].IsPng);
    EXPECT_EQ(Directory.Entries[0].BitCount, 32);
    TBitmap Back;
    formats::ico::DecodeIconEntry(Encoded.Bytes, Directory, 0, Back);
    // Only pixels with alpha 0 are expected to change, from 0x00112233 to 0. The round trip must
    // keep all others bit for bit.
    support::TPixels Expected = PixelsOf(*Picture);
    for (std::uint32_t& Pixel : Expected)
        if ((Pixel >> 24) == 0)
            Pixel = 0;
    EXPECT_TRUE(Back.HasAlpha());
    EXPECT_EQ(PixelsOf(Back), Expected);
}

TEST(IcoEncode, MaskMarksAlphaBelowHalf)
{
    // Alpha 127, 128, 0 and 255 in one row.
    const auto Picture = std::make_unique<TBitmap>();
    // 127 and 128 lie on either side of the mask's threshold, and 0 and 255 are the ends of the
    // range. All four are pure red, so only the alpha differs.
    Picture->SetPixelData(4, 1, { 0x7F0000FF, 0x800000FF, 0x000000FF, 0xFF0000FF }, {}, true);
    const Bytes File = formats::ico::EncodeIcon(*Picture, {}).Bytes;
    // Directory (22 bytes), header (40), colour row (16), then the mask row.
    ASSERT_EQ(File.size(), 22u + 40 + 16 + 4);
    // 0xA0 is the bits 1010 in the upper half, the leftmost pixel first. Alpha 127 and 0 are thus
    // marked transparent, 128 and 255 opaque.
    EXPECT_EQ(File[22 + 40 + 16], 0xA0); // pixels 0 and 2 transparent
    // The header says twice the picture's height, the colours and the mask together.
    EXPECT_EQ(File[22 + 8], 2);
    // The fully transparent pixel is stored black with alpha 0; the others keep their colour.
    EXPECT_EQ(Bytes(File.begin() + 62, File.begin() + 78),
        (Bytes { 0, 0, 0xFF, 0x7F, 0, 0, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF }));
}

// The input has no alpha, and it must come back without any: a reader that took the entry for
// transparent, or turned alpha on, would fail here.
TEST(IcoEncode, OpaquePictureHasAnEmptyMaskAndReadsBackOpaque)
{
    const auto Picture = support::MakeBitmap(2, 2, { 0x010203, 0x040506, 0x070809, 0x0A0B0C });
    const Bytes File = formats::ico::EncodeIcon(*Picture, {}).Bytes;
    const auto Back = ReadChosen(File);
    EXPECT_FALSE(Back->HasAlpha());
    EXPECT_EQ(PixelsOf(*Back), PixelsOf(*Picture));
}

TEST(IcoEncode, SizesAreScaledWithTheThumbnailFilterAndLargeOnesArePng)
{
    // The picture is as large as the largest size an entry may have, so the 256 entry needs no
    // scaling and can be compared with the picture itself.
    const auto Picture = GradientWithAlpha(256, 256);
    const formats::ico::TIconEncoding Encoded
        = formats::ico::EncodeIcon(*Picture, { .Sizes = { 16, 256, 32, 16, 512, 300 } });
    // Both are larger than the picture and Enlarge is not set. They are reported in the order
    // asked for, while the sizes that do fit are still written.
    EXPECT_EQ(Encoded.LeftOut, (std::vector<int> { 512, 300 }));
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(Encoded.Bytes);
    ASSERT_EQ(Directory.Entries.size(), 3u);
    // The second 16 gives no second entry, and the rest keep the order asked for instead of being
    // sorted.
    const int Sides[] = { 16, 256, 32 };
    for (std::size_t Index = 0; Index < 3; ++Index) {
        const TIconEntry& Entry = Directory.Entries[Index];
        EXPECT_EQ(Entry.Width, Sides[Index]);
        EXPECT_EQ(Entry.Height, Sides[Index]);
        EXPECT_EQ(Entry.IsPng, Sides[Index] == 256);
        TBitmap Back;
        formats::ico::DecodeIconEntry(Encoded.Bytes, Directory, Index, Back);
        TBitmap Scaled;
        // The expected pixels come from the scaler itself, so this checks that the encoder uses
        // the same filter, not that the filter is right.
        formats::ScaleDown(*Picture, { Sides[Index], Sides[Index] }, Scaled);
        // The 256-pixel entry is the picture itself; a BMP entry stores transparent pixels black.
        support::TPixels Expected = PixelsOf(Sides[Index] == 256 ? *Picture : Scaled);
        // The PNG entry is left out because it keeps the colour under fully transparent pixels.
        // Blackening its expected pixels too would make the comparison fail.
        for (std::uint32_t& Pixel : Expected)
            if ((Pixel >> 24) == 0 && !Entry.IsPng)
                Pixel = 0;
        EXPECT_EQ(PixelsOf(Back), Expected) << Sides[Index];
    }
    // The directory names 256 as 0.
    EXPECT_EQ(Encoded.Bytes[6 + 16], 0);
}

// The size asked for is that of the longer side: 2 x 1 at 4 becomes 4 x 2. Each source pixel fills
// a 2 x 2 block with no colours blended in between.
TEST(IcoEncode, EnlargedSizesRepeatPixelsAndKeepTheAspect)
{
    const auto Picture = support::MakeBitmap(2, 1, { 0x0000FF, 0x00FF00 });
    const Bytes File
        = formats::ico::EncodeIcon(*Picture, { .Sizes = { 4 }, .Enlarge = true }).Bytes;
    const auto Back = ReadChosen(File);
    EXPECT_EQ(Back->Width(), 4);
    EXPECT_EQ(Back->Height(), 2);
    EXPECT_EQ(PixelsOf(*Back),
        (support::TPixels {
            0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00 }));
}

// The longer side becomes 16 and the shorter follows: 20 * 16 / 40 = 8. The entry is not padded to
// a square.
TEST(IcoEncode, NonSquarePictureKeepsItsAspect)
{
    const auto Picture = GradientWithAlpha(40, 20);
    const Bytes File = formats::ico::EncodeIcon(*Picture, { .Sizes = { 16 } }).Bytes;
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    EXPECT_EQ(Directory.Entries[0].Width, 16);
    EXPECT_EQ(Directory.Entries[0].Height, 8);
}

// At 16 pixels, 31 * 16 / 32 is 15.5 and must be rounded down to 15. Rounding up would give 16,
// outside the entry, which the reader refuses. The 32-pixel entry keeps 31,10 unchanged.
TEST(IcoEncode, CursorHotspotIsScaledWithEachEntry)
{
    const auto Picture = GradientWithAlpha(32, 32);
    const Bytes File = formats::ico::EncodeIcon(*Picture,
        { .Kind = TIconKind::Cursor, .Sizes = { 16, 32 }, .Hotspot = THotspot { 31, 10 } })
                           .Bytes;
    const TIconDirectory Directory = formats::ico::ReadIconDirectory(File);
    EXPECT_EQ(Directory.Kind, TIconKind::Cursor);
    EXPECT_EQ(Directory.Entries[0].Hotspot, (THotspot { 15, 5 }));
    EXPECT_EQ(Directory.Entries[1].Hotspot, (THotspot { 31, 10 }));
    // Without a hotspot a cursor clicks with its top-left pixel.
    const Bytes Plain = formats::ico::EncodeIcon(*Picture, { .Kind = TIconKind::Cursor }).Bytes;
    EXPECT_EQ(formats::ico::ReadIconDirectory(Plain).Entries[0].Hotspot, (THotspot { 0, 0 }));
}

// Sizes that are too large are normally just reported as left out, but when none remains there is
// no entry to write, so the encoder throws. For the hotspot, 0 to 7 are the valid columns of an
// 8-pixel picture, which makes 8 the first one outside.
TEST(IcoEncode, RefusesWhatCannotBeAnIcon)
{
    const auto Picture = GradientWithAlpha(8, 8);
    EXPECT_EQ(RefusalOf([&] {
        formats::ico::EncodeIcon(*Picture, { .Sizes = { 16, 32 } });
    }),
        "Every size asked for is larger than the picture");
    EXPECT_EQ(RefusalOf([&] {
        formats::ico::EncodeIcon(
            *Picture, { .Kind = TIconKind::Cursor, .Hotspot = THotspot { 8, 0 } });
    }),
        "Hotspot 8,0 lies outside the picture of 8 x 8 pixels");
    TBitmap Empty;
    EXPECT_EQ(RefusalOf([&] { formats::ico::EncodeIcon(Empty, {}); }),
        "A picture without pixels cannot be an icon");
}

// The most bytes an icon needs, read from its directory alone: the end of the entry that ends
// last, wherever the directory lists it; nothing from a head cut inside the directory.
TEST(IconFileEnd, IsWhereTheLastEntryEndsAndNeedsTheWholeDirectory)
{
    // The file really holds only 6 + 32 + 40 + 100 = 178 bytes, so 5040 can come only from the
    // directory's numbers. The entry that ends last is listed first, which catches code that looks
    // at the final entry alone.
    const Bytes File = TIcoFile { .Entries
        = {
            { .Data = Bytes(40, 1), .Offset = 5000 }, // ends at 5040
            { .Data = Bytes(100, 2) }, // right behind the directory
        } }.Build();
    EXPECT_EQ(formats::ico::IconFileEnd(File), 5040u);
    // 37 bytes is one short of the header and both directory entries, and 5 is one short of the
    // header alone. Neither may give an end worked out from the part that is there.
    EXPECT_EQ(formats::ico::IconFileEnd({ File.data(), 6 + 16 + 15 }), std::nullopt);
    EXPECT_EQ(formats::ico::IconFileEnd({ File.data(), 5 }), std::nullopt);
}

}
