#include "base/Exceptions.h"
#include "files/InputFile.h"
#include "formats/bmp/BmpDecoder.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/bmp/BmpStream.h"
#include "tests/support/BmpFile.h"
#include "tests/support/FileContents.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// The rows of BMP files read from the open file, and BMP files written from rows, against the
// decoder and the encoder of whole pictures.
namespace {

namespace fs = std::filesystem;
using platform::TBmpRules;

std::string AsString(const std::vector<std::uint8_t>& Bytes)
{
    return { Bytes.begin(), Bytes.end() };
}

// Every pixel of the whole file as the decoder of whole files gives it, top row first.
std::vector<std::uint32_t> WholePixels(const std::vector<std::uint8_t>& File)
{
    platform::TBmpImage Image = platform::DecodeBmp(
        std::make_shared<const platform::TBytes>(File.begin(), File.end()), TBmpRules::Converter);
    if (!Image.Rows)
        return { Image.Pixels.begin(), Image.Pixels.end() };
    std::vector<std::uint32_t> Pixels(std::size_t(Image.Width) * Image.Height);
    for (int Y = 0; Y < Image.Height; ++Y)
        Image.Rows->DecodeRow(Y, Pixels.data() + std::size_t(Y) * Image.Width);
    return Pixels;
}

// File written to the folder and opened, its first HeadSize bytes read as the converter
// reads them.
struct TOpened {
    platform::TInputFile File;
    platform::TBytes Head;
};

TOpened OpenFile(const fs::path& Path, const std::vector<std::uint8_t>& File, std::size_t HeadSize)
{
    support::WriteFile(Path, AsString(File));
    TOpened Opened;
    EXPECT_FALSE(Opened.File.Open(Path));
    Opened.Head.assign(File.begin(), File.begin() + std::min(HeadSize, File.size()));
    return Opened;
}

// Rows 0 to Height - 1 in the order Order gives.
std::vector<std::uint32_t> ReadInOrder(formats::TRowSource& Rows, const std::vector<int>& Order)
{
    std::vector<std::uint32_t> Pixels(std::size_t(Rows.Width()) * Rows.Height());
    for (const int Y : Order)
        Rows.ReadRow(Y, Pixels.data() + std::size_t(Y) * Rows.Width());
    return Pixels;
}

// Stored bytes that make every pixel of a row differ from its neighbours and every row from
// the others, so that a row read from the wrong place shows.
std::vector<std::uint8_t> Varied(std::size_t Size, unsigned Seed)
{
    std::mt19937 Random(Seed);
    std::vector<std::uint8_t> Bytes(Size);
    for (std::uint8_t& Byte : Bytes)
        Byte = static_cast<std::uint8_t>(Random());
    return Bytes;
}

std::size_t RowBytes(int Width, int BitCount)
{
    return (std::size_t(Width) * BitCount + 31) / 32 * 4;
}

TEST(BmpFileRows, GiveTheWholeDecodersPixelsInAnyOrder)
{
    const fs::path Folder = support::FreshFolder("bmpstream");
    // Pictures of more rows than a band of 256 KiB holds make the rows come from several reads,
    // upwards and downwards.
    const struct {
        const char* Name;
        int Width;
        int Height; // negative: rows stored top-down
        std::uint16_t BitCount;
        std::vector<std::uint32_t> Masks;
        bool CutLastPadding; // the file ends right behind the last row's pixels
    } Cases[] = {
        { "one pixel", 1, 1, 24, {}, false },
        { "one row", 257, 1, 24, {}, true },
        { "one column", 1, 3001, 24, {}, false },
        { "odd width, many bands", 1001, 300, 24, {}, true },
        { "top-down", 999, -280, 24, {}, false },
        { "32-bit alpha in the fourth byte", 333, 400, 32, {}, false },
        { "16-bit bit fields", 501, 700, 16, { 0xF800, 0x07E0, 0x001F }, true },
        { "8-bit full table", 1003, 300, 8, {}, true },
        { "4-bit", 999, 700, 4, {}, false },
        { "1-bit", 97, 3000, 1, {}, true },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Rows = std::abs(Case.Height);
        support::TBmpFile Bmp;
        Bmp.Width = Case.Width;
        Bmp.Height = Case.Height;
        Bmp.BitCount = Case.BitCount;
        Bmp.Masks = Case.Masks;
        if (!Case.Masks.empty())
            Bmp.Compression = support::kBiBitFields;
        if (Case.BitCount <= 8) {
            for (std::uint32_t Index = 0; Index < (1u << Case.BitCount); ++Index)
                Bmp.Palette.push_back(platform::TColor(Index * 0x010203u & 0xFFFFFF));
        }
        Bmp.Pixels = Varied(RowBytes(Case.Width, Case.BitCount) * Rows, Rows);
        if (Case.CutLastPadding)
            Bmp.Pixels.resize(Bmp.Pixels.size() - RowBytes(Case.Width, Case.BitCount)
                + (std::size_t(Case.Width) * Case.BitCount + 7) / 8);
        const std::vector<std::uint8_t> File = Bmp.Build();
        const std::vector<std::uint32_t> Expected = WholePixels(File);

        std::vector<int> Downwards(Rows), Upwards(Rows), Shuffled(Rows);
        std::iota(Downwards.begin(), Downwards.end(), 0);
        Upwards.assign(Downwards.rbegin(), Downwards.rend());
        Shuffled = Downwards;
        std::shuffle(Shuffled.begin(), Shuffled.end(), std::mt19937(5));
        for (const std::vector<int>* Order : { &Downwards, &Upwards, &Shuffled }) {
            TOpened Opened = OpenFile(Folder / "in.bmp", File, 4096);
            const std::unique_ptr<formats::TRowSource> Source
                = platform::bmp::OpenBmpRows(Opened.File, Opened.Head, TBmpRules::Converter);
            ASSERT_TRUE(Source);
            EXPECT_EQ(Source->Width(), Case.Width);
            EXPECT_EQ(Source->Height(), Rows);
            EXPECT_EQ(Source->HasAlpha(), Case.BitCount == 32);
            EXPECT_EQ(ReadInOrder(*Source, *Order), Expected);
        }
    }
    fs::remove_all(Folder);
}

// The refusals at the opening are the whole decoder's, texts and all; a file cut after it was
// opened fails on the row that is gone.
TEST(BmpFileRows, RefuseWhatTheWholeDecoderRefuses)
{
    const fs::path Folder = support::FreshFolder("bmpstream");
    auto RefusalOf = [](auto&& Decode) -> std::string {
        try {
            Decode();
        } catch (const platform::EInvalidGraphic& Error) {
            return Error.what();
        }
        return "no refusal";
    };
    support::TBmpFile Cut;
    Cut.Width = 10;
    Cut.Height = 10;
    Cut.Pixels = Varied(RowBytes(10, 24) * 9, 1); // a row short
    support::TBmpFile PastTable;
    PastTable.Width = 8;
    PastTable.Height = 600;
    PastTable.BitCount = 8;
    PastTable.Palette = { platform::TColor(0x112233), platform::TColor(0x445566) };
    PastTable.Pixels.assign(RowBytes(8, 8) * 600, 1);
    PastTable.Pixels[RowBytes(8, 8) * 599 + 3] = 7; // in the top row, the last band read
    PastTable.Pixels[5] = 9; // the largest, in the bottom row
    for (const support::TBmpFile* Bmp : { &Cut, &PastTable }) {
        const std::vector<std::uint8_t> File = Bmp->Build();
        const std::string Whole = RefusalOf([&] { WholePixels(File); });
        ASSERT_NE(Whole, "no refusal");
        TOpened Opened = OpenFile(Folder / "in.bmp", File, 4096);
        EXPECT_EQ(RefusalOf([&] {
            platform::bmp::OpenBmpRows(Opened.File, Opened.Head, TBmpRules::Converter);
        }),
            Whole);
    }

    support::TBmpFile Tall;
    Tall.Width = 1000;
    Tall.Height = 400;
    Tall.Pixels = Varied(RowBytes(1000, 24) * 400, 2);
    const std::vector<std::uint8_t> File = Tall.Build();
    TOpened Opened = OpenFile(Folder / "in.bmp", File, 4096);
    const auto Source = platform::bmp::OpenBmpRows(Opened.File, Opened.Head, TBmpRules::Converter);
    ASSERT_TRUE(Source);
    std::vector<std::uint32_t> Row(1000);
    Source->ReadRow(399, Row.data());
    // The top rows, stored last, are cut off the file after the bottom ones were read.
    fs::resize_file(Folder / "in.bmp", File.size() - RowBytes(1000, 24) * 300);
    EXPECT_EQ(RefusalOf([&] { Source->ReadRow(0, Row.data()); }), RefusalOf([&] {
        WholePixels({ File.begin(), File.end() - RowBytes(1000, 24) * 300 });
    }));
    fs::remove_all(Folder);
}

// An RLE file and a head too short for its headers are left to the whole decoder.
TEST(BmpFileRows, LeaveCompressedFilesAndShortHeadsToTheWholeDecoder)
{
    const fs::path Folder = support::FreshFolder("bmpstream");
    support::TBmpFile Rle;
    Rle.Width = 2;
    Rle.Height = 1;
    Rle.BitCount = 8;
    Rle.Compression = support::kBiRle8;
    Rle.Palette = { platform::TColor(0) };
    Rle.Pixels = { 2, 0, 0, 1 }; // two pixels of index 0, end of bitmap
    TOpened Opened = OpenFile(Folder / "rle.bmp", Rle.Build(), 4096);
    EXPECT_FALSE(platform::bmp::OpenBmpRows(Opened.File, Opened.Head, TBmpRules::Converter));
    EXPECT_TRUE(Opened.File.IsOpen());

    support::TBmpFile Plain;
    Plain.Width = 3;
    Plain.Height = 2;
    Plain.Pixels = Varied(RowBytes(3, 24) * 2, 3);
    TOpened Short = OpenFile(Folder / "plain.bmp", Plain.Build(), 20);
    EXPECT_FALSE(platform::bmp::OpenBmpRows(Short.File, Short.Head, TBmpRules::Converter));
    fs::remove_all(Folder);
}

// Rows given in any order, or (OnePass) once each, top first, as a PNG file gives them.
class TTestRows final : public formats::TRowSource {
public:
    TTestRows(int Width, int Height, std::vector<std::uint32_t> Pixels, bool Alpha, bool OnePass)
        : FWidth(Width)
        , FHeight(Height)
        , FPixels(std::move(Pixels))
        , FAlpha(Alpha)
        , FOnePass(OnePass)
    {
    }
    std::int16_t Width() const override { return static_cast<std::int16_t>(FWidth); }
    std::int16_t Height() const override { return static_cast<std::int16_t>(FHeight); }
    bool HasAlpha() const override { return FAlpha; }
    bool RandomAccess() const override { return !FOnePass; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        if (FOnePass) {
            EXPECT_EQ(Y, FNext++) << "a row read out of order or twice";
        }
        std::copy_n(FPixels.data() + std::size_t(Y) * FWidth, FWidth, Dest);
    }

private:
    int FWidth;
    int FHeight;
    std::vector<std::uint32_t> FPixels;
    bool FAlpha;
    bool FOnePass;
    int FNext = 0;
};

// Bytes written in order, or (Seekable) also at any offset, as into a file.
class TBytesSink final : public formats::TByteSink {
public:
    explicit TBytesSink(bool Seekable = false)
        : FSeekable(Seekable)
    {
    }
    void Write(const void* Data, std::size_t Size) override { WriteAt(FAt, Data, Size); }
    bool CanWriteAt() const override { return FSeekable; }
    void WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size) override
    {
        const auto* Bytes = static_cast<const std::uint8_t*>(Data);
        if (Written.size() < Offset + Size)
            Written.resize(Offset + Size);
        std::copy_n(Bytes, Size, Written.begin() + std::ptrdiff_t(Offset));
        if (Offset == FAt)
            FAt += Size;
    }
    std::vector<std::uint8_t> Written;

private:
    bool FSeekable;
    std::uint64_t FAt = 0;
};

