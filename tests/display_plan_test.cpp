// The display layer's decisions, in-process: the display GLUT opens, the mode
// README.txt asks for and the one a monitor gets (the same rule on X11 and
// Windows), the layout for the run on the tests' layouts of monitors, what
// is put back with and without other programs' changes, and what the viewer
// is told.
#include "display/display_plan.h"
#include "support/plan_layout.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

namespace {

// The cases fix what stands for a missing part: a size that is not given reads as -1 by -1 and a
// rate that is not given as 0, so "@0" and no rate at all come out the same. The number after the
// colon is accepted but not kept, and the rate is found on either side of it: "800x600@75" and
// "800x600:32@60" both yield their rate.
TEST(WantedMode, IsReadAsGlutReadsTheGameModeString)
{
    const struct {
        const char *modeString;
        WantedMode wanted;
    } cases[] = {
        {"800x600:32", {800, 600, 0}},
        {"1920x1080@144:32", {1920, 1080, 144}},
        {"800x600@75", {800, 600, 75}},
        {"800x600:32@60", {800, 600, 60}},
        {"640x480", {640, 480, 0}},
        {"800x600@0:32", {800, 600, 0}},
        {"@60", {-1, -1, 60}},
    };
    for (const auto &c : cases) {
        // The string goes along with each expectation below, since the table has no names and a
        // bare number would not tell which string was misread.
        WantedMode wanted = wantedModeOf(c.modeString);
        EXPECT_EQ(wanted.width, c.wanted.width) << c.modeString;
        EXPECT_EQ(wanted.height, c.wanted.height) << c.modeString;
        EXPECT_EQ(wanted.rate, c.wanted.rate) << c.modeString;
    }
}

// The arguments win over the environment, and the last -display wins over earlier ones. Words are
// taken in pairs where an option has a value: after -geometry the word "-display" is that value,
// so ":3" belongs to no option and the environment's ":7" stays. In the same way "-display
// -display :3" opens a display named "-display".
TEST(DisplayName, IsTheOneGlutOpensTheLastDisplayArgumentWhole)
{
    // A name of 301 characters, to show that it comes back whole and is not cut to the size of
    // some fixed buffer.
    const std::string longName = ":" + std::string(300, '1');
    const struct {
        std::vector<std::string> arguments;
        const char *environment;
        std::string opened;  // "(none)" for a null name
    } cases[] = {
        {{}, ":7", ":7"},
        {{}, nullptr, "(none)"},
        {{"-display", ":2"}, ":7", ":2"},
        {{"-display", ":1", "-display", ":2"}, ":7", ":2"},
        {{"-display", longName}, ":7", longName},
        {{"-geometry", "-display", ":3"}, ":7", ":7"},  // -display is the geometry there
        {{"-display", "-display", ":3"}, ":7", "-display"},
        {{"-sync", "-display", ":4", "-iconic"}, nullptr, ":4"},
        {{"-display"}, ":7", ":7"},  // GLUT itself ends with its own message
    };
    for (const auto &c : cases) {
        // The program's own name takes the first place, as in main, so the case's words start at
        // index 1.
        std::vector<char *> argv = {(char *)"ghostrail"};
        std::vector<std::string> words = c.arguments;
        // The loop variable must be a reference: argv gets pointers into the strings of words,
        // which would dangle if they pointed into a copy made for one turn of the loop. For the
        // same reason words must not be changed or go away before the call below is done with
        // them.
        for (std::string &word : words)
            argv.push_back(&word[0]);
        // argv carries no closing null pointer as main's does, so the count is the only thing that
        // marks its end. The case "-display" as the last word depends on that count being
        // respected.
        const char *opened = displayGlutOpens((int)argv.size(), argv.data(), c.environment);
        // A null name must be replaced before it reaches std::string, which may not be built from
        // a null pointer.
        std::string shown = opened ? opened : "(none)";
        EXPECT_EQ(shown, c.opened) << testing::PrintToString(c.arguments);
    }
}

// In wait the first number is the time since the first request and the second the time since the
// latest one: {510, 10} is a window asked for long ago and asked for again just now. The two flags
// say whether a window manager runs and whether it is a compositor.
struct MapStepCase {
    const char *name;
    MapWait wait;
    MapStep step;
};

// Two clocks decide. The time since the latest request brings another request (260 is enough, 40
// is not), and the total time brings the end of waiting. A compositor gets a later end: at 2000 a
// plain window manager has had its chance and the window is mapped without it, while a compositor
// is still waited for and at 10000 is given up on. With no window manager running there is nobody
// to wait for, so 50 is already enough.
TEST(MapWait, AsksAgainThenMapsItselfOrGivesUpOnACompositor)
{
    const MapStepCase cases[] = {
        {"a window manager, just asked", {40, 40, true, false}, MAP_WAIT},
        {"a window manager that has not answered for a while", {260, 260, true, false}, MAP_ASK_AGAIN},
        {"asked again a moment ago", {510, 10, true, false}, MAP_WAIT},
        {"a window manager, past the deadline", {2000, 100, true, false}, MAP_IT_YOURSELF},
        {"no window manager runs any more", {50, 50, false, false}, MAP_IT_YOURSELF},
        {"a compositor past the window manager's deadline", {2000, 100, true, true}, MAP_WAIT},
        {"a compositor that has not answered for a while", {3000, 300, true, true}, MAP_ASK_AGAIN},
        {"a compositor, past its deadline", {10000, 100, true, true}, MAP_GIVE_UP},
    };
    for (const MapStepCase &c : cases)
        EXPECT_EQ(nextMapStep(c.wait), c.step) << c.name;
}

// The size must match exactly or the index is -1. Within that size the order is: the nearest rate
// to the one asked for, then the rate the monitor runs at now, then the preferred mode, then the
// fastest. The index is the place in the list as given, so rearranging either list below changes
// the expected numbers.
TEST(ModeChoice, OneRuleForX11AndWindows)
{
    // As RandR lists a monitor's modes (its preferred first) and as Windows
    // does (whole rates, no preference, slowest first).
    const std::vector<OfferedMode> randr = {
        {1920, 1080, 60.00, true}, {1920, 1080, 143.98, false}, {1920, 1080, 59.94, false},
        {1920, 1080, 50.00, false}, {800, 600, 75.00, false},   {800, 600, 60.32, false},
    };
    // No entry is preferred here, so that step is skipped and the fastest is the last resort. With
    // 85 asked for and 59 running, 60 does not pass for the current rate, and the choice falls to
    // 75 at index 3.
    const std::vector<OfferedMode> windows = {
        {800, 600, 56, false}, {800, 600, 60, false}, {800, 600, 72, false}, {800, 600, 75, false},
        {1024, 768, 60, false},
    };
    const struct {
        const char *name;
        const std::vector<OfferedMode> *modes;
        WantedMode wanted;
        // The rate the monitor runs at when the mode is chosen. It matters only when no rate was
        // asked for or the one asked for is not offered.
        double current;
        int index;
        // True only when a rate was asked for and a mode near enough to it was found. A case
        // without a wanted rate expects false even though a mode is chosen, so false alone does
        // not mean failure; the index tells that.
        bool rateFound;
    } cases[] = {
        {"the rate asked for", &randr, {1920, 1080, 144}, 60.0, 1, true},
        {"59.94 counts as 60, the nearest of the two", &randr, {1920, 1080, 60}, 50.0, 0, true},
        {"59 takes 59.94", &randr, {1920, 1080, 59}, 60.0, 2, true},
        {"no rate: the one it runs at now", &randr, {1920, 1080, 0}, 50.0, 3, false},
        {"no rate, a rate it does not run: the preferred", &randr, {1920, 1080, 0}, 75.0, 0, false},
        {"a rate it lacks: the one it runs at now", &randr, {1920, 1080, 85}, 50.0, 3, false},
        {"a rate it lacks, nor the current: the preferred", &randr, {1920, 1080, 85}, 75.0, 0, false},
        {"no preferred: the fastest", &randr, {800, 600, 0}, 50.0, 4, false},
        {"a size it lacks", &randr, {1000, 700, 0}, 60.0, -1, false},
        {"Windows: the rate asked for", &windows, {800, 600, 72}, 60.0, 2, true},
        {"Windows: no rate, the one it runs at now", &windows, {800, 600, 0}, 60.0, 1, false},
        {"Windows: a rate it lacks, the current elsewhere: the fastest", &windows, {800, 600, 85}, 59.0, 3,
         false},
        {"Windows: a size it lacks", &windows, {640, 480, 60}, 60.0, -1, false},
    };
    for (const auto &c : cases) {
        // The nearest rate wins, not the first one close enough: for 59 the list offers 60.00
        // first, which is 1.00 away, but 59.94 is only 0.94 away and index 2 is taken. For 60 the
        // 60.00 entry is exact and beats 59.94.
        ModeChoice choice = chooseMode(c.modes->data(), (int)c.modes->size(), c.wanted, c.current);
        EXPECT_EQ(choice.index, c.index) << c.name;
        EXPECT_EQ(choice.rateFound, c.rateFound) << c.name;
    }
}

// The part of the screen a monitor covers, in pixels. Width and height are those after rotation,
// so a monitor turned on its side has them the other way round from its mode.
struct Place {
    std::string output;
    int x, y, width, height;
};

// The CRTC of the layout's monitor in a planned layout.
const CrtcLayout &crtcIn(const ScreenLayout &plan, const Layout &layout, const std::string &output)
{
    // Static so that the reference returned stays valid after the call. An output the plan lacks
    // then gives zeros, and the expectations fail with numbers instead of following a null
    // pointer.
    static CrtcLayout none = {};
    const CrtcLayout *crtc = findCrtc(plan, crtcOf(layout, output));
    return crtc ? *crtc : none;
}

// The primary keeps its corner and neighbours move only as far as it outgrows the area it covered.
// With 1280x1024 in place of 1024x768 the monitor on the right goes from 1024 to 1280. With
// 800x600 it stays at 1024 and a gap is left, so the screen keeps its 1024 + 1920 = 2944 pixels.
// The screen may grow for the run but does not shrink.
TEST(RunLayout, ThePrimaryAtTheModeItsNeighboursOutOfItsWay)
{
    // Laid out below the primary, for the growth downwards.
    const Layout above = {"a laptop with a monitor below it",
                          {{"DUMMY0", "1024x768", 0, 0, true, {}}, {"DUMMY1", "1280x1024", 0, 768, false, {}}}};
    // The primary at 1024,0 grows by 256 both ways. The monitor on the right moves in x only (2048
    // to 2304), the one below in y only (768 to 1024), the diagonal one in both, and the one on
    // the left not at all. The screen ends at 2304 + 800 = 3104 by 1024 + 600 = 1624.
    const Layout around = {"monitors right, below and diagonally below the primary, and one left of it",
                           {{"DUMMY0", "1024x768", 0, 0, false, {}},
                            {"DUMMY1", "1024x768", 1024, 0, true, {}},
                            {"DUMMY2", "800x600", 2048, 0, false, {}},
                            {"DUMMY3", "800x600", 1024, 768, false, {}},
                            {"DUMMY4", "800x600", 2048, 768, false, {}}}};
    const Layout panned = {"a primary panning over 2048x1536",
                           {{"DUMMY0", "1024x768", 0, 0, true, {}, "normal", 1.0, "2048x1536"}}};
    const struct {
        const Layout *layout;
        const char *mode;
        std::vector<Place> places;  // every lit monitor during the run
        // The size of the whole screen during the run, which can exceed what the lit monitors
        // reach, as in the first case: a monitor at 800x600 on a screen still 1024x768.
        int screenWidth, screenHeight;
    } cases[] = {
        {&ONE_MONITOR, "800x600", {{"DUMMY0", 0, 0, 800, 600}}, 1024, 768},
        {&LAPTOP_AND_MONITOR,
         "1280x1024",
         {{"DUMMY0", 0, 0, 1280, 1024}, {"DUMMY1", 1280, 0, 1920, 1080}},
         3200,
         1080},
        {&LAPTOP_AND_MONITOR, "800x600", {{"DUMMY0", 0, 0, 800, 600}, {"DUMMY1", 1024, 0, 1920, 1080}}, 2944, 1080},
        {&THREE_MONITORS,
         "2048x1536",
         {{"DUMMY0", 0, 0, 1024, 768}, {"DUMMY1", 1024, 0, 2048, 1536}, {"DUMMY2", 3072, 0, 1920, 1080}},
         4992,
         1536},
        {&above, "1280x1024", {{"DUMMY0", 0, 0, 1280, 1024}, {"DUMMY1", 0, 1024, 1280, 1024}}, 1280, 2048},
        {&around,
         "1280x1024",
         {{"DUMMY0", 0, 0, 1024, 768},
          {"DUMMY1", 1024, 0, 1280, 1024},
          {"DUMMY2", 2304, 0, 800, 600},
          {"DUMMY3", 1024, 1024, 800, 600},
          {"DUMMY4", 2304, 1024, 800, 600}},
         3104,
         1624},
        {&SCALED_LAPTOP_AND_MONITOR,
         "800x600",
         {{"DUMMY0", 0, 0, 800, 600}, {"DUMMY1", 2048, 0, 1920, 1080}},
         3968,
         1536},
        {&SCALED_LAPTOP_AND_MONITOR,
         "2048x1536",  // as large as it covers scaled: nobody moves
         {{"DUMMY0", 0, 0, 2048, 1536}, {"DUMMY1", 2048, 0, 1920, 1080}},
         3968,
         1536},
        {&TURNED_LAPTOP_AND_MONITOR,
         "1280x1024",  // shown as 1024x1280
         {{"DUMMY0", 0, 0, 1024, 1280}, {"DUMMY1", 1024, 0, 1920, 1080}},
         2944,
         1280},
        {&panned, "800x600", {{"DUMMY0", 0, 0, 800, 600}}, 1024, 768},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout->name) + ", " + c.mode);
        ScreenLayout before = planLayoutOf(*c.layout);
        // The first CRTC stands in for the primary where a layout marks no monitor as such; the
        // loop below replaces it when one is marked.
        unsigned long primary = before.crtcs[0].crtc;
        for (size_t i = 0; i < c.layout->monitors.size(); i++) {
            if (c.layout->monitors[i].primary)
                primary = crtcOf(*c.layout, c.layout->monitors[i].output);
        }
        ScreenLayout run;
        // An assertion and not an expectation, since run holds no plan worth reading after a
        // failure and the pointer found for the primary further down is used without a null check.
        ASSERT_TRUE(planRunLayout(before, primary, modeLineFor(c.mode, 0x300), &run));
        for (const Place &place : c.places) {
            const CrtcLayout &crtc = crtcIn(run, *c.layout, place.output);
            EXPECT_EQ(crtc.x, place.x) << place.output << " in " << describe(run);
            EXPECT_EQ(crtc.y, place.y) << place.output << " in " << describe(run);
            EXPECT_EQ(crtc.width, place.width) << place.output << " in " << describe(run);
            EXPECT_EQ(crtc.height, place.height) << place.output << " in " << describe(run);
        }
        // Scale and panning must go for the run, because with either of them the picture would not
        // be shown pixel for pixel. The rotation is the one setting of the primary that has to
        // survive, and so it is compared with the one before.
        const CrtcLayout *switched = findCrtc(run, primary);
        EXPECT_STREQ(switched->mode.name, c.mode);
        EXPECT_TRUE(isIdentity(switched->transform)) << "the scale stays on the primary";
        EXPECT_EQ(switched->panning.width, 0) << "the panning stays on the primary";
        EXPECT_EQ(switched->rotation, findCrtc(before, primary)->rotation);
        EXPECT_EQ(run.width, c.screenWidth) << describe(run);
        EXPECT_EQ(run.height, c.screenHeight) << describe(run);
        // The same dots per inch as before.
        EXPECT_NEAR((double)run.mmWidth / run.width, (double)before.mmWidth / before.width, 0.001);
        EXPECT_NEAR((double)run.mmHeight / run.height, (double)before.mmHeight / before.height, 0.001);
        EXPECT_EQ(newOverlaps(before, run), "");
        // The switch changes a CRTC, not which output is the primary one. If the plan touched it,
        // the restore could not tell another program's change of it from its own.
        EXPECT_EQ(run.primary, before.primary);
    }
    ScreenLayout before = planLayoutOf(ONE_MONITOR), run;
    EXPECT_FALSE(planRunLayout(before, 99, modeLineFor("800x600", 0x300), &run)) << "a CRTC the layout lacks";
}

