// Vertical sync on this machine's driver, which offers no swap control: set-up
// still leaves the flag on and keeps no entry point, and the demo draws on
// unsynchronised. What a driver with swap control receives is the binary
// test's, through a stand-in driver.
#include "scene/demo_state.h"
#include "scene/scene.h"
#include "scene/vsync.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

namespace {

TEST(SwapInterval, SetUpLeavesTheFlagOnWithoutSwapControl)
{
    demo = INITIAL_DEMO_STATE;
    demo.screenWidth = TEST_SCREEN_WIDTH;
    setupScene();
    EXPECT_EQ(demo.swapInterval, 1);
    EXPECT_EQ(demo.swapIntervalProc, nullptr);
}

TEST(SwapInterval, AnyNonZeroFlagBecomesZero)
{
    demo = INITIAL_DEMO_STATE;
    demo.swapInterval = 7;
    toggleSwapInterval();
    EXPECT_EQ(demo.swapInterval, 0);
    EXPECT_EQ(demo.swapIntervalProc, nullptr);
}

}  // namespace
