/*
 * Holds the picture size limit together in its three forms: the predicate, the check that throws,
 * and the error's text must agree on at most 32767 pixels a side and 64 Mi pixels in all.
 */
#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/Image.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each limit from both sides: the largest sides, the largest pictures of 64 Mi pixels, and one
// pixel more.
TEST(PictureSize, FitsUpToTheLimitAndNoFurther)
{
    // 32767 x 2048 is 67,106,816 pixels and fits below 67,108,864; one row more makes 67,139,583
    // and does not, although both sides are within their own limit.
    const struct {
        std::int64_t Width;
        std::int64_t Height;
        bool Fits;
    } Cases[] = {
        { 0, 0, true },
        { 32767, 1, true },
        { 1, 32767, true },
        { 32768, 1, false },
        { 1, 32768, false },
        { 8192, 8192, true },
        { 8192, 8193, false },
        { 8193, 8192, false },
        { 32767, 2048, true },
        { 32767, 2049, false },
        { 32767, 32767, false },
        { -1, 1, false },
        { 1, -1, false },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
        EXPECT_EQ(formats::FitsPicture(Case.Width, Case.Height), Case.Fits);
        if (Case.Fits) {
            EXPECT_NO_THROW(formats::CheckPictureSize(Case.Width, Case.Height));
        } else {
            EXPECT_THROW(
                formats::CheckPictureSize(Case.Width, Case.Height), platform::EPictureTooLarge);
            // The window's rules name the error they keep.
            EXPECT_THROW(
                formats::CheckPictureSize<platform::EOutOfResources>(Case.Width, Case.Height),
                platform::EOutOfResources);
        }
    }
}

// The message states the limit the check applies.
TEST(PictureSize, MessageStatesTheLimit)
{
    // The numbers searched for come from the constants, so changing a limit without its text fails
    // here. The text must hold them as plain digits, without separators.
    const std::string Message(platform::messages::kPictureTooLarge);
    EXPECT_NE(
        Message.find(std::to_string(formats::kMaxSide) + " pixels a side"), std::string::npos);
    EXPECT_NE(Message.find(std::to_string(formats::kMaxPixels) + " pixels"), std::string::npos);
    EXPECT_EQ(platform::EPictureTooLarge().what(), Message);
}

}
