// The motion step: where the bar starts, how far it moves per frame, the
// frame-rate reduction and the wrap-around at the right edge.
#include "scene/demo_state.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

namespace {

class Motion : public testing::Test {
protected:
    void SetUp() override
    {
        demo = INITIAL_DEMO_STATE;
        demo.screenWidth = 1680;
    }
};

TEST_F(Motion, StartsOffScreenAndStepsThreePixelsAFrame)
{
    setupScene();  // no GL context: only the bar placement matters here
    EXPECT_EQ(demo.barPosition, (float)(-1.0 - 5.0 / 1680));
    double expected = -1.0 - 5.0 / 1680;
    for (int frame = 1; frame <= 100; frame++) {
        advanceBar();
        expected += 3 * 2.0 / 1680;  // a pixel is 2/1680 across the screen's -1..1
        ASSERT_NEAR(demo.barPosition, expected, 1e-5) << "frame " << frame;
        ASSERT_EQ(demo.frameCounter, 0);
    }
}

TEST_F(Motion, FactorThreeStandsTwiceThenJumpsThreeSteps)
{
    demo.frameFactor = 3;
    demo.barPosition = -0.5f;
    for (int jump = 1; jump <= 4; jump++) {
        float before = demo.barPosition;
        advanceBar();
        EXPECT_EQ(demo.barPosition, before);
        EXPECT_EQ(demo.frameCounter, 1);
        advanceBar();
        EXPECT_EQ(demo.barPosition, before);
        EXPECT_EQ(demo.frameCounter, 2);
        advanceBar();
        EXPECT_EQ(demo.barPosition, (float)(before + 3 * 6.0 / 1680)) << "jump " << jump;
        EXPECT_EQ(demo.frameCounter, 0);
    }
}

TEST_F(Motion, ZeroDisplacementStandsAndNeverWraps)
{
    demo.displacement = 0.0f;
    demo.barPosition = 0.25f;
    for (int frame = 0; frame < 10000; frame++)
        advanceBar();
    EXPECT_EQ(demo.barPosition, 0.25f);
}

TEST_F(Motion, WrapsOnlyOncePastTheLimit)
{
    // 1 + 5/1024 is exact in a float, so the bar can sit exactly on the limit.
    demo.screenWidth = 1024;
    const float limit = 1.0f + 5.0f / 1024;
    const float step = 6.0f / 1024;
    demo.barPosition = limit - step;

    advanceBar();
    EXPECT_EQ(demo.barPosition, limit) << "exactly at the limit stays";
    advanceBar();
    EXPECT_EQ(demo.barPosition, -1.0f - 5.0f / 1024 - step) << "one step before the start";
    advanceBar();
    EXPECT_EQ(demo.barPosition, -1.0f - 5.0f / 1024) << "back at the start, still off-screen";
}

TEST_F(Motion, ReentryIsOneSingleFrameStepWhateverTheFactor)
{
    demo.screenWidth = 1024;
    demo.frameFactor = 4;
    demo.barPosition = 1.0f;
    for (int frame = 0; frame < 4; frame++)
        advanceBar();
    EXPECT_EQ(demo.barPosition, -1.0f - 5.0f / 1024 - 6.0f / 1024);
}

}  // namespace