// What another program does to the layout while the demo runs.
struct OtherChange {
    const char *name;
    // Edits the layout in place, starting from the one the demo set. It is given the tests' layout
    // too, because a CRTC is looked up by output name through it.
    std::function<void(ScreenLayout &now, const Layout &layout)> change;
    // What must hold of the layout put back, against the one before and the
    // one during the run as the other program left it.
    std::function<void(const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &now,
                       const Layout &layout)>
        check;
};

CrtcLayout &crtcNamed(ScreenLayout &plan, const Layout &layout, const std::string &output)
{
    return const_cast<CrtcLayout &>(crtcIn(plan, layout, output));
}

// Another program's switch of one monitor to another of the tests' modes.
std::function<void(ScreenLayout &now, const Layout &layout)> switchTo(const std::string &output,
                                                                     const std::string &mode)
{
    // Captured by value, since the function returned is called long after the arguments, often
    // temporaries, are gone.
    return [=](ScreenLayout &now, const Layout &layout) {
        CrtcLayout &crtc = crtcNamed(now, layout, output);
        crtc.mode = modeLineFor(mode, 0x400);
        // The area covered is taken straight from the mode, with no swap for rotation and no
        // scale, so this suits only monitors that are neither turned nor scaled.
        crtc.width = (int)crtc.mode.width;
        crtc.height = (int)crtc.mode.height;
    };
}

