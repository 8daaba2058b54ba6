/*
 * Runs a table of short byte heads through HasBmpSignature, which must accept just those starting
 * with capital B, then M.
 */
#include "formats/bmp/BmpSignature.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BmpSignature, IsTheFirstTwoBytes)
{
    struct TCase {
        Bytes Head;
        bool Bmp;
    };
    // Empty and one-byte heads must give false, so the length matters before the bytes are
    // compared.
    const TCase Cases[] = {
        { { 'B', 'M' }, true },
        { { 'B', 'M', 0, 0 }, true },
        { { 'B' }, false },
        { {}, false },
        { { 'M', 'B' }, false },
        { { 'b', 'm' }, false },
        { { ' ', 'B', 'M' }, false },
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(platform::HasBmpSignature(Case.Head), Case.Bmp)
            << std::string(Case.Head.begin(), Case.Head.end());
}

}
