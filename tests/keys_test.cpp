// What each key does to the demo's settings, from chosen starting states.
#include "input/keys.h"
#include "scene/demo_state.h"

#include <gtest/gtest.h>

namespace {

struct Settings {
    float displacement;
    uint32_t frameFactor;
    int32_t frameCounter;
    int32_t barHalfWidth;
    float barDistance;
    bool twoBarsOn;
    bool crosshairOn;
};

Settings current()
{
    return {demo.displacement, demo.frameFactor, demo.frameCounter, demo.barHalfWidth,
            demo.barDistance,  demo.twoBarsOn,   demo.crosshairOn};
}

void apply(const Settings &s)
{
    demo = INITIAL_DEMO_STATE;
    demo.displacement = s.displacement;
    demo.frameFactor = s.frameFactor;
    demo.frameCounter = s.frameCounter;
    demo.barHalfWidth = s.barHalfWidth;
    demo.barDistance = s.barDistance;
    demo.twoBarsOn = s.twoBarsOn;
    demo.crosshairOn = s.crosshairOn;
}

void expectSame(const Settings &actual, const Settings &expected, const std::string &what)
{
    EXPECT_EQ(actual.displacement, expected.displacement) << what;
    EXPECT_EQ(actual.frameFactor, expected.frameFactor) << what;
    EXPECT_EQ(actual.frameCounter, expected.frameCounter) << what;
    EXPECT_EQ(actual.barHalfWidth, expected.barHalfWidth) << what;
    EXPECT_EQ(actual.barDistance, expected.barDistance) << what;
    EXPECT_EQ(actual.twoBarsOn, expected.twoBarsOn) << what;
    EXPECT_EQ(actual.crosshairOn, expected.crosshairOn) << what;
}

// displacement, factor, counter, half-width, distance, two bars, crosshair
const Settings START = {3.0f, 2, 1, 5, 10.0f, false, false};

struct Case {
    unsigned char key;
    Settings before;
    Settings after;
};

const Case CASES[] = {
    {'+', START, {4.0f, 2, 1, 5, 10.0f, false, false}},
    {'-', START, {2.0f, 2, 1, 5, 10.0f, false, false}},
    {'-', {0.0f, 1, 0, 5, 10.0f, false, false}, {0.0f, 1, 0, 5, 10.0f, false, false}},
    {'-', {0.5f, 1, 0, 5, 10.0f, false, false}, {0.0f, 1, 0, 5, 10.0f, false, false}},
    // Any key clears a negative displacement before doing its own work.
    {'x', {-2.0f, 1, 0, 5, 10.0f, false, false}, {0.0f, 1, 0, 5, 10.0f, false, false}},
    {'g', START, {3.0f, 3, 0, 5, 10.0f, false, false}},
    {'f', START, {3.0f, 1, 0, 5, 10.0f, false, false}},
    {'f', {3.0f, 1, 0, 5, 10.0f, false, false}, {3.0f, 1, 0, 5, 10.0f, false, false}},
    {'f', {3.0f, 1, 7, 5, 10.0f, false, false}, {3.0f, 1, 0, 5, 10.0f, false, false}},
    {'d', START, {3.0f, 2, 1, 6, 10.0f, false, false}},
    {'s', START, {3.0f, 2, 1, 4, 10.0f, false, false}},
    {'s', {3.0f, 2, 1, 1, 10.0f, false, false}, {3.0f, 2, 1, 1, 10.0f, false, false}},
    {'t', START, {3.0f, 2, 1, 5, 10.0f, true, false}},
    {'t', {3.0f, 2, 1, 5, 10.0f, true, false}, {3.0f, 2, 1, 5, 10.0f, false, false}},
    {'u', START, {3.0f, 2, 1, 5, 11.0f, false, false}},
    {'z', START, {3.0f, 2, 1, 5, 9.0f, false, false}},
    {'z', {3.0f, 2, 1, 5, 0.0f, false, false}, {3.0f, 2, 1, 5, 0.0f, false, false}},
    {'c', START, {3.0f, 2, 1, 5, 10.0f, false, true}},
    {'c', {3.0f, 2, 1, 5, 10.0f, false, true}, {3.0f, 2, 1, 5, 10.0f, false, false}},
};

TEST(Keys, EachKeyChangesItsSetting)
{
    for (const Case &c : CASES) {
        apply(c.before);
        handleKey(c.key, 0, 0);
        expectSame(current(), c.after, std::string("key ") + (char)c.key);
    }
}

TEST(Keys, OthersAndUpperCaseChangeNothing)
{
    for (unsigned char key : std::vector<unsigned char>{'G', 'F', 'D', 'S', 'T', 'U', 'Z', 'C', '=', '_', '0', '9', ' ', '\r', '\t', '\b',
                              (unsigned char)127, (unsigned char)200, (unsigned char)255}) {
        apply(START);
        handleKey(key, 12, 34);
        expectSame(current(), START, "key code " + std::to_string(key));
    }
}

TEST(Keys, TenPressesOfZFromTenReachZeroAndStayThere)
{
    apply(START);
    for (int press = 1; press <= 10; press++) {
        handleKey('z', 0, 0);
        EXPECT_EQ(demo.barDistance, 10.0f - press);
    }
    for (int press = 0; press < 5; press++)
        handleKey('z', 0, 0);
    EXPECT_EQ(demo.barDistance, 0.0f);
}

TEST(Keys, NoUpperLimits)
{
    apply(START);
    for (int press = 0; press < 1000; press++) {
        for (unsigned char key : {'+', 'g', 'd', 'u'})
            handleKey(key, 0, 0);
    }
    EXPECT_EQ(demo.displacement, 1003.0f);
    EXPECT_EQ(demo.frameFactor, 1002u);
    EXPECT_EQ(demo.barHalfWidth, 1005);
    EXPECT_EQ(demo.barDistance, 1010.0f);
}

}  // namespace