// planRestore compares three layouts: before the run, as the demo set it, and as it is now. What
// still has the demo's value goes back to the one before; what has another value belongs to
// somebody else and stays. The cases change one thing at a time and check that the rest still goes
// back.
TEST(WhatIsPutBack, OnlyWhatTheDemoChangedAndStillHoldsItsValues)
{
    const Layout &layout = THREE_MONITORS;
    const OtherChange changes[] = {
        {"nobody else changed anything", [](ScreenLayout &, const Layout &) {},
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &) {
             EXPECT_TRUE(sameScreenLayout(back, before)) << describe(back) << "\nbefore: " << describe(before);
         }},
        {"DUMMY2 turned off",
         [](ScreenLayout &now, const Layout &l) {
             // Turning off means an empty mode, whose id is 0, and no outputs. The position and
             // the size are left as they were, so a planner that went by the width instead of the
             // mode would still count this monitor.
             CrtcLayout &crtc = crtcNamed(now, l, "DUMMY2");
             crtc.mode = ModeLine();
             crtc.outputCount = 0;
         },
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &l) {
             EXPECT_EQ(crtcIn(back, l, "DUMMY2").mode.id, 0u) << "DUMMY2 came back on";
             EXPECT_TRUE(sameCrtc(crtcIn(back, l, "DUMMY1"), crtcIn(before, l, "DUMMY1")));
             // As xrandr would size it without DUMMY2, the rightmost and the tallest.
             const CrtcLayout &right = crtcIn(before, l, "DUMMY1");
             // The old screen size is not simply put back here: it had room for DUMMY2. The size
             // follows from what is lit once DUMMY1 is back in its place.
             EXPECT_EQ(back.width, right.x + right.width);
             EXPECT_EQ(back.height, right.y + right.height);
         }},
        {"DUMMY0 set to another mode", switchTo("DUMMY0", "800x600"),
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &l) {
             // The demo never touched DUMMY0, so its new mode is not the demo's to undo, while the
             // two monitors it did change return in full.
             EXPECT_STREQ(crtcIn(back, l, "DUMMY0").mode.name, "800x600");
             EXPECT_TRUE(sameCrtc(crtcIn(back, l, "DUMMY1"), crtcIn(before, l, "DUMMY1")));
             EXPECT_TRUE(sameCrtc(crtcIn(back, l, "DUMMY2"), crtcIn(before, l, "DUMMY2")));
         }},
        {"DUMMY2, which the demo moved, moved elsewhere",
         [](ScreenLayout &now, const Layout &l) {
             crtcNamed(now, l, "DUMMY2").x = 5000;
             crtcNamed(now, l, "DUMMY2").y = 100;
         },
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &l) {
             // The demo had put DUMMY2 at 3072, and 5000 is not that value, so it is neither
             // pulled back nor shifted along with DUMMY1.
             EXPECT_EQ(crtcIn(back, l, "DUMMY2").x, 5000);
             EXPECT_EQ(crtcIn(back, l, "DUMMY2").y, 100);
             EXPECT_TRUE(sameCrtc(crtcIn(back, l, "DUMMY1"), crtcIn(before, l, "DUMMY1")));
             EXPECT_EQ(back.width, 5000 + 1920) << "the screen holds DUMMY2 where it is";
             EXPECT_EQ(back.height, 100 + 1080);
         }},
        {"the primary output changed",
         [](ScreenLayout &now, const Layout &) { now.primary = 103; },
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &l) {
             // Output ids count from 101 in the order of the layout's monitors, so 103 is the
             // third one's.
             EXPECT_EQ(back.primary, 103u);
             EXPECT_TRUE(sameCrtc(crtcIn(back, l, "DUMMY1"), crtcIn(before, l, "DUMMY1")));
         }},
        {"the primary switched once more, to another mode", switchTo("DUMMY1", "1024x768"),
         [](const ScreenLayout &back, const ScreenLayout &before, const ScreenLayout &, const Layout &l) {
             EXPECT_STREQ(crtcIn(back, l, "DUMMY1").mode.name, "1024x768");
             // One monitor being left alone does not hold up the others: DUMMY2 was moved by the
             // demo, still stands where the demo put it, and goes back.
             EXPECT_EQ(crtcIn(back, l, "DUMMY2").x, crtcIn(before, l, "DUMMY2").x) << "DUMMY2 still moved";
         }},
        {"the screen grown further",
         [](ScreenLayout &now, const Layout &) {
             // Pixels and millimetres grow together, as 100 pixels at 96 dots per inch are about
             // 26 mm. The size now differs from the demo's, so it counts as another program's and
             // is kept.
             now.width += 100;
             now.mmWidth += 26;
         },
         [](const ScreenLayout &back, const ScreenLayout &, const ScreenLayout &now, const Layout &) {
             EXPECT_EQ(back.width, now.width);
             EXPECT_EQ(back.mmWidth, now.mmWidth);
         }},
    };
    ScreenLayout before = planLayoutOf(layout);
    ScreenLayout own;
    // The neighbour on the right is pushed to 1024 + 2048 = 3072, so that the demo has changed
    // three things: the mode of DUMMY1, the place of DUMMY2 and the screen size.
    ASSERT_TRUE(planRunLayout(before, crtcOf(layout, "DUMMY1"), modeLineFor("2048x1536", 0x300), &own));
    for (const OtherChange &c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one program's change is not carried into the next
        // case.
        ScreenLayout now = own;
        c.change(now, layout);
        ScreenLayout back = planRestore(before, own, now);
        c.check(back, before, now, layout);
        // Measured against the layout as it is now and not the one before, since the other
        // program's changes are part of what has to fit together.
        EXPECT_EQ(newOverlaps(now, back), "") << describe(back);
    }
}

