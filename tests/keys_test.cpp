// What each key does to the demo's settings: a table of {key, field, before,
// after} run against the demo's own state record, every other field unchanged.
#include "input/keys.h"
#include "scene/demo_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One field of DemoState, read and written as a double so that one table holds
// the float, signed, unsigned and flag fields alike.
struct Field {
    const char *name;
    double (*get)(const DemoState &);
    void (*set)(DemoState &, double);
};

#define FIELD(member, type) \
    {#member, [](const DemoState &s) { return (double)s.member; }, [](DemoState &s, double v) { s.member = (type)v; }}

const Field DISPLACEMENT = FIELD(displacement, float);
const Field FRAME_FACTOR = FIELD(frameFactor, uint32_t);
const Field FRAME_COUNTER = FIELD(frameCounter, int32_t);
const Field BAR_HALF_WIDTH = FIELD(barHalfWidth, int32_t);
const Field BAR_DISTANCE = FIELD(barDistance, float);
const Field TWO_BARS = FIELD(twoBarsOn, bool);
const Field CROSSHAIR = FIELD(crosshairOn, bool);
#undef FIELD

const Field *const ALL_FIELDS[] = {&DISPLACEMENT, &BAR_DISTANCE, &FRAME_FACTOR, &FRAME_COUNTER,
                                   &BAR_HALF_WIDTH, &TWO_BARS, &CROSSHAIR};

// Mid-run values, so that each key's change, and each limit, shows.
DemoState startingState()
{
    DemoState state = INITIAL_DEMO_STATE;
    state.screenWidth = 1680;
    state.barPosition = 0.25f;
    state.frameFactor = 2;
    state.frameCounter = 1;
    state.twoBarsOn = true;
    state.crosshairOn = true;
    return state;
}

struct Change {
    const Field *field;
    double before;
    double after;
};

struct Case {
    unsigned char key;
    std::vector<Change> changes;  // every field not named here keeps its starting value
};

const Case CASES[] = {
    {'+', {{&DISPLACEMENT, 3, 4}}},
    {'-', {{&DISPLACEMENT, 3, 2}}},
    {'-', {{&DISPLACEMENT, 0, 0}}},
    {'-', {{&DISPLACEMENT, 0.5, 0}}},
    // Any key clears a negative displacement before doing its own work.
    {'x', {{&DISPLACEMENT, -2, 0}}},
    {'g', {{&FRAME_FACTOR, 2, 3}, {&FRAME_COUNTER, 1, 0}}},
    {'f', {{&FRAME_FACTOR, 2, 1}, {&FRAME_COUNTER, 1, 0}}},
    // At factor 1 the factor stays, and the count still starts again.
    {'f', {{&FRAME_FACTOR, 1, 1}, {&FRAME_COUNTER, 7, 0}}},
    {'d', {{&BAR_HALF_WIDTH, 5, 6}}},
    {'s', {{&BAR_HALF_WIDTH, 5, 4}}},
    {'s', {{&BAR_HALF_WIDTH, 1, 1}}},
    {'t', {{&TWO_BARS, 0, 1}}},
    {'t', {{&TWO_BARS, 1, 0}}},
    {'u', {{&BAR_DISTANCE, 10, 11}}},
    {'z', {{&BAR_DISTANCE, 10, 9}}},
    {'z', {{&BAR_DISTANCE, 0, 0}}},
    {'c', {{&CROSSHAIR, 0, 1}}},
    {'c', {{&CROSSHAIR, 1, 0}}},
    // Upper case and other keys change nothing.
    {'G', {}}, {'F', {}}, {'D', {}}, {'S', {}}, {'T', {}}, {'U', {}}, {'Z', {}}, {'C', {}},
    {'=', {}}, {'_', {}}, {'0', {}}, {'9', {}}, {' ', {}}, {'\r', {}}, {'\t', {}}, {'\b', {}},
    {127, {}}, {200, {}}, {255, {}},
};

std::string describe(const Case &c)
{
    std::string text = "key code " + std::to_string(c.key);
    for (const Change &change : c.changes)
        text += std::string(", ") + change.field->name + " " + std::to_string(change.before);
    return text;
}

TEST(Keys, EachKeyChangesItsFieldsAndNothingElse)
{
    for (const Case &c : CASES) {
        DemoState expected = startingState();
        for (const Change &change : c.changes)
            change.field->set(expected, change.before);
        demo = expected;
        for (const Change &change : c.changes)
            change.field->set(expected, change.after);

        handleKey(c.key, 12, 34);

        for (const Field *field : ALL_FIELDS)
            EXPECT_EQ(field->get(demo), field->get(expected)) << describe(c) << ": " << field->name;
        EXPECT_EQ(demo.screenWidth, expected.screenWidth) << describe(c);
        EXPECT_EQ(demo.barPosition, expected.barPosition) << describe(c);
        EXPECT_EQ(demo.swapInterval, expected.swapInterval) << describe(c);
    }
}

// What a run of presses adds up to, which a single press cannot show.
TEST(Keys, TenPressesOfZFromTenReachZeroAndStayThere)
{
    demo = startingState();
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
    demo = startingState();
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
