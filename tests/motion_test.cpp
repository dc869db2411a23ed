// The motion step's exact values, which pixels cannot tell apart: where the bar
// starts, a bar exactly on the limit, and where it comes back in. How far it
// moves per frame and per jump is what the picture test reads in pixels.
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

TEST_F(Motion, StartsOffScreenHalfABarLeftOfTheEdge)
{
    setupScene();  // no GL context: only the bar placement matters here
    EXPECT_EQ(demo.barPosition, (float)(-1.0 - 5.0 / 1680));
    EXPECT_EQ(demo.frameCounter, 0);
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