// Scale, rotation and panning are dropped or carried through by the run's plan, so they must come
// back from the layout before and cannot be worked out from the run's. Passing own twice means
// that nobody else changed anything.
TEST(WhatIsPutBack, TurnedScaledAndPannedMonitorsAsTheyWere)
{
    const Layout panned = {"a primary panning over 2048x1536",
                           {{"DUMMY0", "1024x768", 0, 0, true, {}, "normal", 1.0, "2048x1536"},
                            {"DUMMY1", "1920x1080_50", 1024, 0, false, {}}}};
    for (const Layout *layout : {&SCALED_LAPTOP_AND_MONITOR, &TURNED_LAPTOP_AND_MONITOR, &panned}) {
        SCOPED_TRACE(layout->name);
        ScreenLayout before = planLayoutOf(*layout), own;
        ASSERT_TRUE(planRunLayout(before, crtcOf(*layout, "DUMMY0"), modeLineFor("1280x1024", 0x300), &own));
        ScreenLayout back = planRestore(before, own, own);
        EXPECT_TRUE(sameScreenLayout(back, before)) << describe(back) << "\nbefore: " << describe(before);
        EXPECT_EQ(back.crtcs[0].width, before.crtcs[0].width) << "the part of the screen it covers";
        EXPECT_EQ(back.crtcs[0].height, before.crtcs[0].height);
    }
}

