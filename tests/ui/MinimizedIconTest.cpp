/*
 * Checks MinimizedIconOrigin against a table of client sizes and one square icon size, comparing
 * the returned origin's x and y with the expected values.
 */
#include "MinimizedIcon.h"

#include <gtest/gtest.h>

namespace {

struct IconCase {
    int32_t clientWidth;
    int32_t clientHeight;
    int32_t icon;
    int32_t x;
    int32_t y;
};

class MinimizedIconOriginTest : public testing::TestWithParam<IconCase> {};

TEST_P(MinimizedIconOriginTest, CentresRoundingUpAndTruncatingTowardZero)
{
    const IconCase& c = GetParam();
    const IconOrigin origin = MinimizedIconOrigin(c.clientWidth, c.clientHeight, c.icon, c.icon);
    EXPECT_EQ(origin.x, c.x);
    EXPECT_EQ(origin.y, c.y);
}

// Every expected coordinate equals (client - icon + 1) / 2 with division truncating toward zero:
// for 100 by 50 and 32, x = 69 / 2 = 34 and y = 19 / 2 = 9; for 29 and 32, -2 / 2 = -1.
INSTANTIATE_TEST_SUITE_P(Cases, MinimizedIconOriginTest,
                         testing::Values(IconCase{32, 32, 32, 0, 0},   // exact fit
                                         IconCase{33, 33, 32, 1, 1},   // odd spare pixel goes left
                                         IconCase{0, 0, 32, -15, -15}, // -31 / 2 truncates to -15
                                         IconCase{30, 30, 32, 0, 0},   // -1 / 2 is 0, not -1
                                         IconCase{29, 29, 32, -1, -1}, //
                                         IconCase{100, 50, 32, 34, 9}, // width and height apart
                                         IconCase{160, 160, 48, 56, 56}));

} // namespace
