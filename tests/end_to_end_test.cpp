// The real binary from start to first frames: the moving bar on a display where
// game mode cannot switch, as every build of the demo must draw it.
#include "support/demo_run.h"

#include <gtest/gtest.h>

namespace {

TEST(Binary, ShowsAMovingBarWhereGameModeCannotSwitch)
{
    // Xvfb refuses every mode change, so the demo stands in a screen-sized window.
    DemoRun run = startDemo(DemoOptions().screen(800, 600).readme("800x600\n"));
    ASSERT_TRUE(waitForBar(run)) << "no bar appeared";

    std::vector<int> lefts;
    for (int sample = 0; sample < 5; sample++) {
        // Each lap ends with a frame or two where the bar is wholly off the
        // screen, between leaving on the right and entering on the left.
        std::vector<Span> bars;
        ASSERT_TRUE(waitUntil([&] { return !(bars = barsNow(run)).empty(); }, 2000))
            << "the bar left the screen and did not come back";
        ASSERT_EQ(bars.size(), 1u);
        // Cut by the left or right edge at worst; whole otherwise.
        if (bars[0].first > 0 && bars[0].last < 799) {
            EXPECT_EQ(bars[0].length(), 5);
        }
        lefts.push_back(bars[0].first);
        sleepMs(50);
    }
    bool moved = false;
    for (int left : lefts)
        moved = moved || left != lefts[0];
    EXPECT_TRUE(moved) << "the bar stood still";

    Picture picture = captureScreen(run.display);
    EXPECT_EQ(picture.width, 800);
    EXPECT_GT(redPixels(picture), 0) << "no overlay text";

    EXPECT_TRUE(run.child.wait(200).timedOut) << "the demo ended by itself";
}

}  // namespace