TEST(WhatIsPutBack, NothingWhereTheDemoChangedNothingOrAllIsAsBefore)
{
    // The watchdog of a demo that ended before it switched, and one that
    // wakes after somebody else put the layout back.
    ScreenLayout before = planLayoutOf(LAPTOP_AND_MONITOR), own;
    // With the demo's layout equal to the one before there is no difference to undo, whatever is
    // read now.
    EXPECT_TRUE(sameScreenLayout(planRestore(before, before, before), before));
    ASSERT_TRUE(planRunLayout(before, 1, modeLineFor("1280x1024", 0x300), &own));
    // Here the values now differ from the demo's wherever it had changed something, so they count
    // as somebody else's and are kept, and they already are the ones from before.
    EXPECT_TRUE(sameScreenLayout(planRestore(before, own, before), before));
    // Matched by name and timings: the same mode under another id is the same.
    ScreenLayout renumbered = own;
    renumbered.crtcs[0].mode.id = 0x777;
    EXPECT_TRUE(sameScreenLayout(planRestore(before, own, renumbered), before));
}

// Another program's change as xrandr makes it: the screen then takes the
// size that holds the lit CRTCs, in millimetres at the dots per inch of the
// screen's height as it was.
void sizeAsXrandrDoes(ScreenLayout &now)
{
    // The far edges of the lit monitors, measured from the corner 0,0, and not the sum of their
    // sizes: a gap between two monitors counts as part of the screen.
    int width = 0, height = 0;
    for (int i = 0; i < now.crtcCount; i++) {
        const CrtcLayout &crtc = now.crtcs[i];
        // A CRTC that is off keeps its old position and size, so only the mode tells that it must
        // not count.
        if (crtc.mode.id != 0) {
            width = std::max(width, crtc.x + crtc.width);
            height = std::max(height, crtc.y + crtc.height);
        }
    }
    // Must come before the height and its millimetres are overwritten below. The casts cut off the
    // fraction: a screen 1792 pixels and 474 mm high that goes to 1080 pixels comes to 285.67 mm
    // and is stored as 285.
    double dpi = 25.4 * now.height / now.mmHeight;
    now.mmWidth = (int)(25.4 * width / dpi);
    now.mmHeight = (int)(25.4 * height / dpi);
    now.width = width;
    now.height = height;
}

