#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Rows.h"
#include "formats/png/Png.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/Pictures.h"
#include "tests/support/PngFile.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::TBitmap;
using support::TPngBytes;
using support::TPngImage;
namespace messages = platform::messages;

constexpr std::uint32_t kOpaque = 0xFF000000;

// A sample of Depth bits scaled to 8 bits, as the PNG format defines it.
std::uint32_t To8(std::uint32_t Sample, int Depth)
{
    if (Depth == 16)
        return static_cast<std::uint32_t>(std::lround(Sample / 257.0));
    return Sample * 255 / ((1u << Depth) - 1);
}

std::uint32_t Pixel(std::uint32_t R, std::uint32_t G, std::uint32_t B, std::uint32_t A)
{
    return R | G << 8 | B << 16 | A << 24;
}

// 13 x 11 pixels, so that rows end within a byte and every Adam7 pass is cut short. The samples
// run through the whole range of the depth, and 16-bit ones include values that round up. An
// interlaced picture differs from the plain one, so that a pixel a pass fails to write cannot
// hold the right value by chance, left over from the plain one read before.
TPngImage Pattern(std::uint8_t ColorType, std::uint8_t Depth, bool Interlaced)
{
    TPngImage Image;
    Image.Width = 13;
    Image.Height = 11;
    Image.ColorType = ColorType;
    Image.BitDepth = Depth;
    Image.Interlaced = Interlaced;
    const std::uint32_t Range
        = ColorType == support::kPngIndexed ? std::min(1u << Depth, 7u) : 1u << Depth;
    for (std::uint32_t Y = 0; Y < Image.Height; ++Y)
        for (std::uint32_t X = 0; X < Image.Width; ++X)
            for (int C = 0; C < Image.Channels(); ++C)
                Image.Samples.push_back(static_cast<std::uint16_t>(
                    (X * 4099 + Y * 771 + C * 12345 + X * Y * 37 + (Interlaced ? 3 : 0)) % Range));
    return Image;
}

// The palette of the indexed patterns: seven colours, none grey.
const std::vector<std::uint32_t> kTable
    = { Pixel(255, 0, 0, 0), Pixel(0, 255, 0, 0), Pixel(0, 0, 255, 0), Pixel(10, 20, 30, 0),
          Pixel(200, 100, 50, 0), Pixel(1, 2, 3, 0), Pixel(250, 251, 252, 0) };

TPngBytes PaletteChunk(std::size_t Entries)
{
    TPngBytes Data;
    for (std::size_t Index = 0; Index < Entries; ++Index)
        Data.insert(Data.end(),
            { platform::RedOf(kTable[Index]), platform::GreenOf(kTable[Index]),
                platform::BlueOf(kTable[Index]) });
    return support::PngChunk("PLTE", Data);
}

// What a reader must make of the pattern's samples: 0xAABBGGRR, alpha bits only with alpha.
std::vector<std::uint32_t> Expected(const TPngImage& Image, bool WithAlpha)
{
    std::vector<std::uint32_t> Pixels;
    const int Channels = Image.Channels();
    for (std::size_t At = 0; At < Image.Samples.size(); At += Channels) {
        auto S = [&](int C) { return To8(Image.Samples[At + C], Image.BitDepth); };
        std::uint32_t Value = 0;
        switch (Image.ColorType) {
        case support::kPngGrey:
            Value = Pixel(S(0), S(0), S(0), 255);
            break;
        case support::kPngGreyAlpha:
            Value = Pixel(S(0), S(0), S(0), S(1));
            break;
        case support::kPngRgb:
            Value = Pixel(S(0), S(1), S(2), 255);
            break;
        case support::kPngRgba:
            Value = Pixel(S(0), S(1), S(2), S(3));
            break;
        case support::kPngIndexed:
            Value = kTable[Image.Samples[At]] | kOpaque;
            break;
        }
        Pixels.push_back(WithAlpha ? Value : Value & platform::kRgbBits);
    }
    return Pixels;
}

// What a reader makes of a file.
struct TDecoded {
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    support::TPixels Pixels;
};

TDecoded Decoded(std::span<const std::uint8_t> File)
{
    TBitmap Picture;
    platform::DecodePng(File, Picture);
    return { Picture.Width(), Picture.Height(), Picture.HasAlpha(), support::PixelsOf(Picture) };
}

std::string RefusalOf(const TPngBytes& File)
{
    TBitmap Picture;
    Picture.SetPixelData(1, 1, platform::TPixels { 0x123456 }, {});
    try {
        platform::DecodePng(File, Picture);
    } catch (const platform::EInvalidGraphic& Error) {
        EXPECT_EQ(Picture.Width(), 1) << "a refused file leaves the picture as it was";
        EXPECT_EQ(support::PixelsOf(Picture), support::TPixels { 0x123456 });
        return Error.what();
    }
    return "accepted";
}

struct TTypeCase {
    std::uint8_t ColorType;
    std::uint8_t Depth;
};

// Every colour type with every bit depth it allows.
const std::vector<TTypeCase> kEveryType = {
    { support::kPngGrey, 1 },
    { support::kPngGrey, 2 },
    { support::kPngGrey, 4 },
    { support::kPngGrey, 8 },
    { support::kPngGrey, 16 },
    { support::kPngRgb, 8 },
    { support::kPngRgb, 16 },
    { support::kPngIndexed, 1 },
    { support::kPngIndexed, 2 },
    { support::kPngIndexed, 4 },
    { support::kPngIndexed, 8 },
    { support::kPngGreyAlpha, 8 },
    { support::kPngGreyAlpha, 16 },
    { support::kPngRgba, 8 },
    { support::kPngRgba, 16 },
};

TEST(PngDecode, ReadsEveryColourTypeAndBitDepthInterlacedOrNot)
{
    for (const TTypeCase& Case : kEveryType) {
        for (const bool Interlaced : { false, true }) {
            SCOPED_TRACE(::testing::Message()
                << "colour type " << int(Case.ColorType) << ", " << int(Case.Depth) << " bits"
                << (Interlaced ? ", interlaced" : ""));
            TPngImage Image = Pattern(Case.ColorType, Case.Depth, Interlaced);
            if (Case.ColorType == support::kPngIndexed)
                Image.Extra.push_back(PaletteChunk(std::min<std::size_t>(1u << Case.Depth, 7)));
            const bool WithAlpha
                = Case.ColorType == support::kPngGreyAlpha || Case.ColorType == support::kPngRgba;
            const TDecoded Picture = Decoded(Image.File());
            EXPECT_EQ(Picture.Width, 13);
            EXPECT_EQ(Picture.Height, 11);
            EXPECT_EQ(Picture.HasAlpha, WithAlpha);
            EXPECT_EQ(Picture.Pixels, Expected(Image, WithAlpha));
        }
    }
}

