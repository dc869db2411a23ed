// The harness's bounded wait, which every test of a real program waits with.
#include "harness/x_server.h"

#include <gtest/gtest.h>

namespace {

// A check that takes a tenth of a second (a screen cast under load takes
// longer) uses up the wait: the time it takes counts, not only the pauses
// between checks, or a 15 s wait on such a check would last minutes.
TEST(Wait, TheChecksOwnTimeCountsAgainstTheBound)
{
    int checks = 0;
    EXPECT_FALSE(waitUntil([&] { return ++checks, sleepMs(100), false; }, 300));
    EXPECT_LE(checks, 4) << "a 300 ms wait made " << checks << " checks of 100 ms each";
}

// A check slower than the whole bound still gets three tries.
TEST(Wait, ASlowCheckHasThreeTries)
{
    int checks = 0;
    EXPECT_FALSE(waitUntil([&] { return ++checks, sleepMs(200), false; }, 100));
    EXPECT_EQ(checks, 3);
    checks = 0;
    EXPECT_TRUE(waitUntil([&] { return sleepMs(200), ++checks == 3; }, 100));
}

TEST(Wait, HoldsAsSoonAsTheConditionDoes)
{
    int checks = 0;
    EXPECT_TRUE(waitUntil([&] { return ++checks == 3; }, 60000));
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(waitUntil([] { return true; }, 0)) << "a condition that holds already needs no time";
}

}  // namespace