// When the size has to be worked out anew, its millimetres are cut to whole ones as xrandr does;
// when the old size comes back unchanged, so do its old millimetres. That is why 2944 pixels are
// 778 mm in the cases with a monitor turned off below, but 779 where nothing changed.
TEST(WhatIsPutBack, TheScreenSizeXrandrWouldChooseForTheLayoutAsItIsThen)
{
    // The inner function keeps only the pointer to the name, which is enough because the names
    // passed are string literals.
    auto turnOff = [](const char *output) {
        return [=](ScreenLayout &now, const Layout &l) {
            CrtcLayout &crtc = crtcNamed(now, l, output);
            crtc.mode = ModeLine();
            crtc.outputCount = 0;
        };
    };
    const struct {
        const char *name;
        const Layout *layout;
        const char *mode;
        std::function<void(ScreenLayout &now, const Layout &layout)> change;
        bool resized;  // the other program sized the screen as xrandr does
        int width, height, mmWidth, mmHeight;
    } cases[] = {
        {"the monitor turned off", &SCALED_PANEL_AND_MONITOR, "1920x1080_50", turnOff("DUMMY1"), true, 1280, 960,
         338, 254},
        {"the monitor set to 1280x1024", &SCALED_PANEL_AND_MONITOR, "1920x1080_50", switchTo("DUMMY1", "1280x1024"),
         true, 2560, 1024, 677, 271},
        {"the monitor below turned off", &L_OF_THREE, "1280x1024", turnOff("DUMMY2"), true, 2944, 1080, 778, 285},
        {"the monitor below turned off, the screen left as the demo had it", &L_OF_THREE, "1280x1024",
         turnOff("DUMMY2"), false, 2944, 1080, 778, 285},
        {"the screen set larger than needed", &L_OF_THREE, "1280x1024",
         [](ScreenLayout &now, const Layout &) { now.width = 4000; now.mmWidth = 1058; }, false, 4000, 1792, 1058,
         474},
        {"nothing changed", &L_OF_THREE, "1280x1024", [](ScreenLayout &, const Layout &) {}, false, 2944, 1536, 779,
         406},
        {"the demo never resized it: the monitor turned off stays out of the size", &LAPTOP_AND_MONITOR, "800x600",
         turnOff("DUMMY1"), false, 2944, 1080, 779, 286},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenLayout before = planLayoutOf(*c.layout), own;
        ASSERT_TRUE(planRunLayout(before, crtcOf(*c.layout, "DUMMY0"), modeLineFor(c.mode, 0x300), &own));
        ScreenLayout now = own;
        c.change(now, *c.layout);
        // After the change and not before it, since the size is taken from the monitors still lit.
        // Without this step the screen keeps the size the demo gave it, and the restore has to
        // arrive at the same result.
        if (c.resized)
            sizeAsXrandrDoes(now);
        ScreenLayout back = planRestore(before, own, now);
        EXPECT_EQ(back.width, c.width) << describe(back);
        EXPECT_EQ(back.height, c.height) << describe(back);
        EXPECT_EQ(back.mmWidth, c.mmWidth) << describe(back);
        EXPECT_EQ(back.mmHeight, c.mmHeight) << describe(back);
        // DUMMY0 is the monitor the demo switched and no case lets another program touch it, so it
        // has to return in full whatever happens around it.
        EXPECT_TRUE(sameCrtc(crtcIn(back, *c.layout, "DUMMY0"), crtcIn(before, *c.layout, "DUMMY0")));
    }
}