TEST(PngDecode, TransparencyChunkGivesAlphaForEachColourType)
{
    struct TCase {
        const char* Name;
        TPngImage Image;
        TPngBytes Transparency;
        // Which pixels the chunk makes transparent, and how much.
        std::function<std::uint32_t(const TPngImage&, std::size_t Pixel)> Alpha;
    };
    auto Grey = Pattern(support::kPngGrey, 4, false);
    auto Rgb = Pattern(support::kPngRgb, 16, true);
    auto Indexed = Pattern(support::kPngIndexed, 4, false);
    Indexed.Extra.push_back(PaletteChunk(7));
    // The colour of RGB pixel 5 is the transparent one; the whole 16 bits must match.
    const std::uint16_t* Key = &Rgb.Samples[5 * 3];
    const std::vector<TCase> Cases = {
        { "grey 4-bit, value 5", Grey, { 0, 5 },
            [](const TPngImage& Image, std::size_t At) -> std::uint32_t {
                return Image.Samples[At] == 5 ? 0 : 255;
            } },
        { "RGB 16-bit", Rgb,
            { std::uint8_t(Key[0] >> 8), std::uint8_t(Key[0]), std::uint8_t(Key[1] >> 8),
                std::uint8_t(Key[1]), std::uint8_t(Key[2] >> 8), std::uint8_t(Key[2]) },
            [Key = std::vector<std::uint16_t>(Key, Key + 3)](
                const TPngImage& Image, std::size_t At) -> std::uint32_t {
                return std::equal(Key.begin(), Key.end(), &Image.Samples[At * 3]) ? 0 : 255;
            } },
        { "indexed, two of seven entries", Indexed, { 0, 128 },
            [](const TPngImage& Image, std::size_t At) -> std::uint32_t {
                const std::uint16_t Index = Image.Samples[At];
                return Index == 0 ? 0 : Index == 1 ? 128 : 255;
            } },
    };
    for (TCase Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Case.Image.Extra.push_back(support::PngChunk("tRNS", Case.Transparency));
        const TDecoded Picture = Decoded(Case.Image.File());
        ASSERT_TRUE(Picture.HasAlpha);
        std::vector<std::uint32_t> Want = Expected(Case.Image, true);
        std::size_t Transparent = 0;
        for (std::size_t At = 0; At < Want.size(); ++At) {
            const std::uint32_t Alpha = Case.Alpha(Case.Image, At);
            Want[At] = (Want[At] & platform::kRgbBits) | Alpha << 24;
            Transparent += Alpha < 128;
        }
        EXPECT_GT(Transparent, 0u) << "the case exercises the chunk";
        EXPECT_EQ(Picture.Pixels, Want);
    }
}

TEST(PngDecode, GammaAndColourChunksDoNotChangeThePixels)
{
    TPngImage Image = Pattern(support::kPngRgb, 8, false);
    const auto Plain = Decoded(Image.File()).Pixels;
    // A gamma of 1/10 and the chromaticities of no real screen would change every pixel if
    // applied.
    Image.Extra.push_back(support::PngChunk("gAMA", { 0, 0, 0x27, 0x10 }));
    Image.Extra.push_back(support::PngChunk("cHRM",
        { 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
            8, 0 }));
    TPngBytes Profile = { 'x', 0, 0 };
    const TPngBytes Body = support::Compressed(TPngBytes(200, 7));
    Profile.insert(Profile.end(), Body.begin(), Body.end());
    Image.Extra.push_back(support::PngChunk("iCCP", Profile));
    EXPECT_EQ(Decoded(Image.File()).Pixels, Plain);
    EXPECT_EQ(Plain, Expected(Image, false));
}

// A file of noise, so that its pixel data is long, with each chunk's place in it.
TPngBytes NoiseFile(std::uint32_t Side = 16)
{
    TPngImage Image;
    Image.Width = Image.Height = Side;
    for (std::uint32_t At = 0; At < Side * Side * 3; ++At)
        Image.Samples.push_back(static_cast<std::uint16_t>((At * 2654435761u) >> 24));
    return Image.File();
}

// Where chunk Type begins (its length field) in File.
std::size_t ChunkAt(const TPngBytes& File, std::string_view Type)
{
    for (std::size_t At = 8; At + 8 <= File.size();) {
        const std::uint32_t Length
            = std::uint32_t(File[At]) << 24 | File[At + 1] << 16 | File[At + 2] << 8 | File[At + 3];
        if (std::string_view(reinterpret_cast<const char*>(&File[At + 4]), 4) == Type)
            return At;
        At += 12 + Length;
    }
    ADD_FAILURE() << "no chunk " << Type;
    return 0;
}

