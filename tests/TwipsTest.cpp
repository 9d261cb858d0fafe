#include <gtest/gtest.h>

#include "Twips.h"

namespace {

TEST(TwipsTest, FifteenTwipsAPixelAt96DpiAndRoundedElsewhere) {
    EXPECT_EQ(winform::twipsToPixels(7230, 96), 482);
    EXPECT_EQ(winform::twipsToPixels(2640, 96), 176);
    EXPECT_EQ(winform::twipsToPixels(3195, 96), 213);
    EXPECT_EQ(winform::twipsToPixels(0, 96), 0);
    // At 120 DPI a pixel is 12 twips: 975 twips are 81.25 pixels, 150 twips are 12.5.
    EXPECT_EQ(winform::twipsToPixels(975, 120), 81);
    EXPECT_EQ(winform::twipsToPixels(150, 120), 13);
    EXPECT_EQ(winform::twipsToPixels(7230, 144), 723);
}

}  // namespace
