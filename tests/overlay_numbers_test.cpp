// The numbers the overlay shows for the settings: truncated toward zero and
// held to the 32-bit range, however far the keys have taken a setting.
#include "scene/overlay.h"

#include <gtest/gtest.h>

namespace {

TEST(OverlayNumbers, AreTruncatedAndHeldToThe32BitRange)
{
    const struct {
        const char *name;
        double value;
        int32_t shown;
    } cases[] = {
        {"zero", 0.0, 0},
        {"a jump of 2.5 pixels times 3", 2.5 * 3, 7},
        {"a fraction below zero", -7.9, -7},
        {"just below the largest", 2147483646.5, 2147483646},
        {"the largest", 2147483647.0, 2147483647},
        {"47,000 presses of + and of g", 47003.0 * 47001, 2147483647},
        {"far beyond", 1e30, 2147483647},
        {"the smallest", -2147483648.0, -2147483647 - 1},
        {"just above the smallest", -2147483647.9, -2147483647},
        {"far below", -1e30, -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownNumber(c.value), c.shown) << c.name;
}

}  // namespace