TEST(PngDecode, BrokenFilesAreRefusedWithTheirReason)
{
    const TPngBytes Good = NoiseFile();
    const std::size_t Idat = ChunkAt(Good, "IDAT");
    auto Header
        = [](std::uint32_t Width, std::uint32_t Height, std::uint8_t Depth, std::uint8_t Type) {
              TPngImage Image;
              Image.Width = Width;
              Image.Height = Height;
              Image.BitDepth = Depth;
              Image.ColorType = Type;
              TPngBytes File = { 137, 80, 78, 71, 13, 10, 26, 10 };
              const TPngBytes Chunk = support::PngChunk("IHDR", Image.Header());
              File.insert(File.end(), Chunk.begin(), Chunk.end());
              return File;
          };
    auto With = [&](std::function<void(TPngBytes&)> Change) {
        TPngBytes File = Good;
        Change(File);
        return File;
    };
    auto Before = [&](std::size_t At, const TPngBytes& Chunk) {
        TPngBytes File = Good;
        File.insert(File.begin() + At, Chunk.begin(), Chunk.end());
        return File;
    };
    // The pixel data of a file whose first row has filter type 9.
    TPngImage BadFilter;
    BadFilter.Width = BadFilter.Height = 2;
    BadFilter.Samples.assign(12, 1);
    TPngBytes BadRows = BadFilter.Scanlines();
    BadRows[0] = 9;
    TPngBytes BadFilterFile = Header(2, 2, 8, support::kPngRgb);
    for (const TPngBytes& Chunk :
        { support::PngChunk("IDAT", support::Compressed(BadRows)), support::PngChunk("IEND", {}) })
        BadFilterFile.insert(BadFilterFile.end(), Chunk.begin(), Chunk.end());
    const TPngBytes NoPalette = Pattern(support::kPngIndexed, 8, false).File();
    TPngBytes BadText = support::PngChunk("tEXt", { 'a', 0, 'b' });
    BadText.back() ^= 0x80;

    const struct {
        const char* Name;
        TPngBytes File;
        std::string_view Reason;
    } Cases[] = {
        { "cut in the pixel data", TPngBytes(Good.begin(), Good.begin() + Idat + 100),
            messages::kPngEndsEarly },
        { "cut after the header", TPngBytes(Good.begin(), Good.begin() + Idat),
            messages::kPngEndsEarly },
        { "signature only", TPngBytes(Good.begin(), Good.begin() + 8), messages::kPngEndsEarly },
        { "pixel data checksum", With([&](TPngBytes& F) { F[ChunkAt(F, "IEND") - 1] ^= 1; }),
            messages::kPngChecksumMismatch },
        { "ancillary chunk checksum", Before(Idat, BadText), messages::kPngChecksumMismatch },
        { "compressed data broken",
            Before(Idat, support::PngChunk("IDAT", { 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF })),
            messages::kPngDataIsCorrupt },
        { "row filter 9", BadFilterFile, messages::kPngDataIsCorrupt },
        { "indexed without palette", NoPalette, messages::kPngDataIsCorrupt },
        { "bit depth 3", Header(4, 4, 3, support::kPngGrey), messages::kPngHeaderIsNotValid },
        { "colour type 5", Header(4, 4, 8, 5), messages::kPngHeaderIsNotValid },
        { "width 0", Header(0, 4, 8, support::kPngRgb), messages::kPngHeaderIsNotValid },
        { "not a PNG file", { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            messages::kPngHeaderIsNotValid },
        { "32768 wide", Header(32768, 1, 8, support::kPngRgb), messages::kPictureTooLarge },
        { "32768 high", Header(1, 32768, 8, support::kPngRgb), messages::kPictureTooLarge },
        { "8193 x 8193, beyond 64 Mi pixels", Header(8193, 8193, 8, support::kPngRgb),
            messages::kPictureTooLarge },
        // One pixel beyond the limit, and exactly at it: the largest pictures pass the size
        // check and are refused only for their missing pixels.
        { "8192 x 8193", Header(8192, 8193, 1, support::kPngGrey), messages::kPictureTooLarge },
        { "8193 x 8192", Header(8193, 8192, 1, support::kPngGrey), messages::kPictureTooLarge },
        { "32767 x 2049", Header(32767, 2049, 1, support::kPngGrey), messages::kPictureTooLarge },
        { "8192 x 8192", Header(8192, 8192, 1, support::kPngGrey), messages::kPngEndsEarly },
        { "32767 x 2048", Header(32767, 2048, 1, support::kPngGrey), messages::kPngEndsEarly },
        { "8000 x 8000 in a few bytes",
            [&] {
                TPngBytes File = Header(8000, 8000, 8, support::kPngRgb);
                for (const TPngBytes& Chunk :
                    { support::PngChunk("IDAT", support::Compressed(TPngBytes(1000, 0))),
                        support::PngChunk("IEND", {}) })
                    File.insert(File.end(), Chunk.begin(), Chunk.end());
                return File;
            }(),
            messages::kPngEndsEarly },
        { "unknown critical chunk", Before(Idat, support::PngChunk("QUUX", { 1, 2 })),
            messages::kPngUnknownCriticalChunk },
        { "text chunk of 1 GiB announced",
            Before(Idat, { 0x40, 0, 0, 0, 't', 'E', 'X', 't', 'a', 0 }),
            messages::kPngChunkTooLarge },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(RefusalOf(Case.File), Case.Reason);
    }
}

// The PNG rules call an index past the palette and a tRNS chunk longer than the palette errors:
// the library itself would give such pixels black, and drop the chunk without a word.
TEST(PngDecode, IndexesAndTransparencyPastThePaletteAreRefused)
{
    // 2 x 1 pixels of 8-bit indexes into a palette whose entries are black and 1, 0, 0, so that
    // neither colour can stand for an index past it.
    auto TwoEntries = [](std::uint16_t Second, std::size_t TransparencyEntries) {
        TPngImage Image;
        Image.Width = 2;
        Image.Height = 1;
        Image.ColorType = support::kPngIndexed;
        Image.Samples = { 0, Second };
        Image.Extra.push_back(support::PngChunk("PLTE", { 0, 0, 0, 1, 0, 0 }));
        if (TransparencyEntries > 0)
            Image.Extra.push_back(support::PngChunk("tRNS", TPngBytes(TransparencyEntries, 255)));
        return Image.File();
    };
    // The 4-bit pattern of seven colours, with one index of its seventh row past them.
    auto PatternPast = [](bool Interlaced) {
        TPngImage Image = Pattern(support::kPngIndexed, 4, Interlaced);
        Image.Samples[6 * Image.Width + 5] = 7;
        Image.Extra.push_back(PaletteChunk(7));
        return Image.File();
    };
    const struct {
        const char* Name;
        TPngBytes File;
        std::string_view Reason;
    } Cases[] = {
        { "index 2 of 2 entries", TwoEntries(2, 0), messages::kPngIndexPastPalette },
        { "index 255 of 2 entries", TwoEntries(255, 0), messages::kPngIndexPastPalette },
        { "4-bit index 7 of 7 entries", PatternPast(false), messages::kPngIndexPastPalette },
        { "4-bit index 7 of 7 entries, interlaced", PatternPast(true),
            messages::kPngIndexPastPalette },
        { "tRNS of 3 entries for 2", TwoEntries(1, 3), messages::kPngTransparencyPastPalette },
        { "tRNS of 256 entries for 2", TwoEntries(1, 256), messages::kPngTransparencyPastPalette },
        // The edges that hold: the last entry, and a tRNS as long as the palette.
        { "index 1 of 2 entries", TwoEntries(1, 0), "accepted" },
        { "tRNS of 2 entries for 2", TwoEntries(1, 2), "accepted" },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(RefusalOf(Case.File), Case.Reason);
    }
    const TDecoded Black = Decoded(TwoEntries(1, 0));
    EXPECT_EQ(Black.Pixels, (support::TPixels { 0x000000, 0x000001 }));
}

// A file that claims 8192 x 8192 pixels but holds the data of only a few rows is refused without
// taking the whole picture's 256 MiB first: in a child process whose address space can grow by
// 160 MiB only, it still ends early. Its padding chunk makes it long enough that 1-bit rows at
// deflate's best could fill the picture, so no check of its length alone refuses it.
TEST(PngDecode, ShortFileOfALargePictureTakesMemoryOnlyForItsRows)
{
    if (support::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
    TPngImage Image;
    Image.Width = 8192;
    Image.Height = 8192;
    Image.BitDepth = 1;
    Image.ColorType = support::kPngGrey;
    TPngBytes File = { 137, 80, 78, 71, 13, 10, 26, 10 };
    // Twenty rows of a filter byte and 1024 bytes of black pixels, then the data stops.
    TPngBytes Rows;
    for (int Y = 0; Y < 20; ++Y) {
        Rows.push_back(0);
        Rows.insert(Rows.end(), 1024, 0);
    }
    for (const TPngBytes& Chunk :
        { support::PngChunk("IHDR", Image.Header()), support::PngChunk("pAdd", TPngBytes(9000, 0)),
            support::PngChunk("IDAT", support::Compressed(Rows)), support::PngChunk("IEND", {}) })
        File.insert(File.end(), Chunk.begin(), Chunk.end());
    const std::string Result = support::InChild([&] {
        if (const std::string Failed = support::LimitAddressSpaceGrowth(std::size_t(160) << 20);
            !Failed.empty())
            return Failed;
        TBitmap Picture;
        try {
            platform::DecodePng(File, Picture);
        } catch (const platform::EInvalidGraphic& Error) {
            return std::string(Error.what());
        } catch (const std::bad_alloc&) {
            return std::string("out of memory");
        } catch (const platform::EOutOfMemory&) {
            return std::string("out of memory");
        }
        return std::string("decoded");
    });
    EXPECT_EQ(Result, messages::kPngEndsEarly);
}

// An interlaced picture read whole takes its pixels' memory once, not once for its passes and
// again for the picture: 3072 x 3072 pixels (36 MiB) decode in a child process whose address
// space can grow by 56 MiB only.
TEST(PngDecode, InterlacedPictureTakesItsMemoryOnce)
{
    if (support::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
    TPngImage Image;
    Image.Width = Image.Height = 3072;
    Image.BitDepth = 1;
    Image.ColorType = support::kPngGrey;
    Image.Interlaced = true;
    // Black but for a white last pixel, which the last pass holds.
    Image.Samples.assign(std::size_t(Image.Width) * Image.Height, 0);
    Image.Samples.back() = 1;
    Image.Level = 9;
    const TPngBytes File = Image.File();
    Image.Samples = {};
    const std::string Result = support::InChild([&] {
        if (const std::string Failed = support::LimitAddressSpaceGrowth(std::size_t(56) << 20);
            !Failed.empty())
            return Failed;
        TBitmap Picture;
        try {
            platform::DecodePng(File, Picture);
        } catch (const std::bad_alloc&) {
            return std::string("out of memory");
        } catch (const platform::EOutOfMemory&) {
            return std::string("out of memory");
        }
        const std::uint32_t* Pixels = Picture.ScanLines(Picture.Height());
        const std::size_t Count = std::size_t(Picture.Width()) * Picture.Height();
        return std::string(
            Pixels[Count - 1] == 0xFFFFFF && Pixels[Count - 2] == 0 ? "decoded" : "wrong pixels");
    });
    EXPECT_EQ(Result, "decoded");
}

TEST(PngDecode, PixelsCompressedAsFarAsDeflateGoesAreRead)
{
    // 4 million black pixels at the strongest compression: about a thousand bytes of pixels to
    // one of file, near what deflate can reach, so a file this short is still whole.
    TPngImage Image;
    Image.Width = Image.Height = 2000;
    Image.ColorType = support::kPngGrey;
    Image.Samples.assign(std::size_t(Image.Width) * Image.Height, 0);
    Image.Level = 9;
    const TPngBytes File = Image.File();
    EXPECT_GT(Image.Width * Image.Height / File.size(), 900u);
    const TDecoded Picture = Decoded(File);
    EXPECT_EQ(Picture.Width, 2000);
    EXPECT_TRUE(std::all_of(Picture.Pixels.begin(), Picture.Pixels.end(),
        [](std::uint32_t Pixel) { return Pixel == 0; }));
}

TEST(PngDecode, FileWithoutItsEndChunkKeepsEveryPixel)
{
    const TPngBytes Good = NoiseFile();
    const TDecoded Whole = Decoded(Good);
    const TPngBytes Cut(Good.begin(), Good.begin() + ChunkAt(Good, "IEND"));
    EXPECT_EQ(Decoded(Cut).Pixels, Whole.Pixels);
}

TEST(PngSignature, IsTheEightBytes)
{
    const TPngBytes Good = NoiseFile(1);
    EXPECT_TRUE(platform::HasPngSignature(Good));
    EXPECT_TRUE(platform::HasPngSignature(TPngBytes(Good.begin(), Good.begin() + 8)));
    EXPECT_FALSE(platform::HasPngSignature(TPngBytes(Good.begin(), Good.begin() + 7)));
    TPngBytes Text = Good;
    // A file that went through a text-mode transfer: CR LF turned into LF.
    Text.erase(Text.begin() + 4);
    EXPECT_FALSE(platform::HasPngSignature(Text));
}

// A colour for each number, spread over the whole cube so that neighbours share no channel.
std::uint32_t Scattered(std::uint32_t Number) { return (Number * 2654435761u) >> 8; }

// A number for each pixel that looks like noise: the finaliser of MurmurHash3.
std::uint32_t Noise(int X, int Y)
{
    std::uint32_t Value = std::uint32_t(X) * 0x9E3779B1u ^ std::uint32_t(Y) * 0x85EBCA77u;
    Value ^= Value >> 16;
    Value *= 0x85EBCA6Bu;
    Value ^= Value >> 13;
    Value *= 0xC2B2AE35u;
    return Value ^ Value >> 16;
}

// The pixels Color gives a picture of Width x Height, top row first.
platform::TPixels PixelsFrom(
    int Width, int Height, const std::function<std::uint32_t(int, int)>& Color)
{
    platform::TPixels All;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            All.push_back(Color(X, Y));
    return All;
}

// What a file must read back as: the pixels, their alpha bits only where the file has alpha.
std::vector<std::uint32_t> ReadsBackAs(const platform::TPixels& Pixels, bool WithAlpha)
{
    std::vector<std::uint32_t> Want(Pixels.begin(), Pixels.end());
    if (!WithAlpha)
        for (std::uint32_t& Pixel : Want)
            Pixel &= platform::kRgbBits;
    return Want;
}

struct TEncodeCase {
    const char* Name;
    int Width;
    int Height;
    bool WithAlpha;
    std::function<std::uint32_t(int X, int Y)> Color;
    std::uint8_t ColorType;
    std::uint8_t Depth;
    // Whether the file read back is a bitmap with alpha.
    bool ReadsWithAlpha;
};

// Pictures whose colours come in blocks, where indexes are far smaller than samples, get the
// palette of the fewest bits; others, and those with too many colours, samples.
TEST(PngEncode, WritesTheFittingTypeAndReadsBackTheSamePixels)
{
    // Noise of Count colours spread over the cube: as indexes a few bits a pixel, as samples
    // three bytes.
    auto Dither = [](std::uint32_t Count, std::uint32_t Alpha = kOpaque) {
        return [=](int X, int Y) { return Alpha | (Scattered(Noise(X, Y) % Count) & 0xFFFFFF); };
    };
    const std::vector<TEncodeCase> Cases = {
        { "two colours: 1-bit palette", 61, 40, false, Dither(2, 0), 3, 1, false },
        { "four colours: 2-bit palette", 64, 41, false, Dither(4, 0), 3, 2, false },
        { "sixteen colours: 4-bit palette", 67, 64, false, Dither(16, 0), 3, 4, false },
        { "256 colours: 8-bit palette", 64, 256, false, Dither(256, 0), 3, 8, false },
        { "257 colours: RGB", 257, 2, false,
            [](int X, int) { return std::uint32_t(X) * 0x010101u & 0xFFFFFF; }, 2, 8, false },
        { "a smooth ramp of 200 colours: RGB, where indexes would not pay", 200, 8, false,
            [](int X, int) { return std::uint32_t(X) * 0x010101u; }, 2, 8, false },
        { "alpha, all opaque: no alpha written", 48, 48, true, Dither(3), 3, 2, false },
        { "transparent pixels, few colours: palette with alpha", 48, 48, true,
            [](int X, int Y) {
                return Noise(X, Y) % 3 == 0 ? 0x00FFFFFFu : kOpaque | Scattered(Noise(X, Y) % 9);
            },
            3, 4, true },
        { "partial alpha, many colours: RGBA", 40, 10, true,
            [](int X, int Y) { return std::uint32_t(X * 6) << 24 | std::uint32_t(Y * 10 + X); }, 6,
            8, true },
        { "many colours, opaque with alpha bits unset", 30, 30, false,
            [](int X, int Y) { return std::uint32_t(X * 8 | Y << 11); }, 2, 8, false },
    };
    for (const TEncodeCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const platform::TPixels Pixels = PixelsFrom(Case.Width, Case.Height, Case.Color);
        TBitmap Picture;
        Picture.SetPixelData(std::int16_t(Case.Width), std::int16_t(Case.Height),
            platform::TPixels(Pixels), {}, Case.WithAlpha);
        const std::vector<std::uint8_t> File = platform::EncodePng(Picture);
        ASSERT_GT(File.size(), 26u);
        EXPECT_EQ(File[24], Case.Depth) << "bit depth";
        EXPECT_EQ(File[25], Case.ColorType) << "colour type";
        const TDecoded Back = Decoded(File);
        EXPECT_EQ(Back.Width, Case.Width);
        EXPECT_EQ(Back.HasAlpha, Case.ReadsWithAlpha);
        EXPECT_EQ(Back.Pixels, ReadsBackAs(Pixels, Case.ReadsWithAlpha));
    }
}

// A picture of noise in 256 colours would be a palette file, but one more colour in a
// single pixel forbids it, wherever that pixel is: in rows a sample would not look at, in the
// last row, last of all. Small and large pictures are judged in different ways, so both are
// here.
TEST(PngEncode, NeverWritesAPaletteForMoreThan256Colours)
{
    struct TCase {
        const char* Name;
        int Side;
        // Where the 257th colour stands.
        int X;
        int Y;
    };
    const TCase Cases[] = {
        { "small, last pixel", 64, 63, 63 },
        { "small, first pixel", 64, 0, 0 },
        { "large, last pixel", 640, 639, 639 },
        { "large, a row between the sampled strips", 640, 300, 1 },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const platform::TPixels Pixels = PixelsFrom(Case.Side, Case.Side, [&](int X, int Y) {
            if (X == Case.X && Y == Case.Y)
                return 0x123456u;
            return (Scattered(Noise(X, Y) % 256) & 0xFFFFF0u) | 1u;
        });
        TBitmap Picture;
        Picture.SetPixelData(
            std::int16_t(Case.Side), std::int16_t(Case.Side), platform::TPixels(Pixels), {}, false);
        const std::vector<std::uint8_t> File = platform::EncodePng(Picture);
        EXPECT_EQ(File[25], support::kPngRgb);
        EXPECT_EQ(Decoded(File).Pixels, ReadsBackAs(Pixels, false));

        // Without the extra pixel the same picture is a palette file, so the case is real.
        platform::TPixels Fewer = Pixels;
        Fewer[std::size_t(Case.Y) * Case.Side + Case.X] = Pixels[Case.X == 0 ? 1 : 0];
        Picture.SetPixelData(
            std::int16_t(Case.Side), std::int16_t(Case.Side), std::move(Fewer), {}, false);
        EXPECT_EQ(platform::EncodePng(Picture)[25], support::kPngIndexed);
    }
}

// A source that gives each row once, top first, as a decoder reading a stream does; reading a
// row twice or out of order fails the test.
class TOnePassRows final : public formats::TRowSource {
public:
    explicit TOnePassRows(const formats::TImage& Picture)
        : FPicture(Picture)
    {
    }
    std::int16_t Width() const override { return FPicture.Width(); }
    std::int16_t Height() const override { return FPicture.Height(); }
    bool HasAlpha() const override { return FPicture.HasAlpha(); }
    bool RandomAccess() const override { return false; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        EXPECT_EQ(Y, FNext) << "rows of a one-pass source are read once, in order";
        FNext = Y + 1;
        std::copy_n(FPicture.ScanLine(Y), FPicture.Width(), Dest);
    }

private:
    const formats::TImage& FPicture;
    int FNext = 0;
};

// Keeps what it is given, and counts the writes.
class TKeptBytes final : public formats::TByteSink {
public:
    void Write(const void* Data, std::size_t Size) override
    {
        const auto* Bytes = static_cast<const std::uint8_t*>(Data);
        Kept.insert(Kept.end(), Bytes, Bytes + Size);
        ++Writes;
    }
    std::vector<std::uint8_t> Kept;
    std::size_t Writes = 0;
};

// The encoder reads rows from a source and hands its bytes to a sink as it makes them; from a
// picture held whole, a one-pass source, or the bytes returned whole, the file reads back as the
// same pixels. The last row of most cases decides something: a first pixel that is not opaque,
// a colour that ends the palette.
TEST(PngEncode, StreamsTheSamePixelsFromEverySource)
{
    struct TCase {
        const char* Name;
        int Width;
        int Height;
        bool WithAlpha;
        std::function<std::uint32_t(int X, int Y)> Color;
        // The colour type the file must have.
        std::uint8_t ColorType;
    };
    const int Last = 36;
    const std::vector<TCase> Cases = {
        { "palette, odd width", 37, 37, false,
            [](int X, int Y) { return Scattered((X / 6 + Y / 6) % 5); }, support::kPngIndexed },
        { "palette, alpha only in the last pixel", 37, 37, true,
            [](int X, int Y) {
                return X == 36 && Y == Last ? 0x10000000u | Scattered(1)
                                            : kOpaque | Scattered((X / 6 + Y / 6) % 5);
            },
            support::kPngIndexed },
        { "palette until the last row's many colours", 37, 37, false,
            [](int X, int Y) {
                return Y == Last ? Scattered(X * 131 + 1000) : Scattered((X / 6 + Y / 6) % 3);
            },
            support::kPngRgb },
        { "RGB, alpha bits of an opaque picture set", 33, 19, true,
            [](int X, int Y) { return kOpaque | Scattered(std::uint32_t(X * 19 + Y)); },
            support::kPngRgb },
        { "RGBA only by the last row", 33, 19, true,
            [](int X, int Y) {
                return (Y == 18 && X == 32 ? 0x7F000000u : kOpaque)
                    | Scattered(std::uint32_t(X * 19 + Y));
            },
            support::kPngRgba },
        { "RGBA, noise", 35, 21, true,
            [](int X, int Y) {
                return Scattered(std::uint32_t(X * 21 + Y) * 7 + 3) | std::uint32_t(X * Y) << 24;
            },
            support::kPngRgba },
        { "one row", 301, 1, true,
            [](int X, int) { return Scattered(std::uint32_t(X)) | 0x80000000u; },
            support::kPngRgba },
        { "one column", 1, 301, false, [](int, int Y) { return Scattered(std::uint32_t(Y)); },
            support::kPngRgb },
        { "one pixel", 1, 1, true, [](int, int) { return 0x40302010u; }, support::kPngRgba },
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const platform::TPixels Pixels = PixelsFrom(Case.Width, Case.Height, Case.Color);
        TBitmap Picture;
        Picture.SetPixelData(std::int16_t(Case.Width), std::int16_t(Case.Height),
            platform::TPixels(Pixels), {}, Case.WithAlpha);
        const std::vector<std::uint8_t> Whole = platform::EncodePng(Picture);
        ASSERT_GT(Whole.size(), 26u);
        EXPECT_EQ(Whole[25], Case.ColorType);
        const bool ReadsWithAlpha = Case.ColorType == support::kPngRgba
            || (Case.ColorType == support::kPngIndexed && Case.WithAlpha);
        const TDecoded Back = Decoded(Whole);
        EXPECT_EQ(Back.Width, Case.Width);
        EXPECT_EQ(Back.Height, Case.Height);
        EXPECT_EQ(Back.Pixels, ReadsBackAs(Pixels, ReadsWithAlpha));

        formats::TImageRows Rows(Picture);
        TKeptBytes Streamed;
        platform::EncodePng(Rows, Streamed);
        EXPECT_EQ(Decoded(Streamed.Kept).Pixels, Back.Pixels) << "random-access source";
        EXPECT_EQ(Streamed.Kept, Whole);
        EXPECT_GT(Streamed.Writes, 3u) << "the bytes come as they are made, not at the end";

        TOnePassRows OnePass(Picture);
        TKeptBytes FromOnePass;
        platform::EncodePng(OnePass, FromOnePass);
        EXPECT_EQ(Decoded(FromOnePass.Kept).Pixels, Back.Pixels) << "one-pass source";
    }
}

// The pixel data of a large file comes in a few long chunks, each with its right checksum (the
// decoder checks them).
TEST(PngEncode, PixelDataComesInLongChunks)
{
    const int Side = 600;
    const platform::TPixels Pixels
        = PixelsFrom(Side, Side, [](int X, int Y) { return Noise(X, Y); });
    TBitmap Picture;
    Picture.SetPixelData(Side, Side, platform::TPixels(Pixels), {}, false);
    const std::vector<std::uint8_t> File = platform::EncodePng(Picture);
    std::vector<std::uint32_t> Lengths;
    for (std::size_t At = 8; At + 8 <= File.size();) {
        const std::uint32_t Length
            = std::uint32_t(File[At]) << 24 | File[At + 1] << 16 | File[At + 2] << 8 | File[At + 3];
        if (std::string_view(reinterpret_cast<const char*>(&File[At + 4]), 4) == "IDAT")
            Lengths.push_back(Length);
        At += 12 + Length;
    }
    ASSERT_GT(Lengths.size(), 1u) << "the case has more than one chunk of pixel data";
    for (std::size_t Index = 0; Index + 1 < Lengths.size(); ++Index)
        EXPECT_GE(Lengths[Index], 64u * 1024) << "chunk " << Index;
    EXPECT_EQ(Decoded(File).Pixels, ReadsBackAs(Pixels, false));
}

struct ESinkFull : std::runtime_error {
    ESinkFull()
        : std::runtime_error("sink full")
    {
    }
};

// Takes Room bytes, then throws.
class TShortSink final : public formats::TByteSink {
public:
    explicit TShortSink(std::size_t Room)
        : FRoom(Room)
    {
    }
    void Write(const void*, std::size_t Size) override
    {
        if (Size > FRoom)
            throw ESinkFull();
        FRoom -= Size;
    }

private:
    std::size_t FRoom;
};

// A noisy picture, so that its file is long (about 120 KB): 201 x 151 pixels with alpha.
TBitmap& NoisyPicture()
{
    static TBitmap Picture;
    if (Picture.Width() == 0)
        Picture.SetPixelData(201, 151,
            PixelsFrom(201, 151, [](int X, int Y) { return Noise(X, Y) | 0x80000000u; }), {}, true);
    return Picture;
}

TEST(PngEncode, WhatTheSinkThrowsComesOutOfTheEncoder)
{
    const std::size_t Size = platform::EncodePng(NoisyPicture()).size();
    for (const std::size_t Room : { std::size_t(0), std::size_t(40), Size / 2, Size - 1 }) {
        SCOPED_TRACE(Room);
        formats::TImageRows Rows(NoisyPicture());
        TShortSink Sink(Room);
        EXPECT_THROW(platform::EncodePng(Rows, Sink), ESinkFull);
    }
    formats::TImageRows Rows(NoisyPicture());
    TShortSink Enough(Size);
    EXPECT_NO_THROW(platform::EncodePng(Rows, Enough));
}

// While it lives, writing a file beyond Limit bytes fails as on a full disk (EFBIG).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Lowered { Limit, FSaved.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &Lowered);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FSaved {};
    void (*FOldHandler)(int) = nullptr;
};

TEST(PngEncode, SaveThatFailsLeavesTheOldFile)
{
    const std::filesystem::path Folder = support::FreshFolder("bitloom-png-save");
    const std::filesystem::path Target = Folder / "picture.png";
    const std::string Old = "the old file";
    support::WriteFile(Target, Old);
    {
        // The file stops growing a few kilobytes into the pixel data.
        const TFileSizeLimit Limit(8192);
        EXPECT_THROW(platform::SavePngFile(
                         NoisyPicture(), Target.string(), platform::TSaveMode::ReplaceWhole),
            platform::EWriteError);
    }
    EXPECT_EQ(support::ReadFile(Target), Old);
    EXPECT_EQ(support::Names(Folder), std::vector<std::string> { "picture.png" });
    EXPECT_THROW(
        platform::SavePngFile(NoisyPicture(), Target.string(), platform::TSaveMode::CreateOnly),
        platform::EFileExists);
    EXPECT_EQ(support::ReadFile(Target), Old);
    EXPECT_THROW(platform::SavePngFile(NoisyPicture(), (Folder / "missing" / "a.png").string(),
                     platform::TSaveMode::CreateOnly),
        platform::EFCreateError);

    platform::SavePngFile(NoisyPicture(), Target.string(), platform::TSaveMode::ReplaceWhole);
    const std::string Saved = support::ReadFile(Target);
    EXPECT_EQ(Saved.size(), platform::EncodePng(NoisyPicture()).size());
    EXPECT_EQ(Decoded({ reinterpret_cast<const std::uint8_t*>(Saved.data()), Saved.size() }).Pixels,
        support::PixelsOf(NoisyPicture()));
    std::filesystem::remove_all(Folder);
}

TEST(PngEncode, RefusesAPictureWithoutPixels)
{
    TBitmap Empty;
    Empty.SetPixelData(0, 5, {}, {});
    try {
        platform::EncodePng(Empty);
        ADD_FAILURE() << "encoded";
    } catch (const platform::EInvalidGraphic& Error) {
        EXPECT_EQ(std::string(Error.what()), messages::kPngNeedsPixels);
    }
}

// A file given to a row source a few bytes at a time, or failing after some bytes, noting the
// sizes asked for.
class TTestSource final : public formats::TByteSource {
public:
    // File: the bytes; Step: the most given by one read; FailAt: where reading fails with
    // EInOutError (never when past the end).
    TTestSource(std::span<const std::uint8_t> File, std::size_t Step = SIZE_MAX,
        std::size_t FailAt = SIZE_MAX)
        : FFile(File)
        , FStep(Step)
        , FFailAt(FailAt)
    {
    }
    std::size_t Read(void* Dest, std::size_t Size) override
    {
        Asked.push_back(Size);
        if (FAt >= FFailAt)
            throw platform::EInOutError(5);
        const std::size_t Count = std::min({ Size, FStep, FFile.size() - FAt, FFailAt - FAt });
        std::copy_n(FFile.begin() + FAt, Count, static_cast<std::uint8_t*>(Dest));
        FAt += Count;
        return Count;
    }
    std::vector<std::size_t> Asked;

private:
    std::span<const std::uint8_t> FFile;
    std::size_t FStep;
    std::size_t FFailAt;
    std::size_t FAt = 0;
};

// What a row source gives: the picture, and the rows read until the first error, whose class
// and text end Failure ("" when every row came).
struct TStreamed {
    TDecoded Picture;
    bool RandomAccess = false;
    int RowsRead = 0;
    std::string Failure;
    // Whether the failure came from the opening, not from a row.
    bool FailedAtOpen = false;
};

// The class and the text of an exception, as the two ways of reading are compared by them.
std::string Described(const std::exception& Error)
{
    const char* Class = dynamic_cast<const platform::EInvalidGraphic*>(&Error) ? "EInvalidGraphic"
        : dynamic_cast<const platform::EPictureTooLarge*>(&Error)              ? "EPictureTooLarge"
        : dynamic_cast<const platform::EOutOfMemory*>(&Error)                  ? "EOutOfMemory"
        : dynamic_cast<const platform::EInOutError*>(&Error)                   ? "EInOutError"
                                                                               : "other";
    return std::string(Class) + ": " + Error.what();
}

TStreamed Streamed(formats::TByteSource& Source)
{
    TStreamed Result;
    std::unique_ptr<formats::TRowSource> Rows;
    try {
        Rows = platform::OpenPngRows(Source);
    } catch (const std::exception& Error) {
        Result.Failure = Described(Error);
        Result.FailedAtOpen = true;
        return Result;
    }
    Result.Picture.Width = Rows->Width();
    Result.Picture.Height = Rows->Height();
    Result.Picture.HasAlpha = Rows->HasAlpha();
    Result.RandomAccess = Rows->RandomAccess();
    std::vector<std::uint32_t> Row(Rows->Width());
    try {
        for (int Y = 0; Y < Rows->Height(); ++Y) {
            Rows->ReadRow(Y, Row.data());
            Result.Picture.Pixels.insert(Result.Picture.Pixels.end(), Row.begin(), Row.end());
            ++Result.RowsRead;
        }
    } catch (const std::exception& Error) {
        Result.Failure = Described(Error);
    }
    return Result;
}

TStreamed Streamed(std::span<const std::uint8_t> File, std::size_t Step = SIZE_MAX)
{
    TTestSource Source(File, Step);
    return Streamed(Source);
}

// DecodePng's answer to File, in the terms of Described ("" when it decodes).
std::string DecodeFailure(std::span<const std::uint8_t> File)
{
    try {
        Decoded(File);
    } catch (const std::exception& Error) {
        return Described(Error);
    }
    return "";
}

// The rows of every kind of file, streamed whole or a few bytes at a time, are DecodePng's
// pixels and the pixels the file holds.
TEST(PngRows, GiveEveryRowOfEveryKindOfFileAsDecodePngDoes)
{
    struct TCase {
        std::string Name;
        TPngImage Image;
        // Whether the pixels are the pattern's as Expected makes them (not with a tRNS chunk).
        bool Plain = true;
    };
    std::vector<TCase> Cases;
    for (const TTypeCase& Type : kEveryType) {
        for (const bool Interlaced : { false, true }) {
            TPngImage Image = Pattern(Type.ColorType, Type.Depth, Interlaced);
            if (Type.ColorType == support::kPngIndexed)
                Image.Extra.push_back(PaletteChunk(std::min<std::size_t>(1u << Type.Depth, 7)));
            Cases.push_back({ "colour type " + std::to_string(Type.ColorType) + ", "
                    + std::to_string(Type.Depth) + " bits" + (Interlaced ? ", interlaced" : ""),
                Image });
        }
    }
    // Sizes at the edges: one pixel, one row, one column (whose Adam7 passes are mostly empty),
    // and a width that ends within a byte of 1-bit samples; each with a last row unlike the
    // row before it, so that a row lost or given twice shows.
    const struct {
        std::uint32_t Width, Height;
    } Sizes[] = { { 1, 1 }, { 37, 1 }, { 1, 23 }, { 9, 10 } };
    for (const auto& Size : Sizes) {
        for (const bool Interlaced : { false, true }) {
            TPngImage Image;
            Image.Width = Size.Width;
            Image.Height = Size.Height;
            Image.ColorType = support::kPngGrey;
            Image.BitDepth = 1;
            Image.Interlaced = Interlaced;
            for (std::uint32_t Y = 0; Y < Size.Height; ++Y)
                for (std::uint32_t X = 0; X < Size.Width; ++X)
                    Image.Samples.push_back(Y + 1 == Size.Height ? (X + 1) % 2 : (X + Y) % 3 == 0);
            Cases.push_back({ std::to_string(Size.Width) + " x " + std::to_string(Size.Height)
                    + (Interlaced ? ", interlaced" : ""),
                Image });
        }
    }
    // tRNS chunks of three kinds.
    TPngImage Grey = Pattern(support::kPngGrey, 4, false);
    Grey.Extra.push_back(support::PngChunk("tRNS", { 0, 5 }));
    Cases.push_back({ "grey with tRNS", Grey, false });
    TPngImage Rgb = Pattern(support::kPngRgb, 16, true);
    const std::uint16_t* Key = &Rgb.Samples[5 * 3];
    Rgb.Extra.push_back(support::PngChunk("tRNS",
        { std::uint8_t(Key[0] >> 8), std::uint8_t(Key[0]), std::uint8_t(Key[1] >> 8),
            std::uint8_t(Key[1]), std::uint8_t(Key[2] >> 8), std::uint8_t(Key[2]) }));
    Cases.push_back({ "16-bit RGB with tRNS, interlaced", Rgb, false });
    TPngImage Indexed = Pattern(support::kPngIndexed, 8, false);
    Indexed.Extra.push_back(PaletteChunk(7));
    Indexed.Extra.push_back(support::PngChunk("tRNS", { 0, 128 }));
    Cases.push_back({ "indexed with tRNS", Indexed, false });

    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TPngBytes File = Case.Image.File();
        const TDecoded Whole = Decoded(File);
        if (Case.Plain)
            EXPECT_EQ(Whole.Pixels, Expected(Case.Image, Whole.HasAlpha));
        else
            EXPECT_TRUE(Whole.HasAlpha);
        for (const std::size_t Step : { SIZE_MAX, std::size_t(1), std::size_t(3) }) {
            SCOPED_TRACE("bytes a read: " + std::to_string(Step));
            const TStreamed Rows = Streamed(File, Step);
            EXPECT_EQ(Rows.Failure, "");
            EXPECT_EQ(Rows.Picture.Width, Whole.Width);
            EXPECT_EQ(Rows.Picture.Height, Whole.Height);
            EXPECT_EQ(Rows.Picture.HasAlpha, Whole.HasAlpha);
            EXPECT_EQ(Rows.RandomAccess, Case.Image.Interlaced);
            EXPECT_EQ(Rows.Picture.Pixels, Whole.Pixels);
        }
        if (Case.Image.Interlaced) {
            // Rows held whole are the same read in any order, and again.
            TTestSource Source(File);
            auto Rows = platform::OpenPngRows(Source);
            std::vector<std::uint32_t> Row(Rows->Width());
            for (int Y = Rows->Height() - 1; Y >= 0; --Y) {
                Rows->ReadRow(Y, Row.data());
                EXPECT_TRUE(std::equal(
                    Row.begin(), Row.end(), Whole.Pixels.begin() + std::size_t(Y) * Whole.Width))
                    << "row " << Y;
            }
        }
    }
}

// A file of 40 x 40 pixels of noise whose pixel data comes in three chunks, with a text chunk
// before them and one after them, and where each chunk begins.
TPngBytes ChunkedNoiseFile()
{
    TPngImage Image;
    Image.Width = Image.Height = 40;
    for (std::uint32_t At = 0; At < 40 * 40 * 3; ++At)
        Image.Samples.push_back(static_cast<std::uint16_t>((At * 2654435761u) >> 24));
    const TPngBytes Data = support::Compressed(Image.Scanlines());
    TPngBytes File = { 137, 80, 78, 71, 13, 10, 26, 10 };
    auto Append
        = [&](const TPngBytes& Chunk) { File.insert(File.end(), Chunk.begin(), Chunk.end()); };
    Append(support::PngChunk("IHDR", Image.Header()));
    Append(support::PngChunk("tEXt", { 'a', 0, 'b' }));
    const std::size_t Third = Data.size() / 3;
    Append(support::PngChunk("IDAT", TPngBytes(Data.begin(), Data.begin() + Third)));
    Append(support::PngChunk("IDAT", TPngBytes(Data.begin() + Third, Data.begin() + 2 * Third)));
    Append(support::PngChunk("IDAT", TPngBytes(Data.begin() + 2 * Third, Data.end())));
    Append(support::PngChunk("tEXt", { 'c', 0, 'd' }));
    Append(support::PngChunk("IEND", {}));
    return File;
}

// A file cut anywhere, in the signature, the header, between chunks, in the pixel data or
// before its end chunk, is refused by the rows as DecodePng refuses it; once the pixel data has
// begun, the rows open and a row fails.
TEST(PngRows, CutFilesFailAsDecodePngFailsAndOnARowOnceThePixelsHaveBegun)
{
    const TPngBytes File = ChunkedNoiseFile();
    const std::size_t PixelData = ChunkAt(File, "IDAT") + 8;
    // The end of the third pixel chunk, where the text chunk behind the pixels begins.
    std::size_t LastPixels = PixelData - 8;
    for (int Chunk = 0; Chunk < 3; ++Chunk)
        LastPixels += 12
            + (std::size_t(File[LastPixels]) << 24 | std::size_t(File[LastPixels + 1]) << 16
                | std::size_t(File[LastPixels + 2]) << 8 | File[LastPixels + 3]);
    ASSERT_GT(LastPixels, PixelData);
    for (std::size_t Length = 0; Length < File.size(); ++Length) {
        SCOPED_TRACE("cut at " + std::to_string(Length) + " of " + std::to_string(File.size()));
        const TPngBytes Cut(File.begin(), File.begin() + Length);
        const std::string Whole = DecodeFailure(Cut);
        const TStreamed Rows = Streamed(Cut);
        EXPECT_EQ(Rows.Failure, Whole);
        if (Length >= LastPixels - 4) {
            // Only the last pixel chunk's checksum, the text chunk or the end chunk is lost,
            // and every pixel is there, checked by the compressed data's own checksum.
            EXPECT_EQ(Rows.Failure, "");
        } else {
            EXPECT_NE(Rows.Failure, "");
            EXPECT_EQ(Rows.FailedAtOpen, Length < PixelData);
        }
    }
    EXPECT_EQ(Streamed(File).Picture.Pixels, Decoded(File).Pixels);
}

// Damage in the pixel data shows on the row it reaches, or the row before, which the library
// reads with it: each row before is given.
TEST(PngRows, DamagedPixelsFailOnTheirRow)
{
    const TPngBytes Good = NoiseFile();
    TPngImage Past = Pattern(support::kPngIndexed, 4, false);
    // Index 7 of a palette of seven, in row 6.
    Past.Samples[6 * Past.Width + 5] = 7;
    Past.Extra.push_back(PaletteChunk(7));
    TPngImage PastInterlaced = Past;
    PastInterlaced.Interlaced = true;
    TPngBytes BadCrc = Good;
    BadCrc[ChunkAt(BadCrc, "IEND") - 1] ^= 1;
    TPngImage BadFilter = Pattern(support::kPngRgb, 8, false);
    TPngBytes BadRows = BadFilter.Scanlines();
    // The filter byte of row 3.
    BadRows[3 * (1 + 13 * 3)] = 9;
    TPngBytes BadFilterFile = BadFilter.File();
    {
        const std::size_t Idat = ChunkAt(BadFilterFile, "IDAT");
        BadFilterFile.resize(Idat);
        for (const TPngBytes& Chunk : { support::PngChunk("IDAT", support::Compressed(BadRows)),
                 support::PngChunk("IEND", {}) })
            BadFilterFile.insert(BadFilterFile.end(), Chunk.begin(), Chunk.end());
    }
    const struct {
        const char* Name;
        TPngBytes File;
        int Row;
        std::string_view Reason;
    } Cases[] = {
        { "index past the palette in row 6", Past.File(), 6, messages::kPngIndexPastPalette },
        { "index past the palette in row 6, interlaced", PastInterlaced.File(), 6,
            messages::kPngIndexPastPalette },
        { "checksum of the last pixel chunk", BadCrc, 15, messages::kPngChecksumMismatch },
        // The library reads each row's compressed data with the row before it.
        { "filter 9 in row 3", BadFilterFile, 2, messages::kPngDataIsCorrupt },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TStreamed Rows = Streamed(Case.File);
        EXPECT_FALSE(Rows.FailedAtOpen);
        EXPECT_EQ(Rows.RowsRead, Case.Row);
        EXPECT_EQ(Rows.Failure, "EInvalidGraphic: " + std::string(Case.Reason));
        EXPECT_EQ(DecodeFailure(Case.File), Rows.Failure);
    }
}

// The byte source's own error passes through the library as it was thrown, at open or on a
// row; and the source is read in blocks, not a few bytes at a time as the library asks.
TEST(PngRows, ReadTheByteSourceInBlocksAndPassOnItsError)
{
    const TPngBytes File = ChunkedNoiseFile();
    const std::size_t PixelData = ChunkAt(File, "IDAT") + 8;
    for (const std::size_t FailAt : { std::size_t(0), std::size_t(20), PixelData + 300 }) {
        SCOPED_TRACE("failing at " + std::to_string(FailAt));
        TTestSource Failing(File, 64, FailAt);
        const TStreamed Rows = Streamed(Failing);
        EXPECT_EQ(Rows.Failure, Described(platform::EInOutError(5)));
        EXPECT_EQ(Rows.FailedAtOpen, FailAt < PixelData);
    }
    TPngImage Large;
    Large.Width = Large.Height = 300;
    for (std::uint32_t At = 0; At < 300 * 300 * 3; ++At)
        Large.Samples.push_back(static_cast<std::uint16_t>((At * 2654435761u) >> 24));
    const TPngBytes LargeFile = Large.File();
    TTestSource Counting(LargeFile);
    EXPECT_EQ(Streamed(Counting).Failure, "");
    EXPECT_LE(Counting.Asked.size(), LargeFile.size() / 16384 + 2);
    for (const std::size_t Size : Counting.Asked)
        EXPECT_GE(Size, 16384u);
}

// Rows of a file that claims 8192 x 8192 pixels but holds only some of them take memory only for
// what its data holds, also when interlaced, where the first pass alone spans the whole height:
// in a child process whose address space can grow by 160 MiB only, it still ends early.
TEST(PngRows, ShortFileOfALargePictureTakesMemoryOnlyForTheRowsDecoded)
{
    if (support::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
    for (const bool Interlaced : { false, true }) {
        SCOPED_TRACE(Interlaced ? "interlaced" : "not interlaced");
        TPngImage Image;
        Image.Width = Image.Height = 8192;
        Image.BitDepth = 1;
        Image.ColorType = support::kPngGrey;
        Image.Interlaced = Interlaced;
        // Rows of a filter byte and black pixels: the whole first pass of 1024 rows of 1024
        // pixels, or 1024 rows of the plain picture, then the data stops.
        TPngBytes Rows;
        for (int Y = 0; Y < 1024; ++Y) {
            Rows.push_back(0);
            Rows.insert(Rows.end(), Interlaced ? 128 : 1024, 0);
        }
        TPngBytes File = { 137, 80, 78, 71, 13, 10, 26, 10 };
        for (const TPngBytes& Chunk : { support::PngChunk("IHDR", Image.Header()),
                 support::PngChunk("IDAT", support::Compressed(Rows)),
                 support::PngChunk("IEND", {}) })
            File.insert(File.end(), Chunk.begin(), Chunk.end());
        const std::string Result = support::InChild([&] {
            if (const std::string Failed = support::LimitAddressSpaceGrowth(std::size_t(160) << 20);
                !Failed.empty())
                return Failed;
            try {
                return Streamed(File).Failure;
            } catch (const std::bad_alloc&) {
                return std::string("out of memory");
            }
        });
        EXPECT_EQ(Result, "EInvalidGraphic: " + std::string(messages::kPngEndsEarly));
    }
}

}
