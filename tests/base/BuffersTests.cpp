#include "base/Buffers.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Fills the block whole and checks its alignment: a reused block that is shorter than asked
// would be overrun here, which the sanitizer build reports.
void FillWhole(void* Block, std::size_t Bytes, std::uint8_t Value)
{
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Block) % 64, 0u);
    std::memset(Block, Value, Bytes);
}

TEST(BuffersTest, FreedLargeBlockIsReusedOnlyWhereItFits)
{
    const std::size_t InUseBefore = LargeBytesInUse();
    void* First = AllocateLarge(64 * kMiB);
    FillWhole(First, 64 * kMiB, 1);
    EXPECT_GE(LargeBytesInUse(), InUseBefore + 64 * kMiB);
    FreeLarge(First);
    EXPECT_EQ(LargeBytesInUse(), InUseBefore);
    // About the same size: the freed block again, with the bytes it held.
    void* Again = AllocateLarge(48 * kMiB);
    EXPECT_EQ(Again, First);
    EXPECT_EQ(static_cast<std::uint8_t*>(Again)[48 * kMiB - 1], 1);
    FillWhole(Again, 48 * kMiB, 2);
    FreeLarge(Again);
    // Larger than the block it was taken for, though smaller than the block itself: still the
    // block's true size counts, not the size last asked for.
    void* Larger = AllocateLarge(60 * kMiB);
    EXPECT_EQ(Larger, First);
    FillWhole(Larger, 60 * kMiB, 3);
    // More than twice as small, or larger than any kept block: a new one.
    FreeLarge(Larger);
    void* Small = AllocateLarge(8 * kMiB);
    EXPECT_NE(Small, First);
    FillWhole(Small, 8 * kMiB, 4);
    void* Huge = AllocateLarge(80 * kMiB);
    EXPECT_NE(Huge, First);
    FillWhole(Huge, 80 * kMiB, 5);
    FreeLarge(Small);
    FreeLarge(Huge);
    EXPECT_EQ(LargeBytesInUse(), InUseBefore);
}

TEST(BuffersTest, EachRequestTakesTheSmallestKeptBlockThatFits)
{
    // A picture's pixels and its file's bytes, freed after a load, then asked for again.
    void* Pixels = AllocateLarge(64 * kMiB);
    void* FileBytes = AllocateLarge(48 * kMiB);
    FreeLarge(FileBytes);
    FreeLarge(Pixels);
    void* NextFileBytes = AllocateLarge(46 * kMiB);
    void* NextPixels = AllocateLarge(62 * kMiB);
    EXPECT_EQ(NextFileBytes, FileBytes);
    EXPECT_EQ(NextPixels, Pixels);
    FillWhole(NextFileBytes, 46 * kMiB, 6);
    FillWhole(NextPixels, 62 * kMiB, 7);
    FreeLarge(NextFileBytes);
    FreeLarge(NextPixels);
}

TEST(BuffersTest, LargeVectorsKeepTheirValuesAcrossReuse)
{
    const std::size_t Count = 2 * kLargeBufferBytes / sizeof(std::uint32_t);
    for (std::uint32_t Round = 0; Round < 4; ++Round) {
        TPixels Pixels(Count, Round);
        Pixels.back() = Round + 100;
        TPixels Copy = Pixels;
        EXPECT_EQ(Copy.front(), Round);
        EXPECT_EQ(Copy.back(), Round + 100);
        EXPECT_NE(Copy.data(), Pixels.data());
    }
}

// A fresh block has no pages until it is written; one handed out again keeps those it had, and
// a block written only in part is not taken as whole.
TEST(BuffersTest, PagesAreThereOnceWrittenAndInABlockReused)
{
    // A size no other test asks for, so that the block handed out again is this one.
    const std::size_t Bytes = 8 * kMiB + 12345;
    auto* Block = static_cast<std::uint8_t*>(AllocateLarge(Bytes));
    EXPECT_FALSE(HasPages(Block, Bytes));
    Block[0] = 1;
    EXPECT_FALSE(HasPages(Block, Bytes)) << "only the first page written";
    EXPECT_TRUE(HasPages(Block, 1));
    Prefault(Block, Bytes);
    Block[Bytes - 1] = 1;
    EXPECT_TRUE(HasPages(Block, Bytes));
    FreeLarge(Block);
    void* Again = AllocateLarge(Bytes);
    EXPECT_EQ(Again, Block);
    EXPECT_TRUE(HasPages(Again, Bytes));
    FreeLarge(Again);
}

}