// restoreGaps compares the layout wanted with the one read back, and describeRestoreGaps turns the
// differences into one line. The cases start from a layout fully restored and spoil parts of it,
// so whatever the line names was spoilt on purpose and nothing else may appear.
TEST(WhatIsPutBack, WhatDidNotComeBackIsFoundAndSaidInOneLine)
{
    const Layout &layout = SCALED_PANEL_AND_MONITOR;
    ScreenLayout before = planLayoutOf(layout), own;
    ASSERT_TRUE(planRunLayout(before, crtcOf(layout, "DUMMY0"), modeLineFor("1920x1080_50", 0x300), &own));
    const struct {
        const char *name;
        std::function<void(ScreenLayout &read)> left;  // what the server left as the demo had it
        const char *line;                              // "" where all is back
    } cases[] = {
        {"all back", [](ScreenLayout &) {}, ""},
        {"everything the demo changed",
         [&](ScreenLayout &read) { read = own; },
         "ghostrail: after two tries these are not as they were before the demo: DUMMY0's mode and transform; "
         "DUMMY1's position; the screen size"},
        {"the transform only",
         [&](ScreenLayout &read) { crtcNamed(read, layout, "DUMMY0").transform = identityTransform(); },
         "ghostrail: after two tries these are not as they were before the demo: DUMMY0's transform"},
        {"the neighbour's place and the screen's millimetres",
         [&](ScreenLayout &read) {
             crtcNamed(read, layout, "DUMMY1").x = 1920;
             // One millimetre is enough to report the screen size, even with its pixels right.
             read.mmWidth += 1;
         },
         "ghostrail: after two tries these are not as they were before the demo: DUMMY1's position; the screen size"},
        {"a CRTC left on, the rotation, the panning and the primary output",
         [&](ScreenLayout &read) {
             // The last CRTC drives none of the layout's monitors, so there is no output name for
             // it and the line falls back on its number.
             CrtcLayout &spare = read.crtcs[read.crtcCount - 1];
             spare.mode = modeLineFor("800x600", 0x301);
             crtcNamed(read, layout, "DUMMY1").rotation = ROTATE_90;
             crtcNamed(read, layout, "DUMMY1").panning.width = 4000;
             read.primary = 102;
         },
         "ghostrail: after two tries these are not as they were before the demo: DUMMY1's rotation and panning; "
         "CRTC 6's mode; the primary output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenLayout read = before;
        c.left(read);
        RestoreGap gaps[MAX_RESTORE_GAPS];
        int count = restoreGaps(before, read, gaps, MAX_RESTORE_GAPS);
        std::vector<std::string> names;
        std::vector<const char *> pointers;
        for (int i = 0; i < count; i++) {
            // An id below 101 wraps round to a huge value in the unsigned type and so fails the
            // comparison below, which sends it to the CRTC's number without a check of its own.
            size_t monitor = gaps[i].output - 101;
            // As the X11 backend names them: a CRTC that drives no output by its number.
            names.push_back(monitor < layout.monitors.size() ? layout.monitors[monitor].output
                                                             : "CRTC " + std::to_string(gaps[i].crtc));
        }
        // A loop of its own, after names is complete: a push_back may move the strings to new
        // memory, and pointers taken on the way would then dangle.
        for (const std::string &name : names)
            pointers.push_back(name.c_str());
        char line[512] = "";
        // With no gaps the line keeps the empty text it starts with, which is what the first case
        // expects.
        if (count > 0)
            describeRestoreGaps(gaps, pointers.data(), count, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
}

// The factor told to the viewer is the picture's width over the wanted one: 1024 / 1000 is 1.02,
// 1024 / 800 is 1.28 and 1920 / 1000 is 1.92. The height does not enter it, so a picture with the
// right width and another height has exact widths and gets a wording of its own.
TEST(ViewerMessages, SayWhatThePictureIsAndHowMuchLargerWidthsComeOut)
{
    ViewerPicture scaled = viewerPicture("XWayland cannot switch a monitor's mode; it covers XWAYLAND0 as it is",
                                         {960, 540, 0}, 960, 540);
    // The picture has just the size asked for, 960x540, and still is not exact: the compositor
    // doubles it to 1920x1080, and that factor enters the widths.
    scaled.factor = 2.0;
    ViewerPicture landed = viewerPicture("the compositor put the window elsewhere", {800, 600, 0}, 1024, 768);
    landed.remedy = "; start it there";
    ViewerPicture panned = viewerPicture("DUMMY0 has no 1000x700 mode; it covers DUMMY0 as it is", {1000, 700, 0},
                                         1920, 1080);
    panned.monitor = "DUMMY0";
    // The part of the picture the monitor shows at a time. It adds the sentence about panning but
    // leaves the factor alone, which still comes from the full 1920.
    panned.viewWidth = 1024;
    panned.viewHeight = 768;
    // The same panning monitor with the size asked for equal to the one it has. The line then says
    // the picture is as asked, but must still mention the panning.
    ViewerPicture pannedExact = panned;
    pannedExact.why = "the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY0 as it is";
    pannedExact.wanted = {1920, 1080, 0};
    const struct {
        ViewerPicture picture;
        const char *line;
    } cases[] = {
        {viewerPicture("DUMMY1 has no 1000x700 mode; it covers DUMMY1 as it is", {1000, 700, 0}, 1024, 768),
         "ghostrail: DUMMY1 has no 1000x700 mode; it covers DUMMY1 as it is, so the picture is not exact: it is "
         "1024x768, and widths and steps come out 1.02 times as large"},
        {viewerPicture("why", {1024, 700, 0}, 1024, 768),
         "ghostrail: why, so the picture is not exact: it is 1024x768, widths and steps exact but not the mode's "
         "height"},
        {scaled,
         "ghostrail: XWayland cannot switch a monitor's mode; it covers XWAYLAND0 as it is, so the picture is not "
         "exact: it is 960x540, which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 2.00 "
         "times as large, each of its pixels 2x2 on the monitor"},
        {landed,
         "ghostrail: the compositor put the window elsewhere, so the picture is not exact: it is 1024x768, and "
         "widths and steps come out 1.28 times as large; start it there"},
        {viewerPicture("the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY1 as it is",
                       {1920, 1080, 0}, 1920, 1080),
         "ghostrail: the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY1 as it is, so the picture "
         "is 1920x1080 as README.txt asks"},
        {panned,
         "ghostrail: DUMMY0 has no 1000x700 mode; it covers DUMMY0 as it is, so the picture is not exact: it is "
         "1920x1080, and widths and steps come out 1.92 times as large; DUMMY0 pans: it shows only 1024x768 of it "
         "at a time, the part around the hidden pointer"},
        {pannedExact,
         "ghostrail: the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY0 as it is, so the picture "
         "is 1920x1080 as README.txt asks, but DUMMY0 pans: it shows only 1024x768 of it at a time, the part around "
         "the hidden pointer"},
    };
    for (const auto &c : cases) {
        char line[512];
        describeViewerPicture(c.picture, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
    char line[256];
    // The result has no "ghostrail: " in front and no full stop, because it is a piece of a longer
    // line, like the reasons that open the pictures above. For a turned monitor it does not claim
    // that the mode is missing but gives the size with its sides swapped.
    describeMissingMode("DUMMY0", {800, 600, 0}, true, true, line, sizeof line);
    EXPECT_STREQ(line, "DUMMY0 is turned on its side, so README.txt names its 800x600 mode as the viewer sees it, "
                       "600x800");
    describeMissingMode("DUMMY0", {1000, 700, 0}, true, false, line, sizeof line);
    EXPECT_STREQ(line, "DUMMY0 has no 1000x700 mode");
    const struct {
        // 0 means that the rate is not known, and then no number is printed, whether or not the
        // source gives whole hertz.
        double refresh;
        bool wholeHertz;
        const char *line;
    } rates[] = {
        {75.0, false, "ghostrail: DUMMY1 has no 800x600 at 85 Hz, so it runs at 75.00 Hz"},
        {59.94, false, "ghostrail: DUMMY1 has no 800x600 at 85 Hz, so it runs at 59.94 Hz"},
        // Windows gives whole hertz, 60 for a monitor at 59.96, and 0 or 1 for the hardware's own rate.
        {60.0, true, "ghostrail: DUMMY1 has no 800x600 at 85 Hz, so it runs at what Windows reports as 60 Hz, in "
                     "whole hertz"},
        {0.0, true, "ghostrail: DUMMY1 has no 800x600 at 85 Hz, and the rate it runs at instead is not reported"},
        {0.0, false, "ghostrail: DUMMY1 has no 800x600 at 85 Hz, and the rate it runs at instead is not reported"},
    };
    for (const auto &rate : rates) {
        // The wanted rate of 85 stays the same and only the rate in use varies, so the lines
        // differ in their second half alone.
        describeMissingRate("DUMMY1", {800, 600, 85}, rate.refresh, rate.wholeHertz, line, sizeof line);
        EXPECT_STREQ(line, rate.line);
    }
}

}  // namespace