// Rows written as they come make the bytes the whole picture's encoder makes, from rows read
// in any order or once, top first.
TEST(BmpRowsEncoder, WritesTheBytesOfTheWholePicturesEncoder)
{
    const struct {
        const char* Name;
        int Width;
        int Height;
        bool HasAlpha;
        bool Transparent; // some pixel is transparent
        bool WithAlpha;
    } Cases[] = {
        { "opaque, odd width, many bands", 1001, 90, false, false, false },
        { "one row", 5, 1, false, false, false },
        { "one column", 1, 7, false, false, false },
        { "transparent, kept", 301, 270, true, true, true },
        { "transparent, not asked for", 33, 9, true, true, false },
        { "alpha, all opaque", 333, 200, true, false, true },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::mt19937 Random(7);
        std::vector<std::uint32_t> Pixels(std::size_t(Case.Width) * Case.Height);
        for (std::uint32_t& Pixel : Pixels)
            Pixel = (Random() & 0xFFFFFF) | (Case.HasAlpha ? 0xFF000000 : 0);
        // The last row differs from every other, and holds the one transparent pixel.
        std::fill_n(Pixels.end() - Case.Width, Case.Width, Case.HasAlpha ? 0xFF123456 : 0x123456);
        if (Case.Transparent)
            Pixels.back() = 0x10ABCDEF;
        const std::vector<std::uint8_t> Whole = Case.WithAlpha && Case.Transparent
            ? platform::EncodeBmp32Alpha(static_cast<std::int16_t>(Case.Width),
                static_cast<std::int16_t>(Case.Height), Pixels)
            : platform::EncodeBmp24(static_cast<std::int16_t>(Case.Width),
                static_cast<std::int16_t>(Case.Height), Pixels);
        TTestRows Random2(Case.Width, Case.Height, Pixels, Case.HasAlpha, false);
        TBytesSink FromRandom;
        platform::EncodeBmp(Random2, Case.WithAlpha, FromRandom);
        EXPECT_EQ(FromRandom.Written, Whole);
        for (const bool Seekable : { false, true }) {
            TTestRows Once(Case.Width, Case.Height, Pixels, Case.HasAlpha, true);
            TBytesSink FromOnce(Seekable);
            platform::EncodeBmp(Once, Case.WithAlpha, FromOnce);
            EXPECT_EQ(FromOnce.Written, Whole) << (Seekable ? "at offsets" : "in order");
        }
    }
}

}
