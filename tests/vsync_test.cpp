// The swap-interval toggle's own rules on this machine's driver, which offers
// no swap control: the flag still flips on every call, and no entry point is kept.
#include "scene/demo_state.h"
#include "scene/scene.h"
#include "scene/vsync.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

namespace {

TEST(SwapInterval, FlagFlipsWithoutSwapControl)
{
    demo = INITIAL_DEMO_STATE;
    for (int expected : {1, 0, 1, 0}) {
        toggleSwapInterval();
        EXPECT_EQ(demo.swapInterval, expected);
        EXPECT_EQ(demo.swapIntervalProc, nullptr);
    }
}

TEST(SwapInterval, AnyNonZeroFlagBecomesZero)
{
    demo = INITIAL_DEMO_STATE;
    demo.swapInterval = 7;
    toggleSwapInterval();
    EXPECT_EQ(demo.swapInterval, 0);
}

TEST(SwapInterval, SetUpLeavesVerticalSyncOn)
{
    demo = INITIAL_DEMO_STATE;
    demo.screenWidth = TEST_SCREEN_WIDTH;
    setupScene();
    EXPECT_EQ(demo.swapInterval, 1);
}

}  // namespace
