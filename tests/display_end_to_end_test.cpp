// The display is the user's: on Xorg with a dummy driver whose mode switch is
// real, only the primary monitor changes to README.txt's mode, the picture
// fills exactly that monitor, every other monitor keeps its mode, position
// and rotation, and every ending the demo can meet leaves the whole layout
// (the screen's size in pixels and millimetres, every CRTC, the primary
// output, all `xrandr --verbose` says), the focus and the pointer as they were.
#include "support/display_checks.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <math.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <sstream>

namespace {

struct PictureCase {
    const Layout *layout;
    WindowManager manager;
    const char *managerName;
};

// Every case gets a desktop of its own, so a layout left wrong by one cannot reach the next. The
// order of the checks is fixed by the run: what the screen shows while the demo is up, then
// Escape, then what must be back.
TEST(PrimaryMonitor, AloneSwitchesAndThePictureFillsIt)
{
    const PictureCase cases[] = {
        {&ONE_MONITOR, WindowManager::NONE, "no window manager"},
        {&ONE_MONITOR, WindowManager::OPENBOX, "openbox"},
        {&TWO_MONITORS, WindowManager::NONE, "no window manager"},
        {&THREE_MONITORS, WindowManager::NONE, "no window manager"},
    };
    for (const PictureCase &c : cases) {
        SCOPED_TRACE(std::string(c.layout->name) + ", " + c.managerName);
        START_DESKTOP(desktop, *c.layout, c.manager);
        // The yardstick for everything below, so it has to be taken before the demo starts.
        LayoutRecord before = recordLayout(desktop.display());
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme("800x600\n").errorsTo(errors / "err"));
        CrtcState monitor = expectOnlyThePrimarySwitched(desktop.display(), before.state, 800, 600);
        expectExactPicture(desktop.display(), monitor);
        expectNothingElsewhere(desktop.display(), before.state, monitor);
        expectCrosshairInTheCentre(desktop.display(), monitor);
        EXPECT_TRUE(pointerIsBlank(desktop.display())) << "the pointer shows over the picture";
        expectEscapeEnds(demo);
        expectLayoutBack(desktop.display(), before);
        EXPECT_FALSE(pointerIsBlank(desktop.display())) << "the pointer stays blank afterwards";
        EXPECT_EQ(readFile(errors / "err"), "") << "the picture is exact: nothing to say";
    }
}

// Asks for a close in the way a window manager does, with a WM_PROTOCOLS message the client may
// answer as it likes; the two functions after it force the end. The unused pid is there because
// the signature is that of Ending::end.
void sendDeleteWindow(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(connection, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client selected.
    XSendEvent(connection, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; XCloseDisplay sends what is queued before it cuts the
    // connection.
    XCloseDisplay(connection);
}

// X lets one client destroy another's window. The demo learns of it through an X error on a later
// request that names the window, and is expected to exit with status 1.
void destroyWindow(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

// The server closes the connection of the client that created the window. No signal is sent, so
// the process itself lives on and has to notice the loss; it is expected to exit with status 1.
void killClient(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    XKillClient(connection, window);
    XCloseDisplay(connection);
}

struct Pointer {
    int x;
    int y;
};

Pointer pointerAt(const std::string &display)
{
    Display *connection = XOpenDisplay(display.c_str());
    Window root, child;
    Pointer pointer = {0, 0};
    int windowX, windowY;
    unsigned int buttons;
    XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &pointer.x, &pointer.y, &windowX,
                  &windowY, &buttons);
    XCloseDisplay(connection);
    return pointer;
}

void movePointer(const std::string &display, int x, int y)
{
    Display *connection = XOpenDisplay(display.c_str());
    // No source window and an empty source rectangle make the move unconditional; with the root as
    // destination, x and y are root coordinates.
    XWarpPointer(connection, None, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
    XSync(connection, False);
    XCloseDisplay(connection);
}

// One way for the demo to end and how its process must look afterwards. A signal other than 0
// decides the check alone and exitStatus is not looked at; the entries that end by a signal carry
// 0 there as a filler.
struct Ending {
    const char *name;
    std::function<void(const std::string &display, pid_t demo, unsigned long window)> end;
    int signal;      // the signal it ends by, or 0 when it exits
    int exitStatus;  // when it exits
};

// Ten endings on each of two layouts. The desktop is started once per layout and its state
// recorded once, so anything an ending leaves behind fails that ending and can show in the ones
// after it too.
TEST(Endings, EachGivesTheWholeLayoutTheFocusAndThePointerBack)
{
    // The signal is captured by value, because the inner lambda is called long after bySignal has
    // returned.
    auto bySignal = [](int signal) {
        return [signal](const std::string &, pid_t demo, unsigned long) { kill(demo, signal); };
    };
    // SIGTERM, SIGINT, SIGHUP and SIGQUIT can be caught, yet each is still expected as the cause
    // of death, so a demo that caught one and then exited with a status would fail here. SIGKILL
    // cannot be caught, so there only another process can put the layout back.
    const Ending endings[] = {
        {"Escape", [](const std::string &display, pid_t, unsigned long) { typeKey(display, "Escape"); }, 0, 0},
        {"SIGTERM", bySignal(SIGTERM), SIGTERM, 0},
        {"SIGINT", bySignal(SIGINT), SIGINT, 0},
        {"SIGHUP", bySignal(SIGHUP), SIGHUP, 0},
        {"SIGQUIT", bySignal(SIGQUIT), SIGQUIT, 0},
        {"closed by the window manager (WM_DELETE_WINDOW)", sendDeleteWindow, 0, 0},
        {"an X error: the window destroyed from outside (xdotool windowclose)", destroyWindow, 0, 1},
        {"the connection lost: the client killed (xkill)", killClient, 0, 1},
        {"SIGKILL, left to the watchdog", bySignal(SIGKILL), SIGKILL, 0},
        {"a crash (SIGSEGV), left to the watchdog", bySignal(SIGSEGV), SIGSEGV, 0},
    };
    for (const Layout *layout : {&ONE_MONITOR, &THREE_MONITORS}) {
        SCOPED_TRACE(layout->name);
        START_DESKTOP(desktop, *layout, WindowManager::NONE);
        const std::string &display = desktop.display();
        // Somewhere on a monitor the demo does not fill.
        movePointer(display, 5, 7);
        LayoutRecord before = recordLayout(display);
        for (const Ending &ending : endings) {
            SCOPED_TRACE(ending.name);
            // Under AddressSanitizer a segmentation fault would be reported and
            // turned into exit status 1; the demo must meet the signal itself.
            DemoRun demo = startDemo(
                DemoOptions().on(display).readme("800x600\n").environment(withSanitizerOption("handle_segv=0")));
            CrtcState monitor = expectOnlyThePrimarySwitched(display, before.state, 800, 600);
            unsigned long window = 0;
            // The window id is picked up inside the wait, as the three endings that act on a
            // window need it; 0 stands for not found yet.
            ASSERT_TRUE(waitUntil([&] { return (window = findWindowNamed(display, "Ghostrail")) != 0; }, 5000));
            // Ends the demo only once its bars are on the monitor, so that each ending meets a
            // running picture and not the start-up.
            ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no picture";

            ending.end(display, demo.child.pid(), window);
            ProcessResult result = demo.child.wait(10000);
            // Comes first, since a process still running has neither a signal nor a status to
            // compare.
            ASSERT_FALSE(result.timedOut) << "still running";
            if (ending.signal) {
                EXPECT_EQ(result.signal, ending.signal);
            } else {
                EXPECT_TRUE(result.exited);
                EXPECT_EQ(result.exitStatus, ending.exitStatus);
            }
            EXPECT_EQ(result.output, "");
            expectLayoutBack(display, before);
            // With no window manager the focus is expected to follow the pointer, which X calls
            // PointerRoot. It is polled, because after SIGKILL or the crash the watchdog may still
            // be at work when the demo's own process is already gone.
            EXPECT_TRUE(waitUntil([&] { return inputFocus(display) == PointerRoot; }, 5000))
                << "focus " << inputFocus(display);
            Pointer pointer;
            EXPECT_TRUE(waitUntil([&] { return (pointer = pointerAt(display)).x == 5 && pointer.y == 7; }, 5000))
                << "the pointer is at " << pointer.x << "," << pointer.y;
        }
    }
}

struct LargeMode {
    const char *name;
    const Layout layout;
    const char *readme;
    int width;
    int height;
};

TEST(LargeModes, AListedModeLargerThanTheScreenGrowsItForTheRun)
{
    const LargeMode cases[] = {
        {"one monitor: 2048x1536 on a 1024x768 screen",
         {"one monitor", {{"DUMMY0", "1024x768", 0, 0, true, {"2048x1536"}}}}, "2048x1536\n", 2048, 1536},
        {"two monitors: 1280x1024 on the primary at +1280+0 of a 2304x1024 screen",
         {"two", {{"DUMMY0", "1280x1024", 0, 0, false, {}}, {"DUMMY1", "1024x768", 1280, 0, true, {"1280x1024"}}}},
         "1280x1024\n", 1280, 1024},
    };
    for (const LargeMode &c : cases) {
        SCOPED_TRACE(c.name);
        START_DESKTOP(desktop, c.layout, WindowManager::NONE);
        LayoutRecord before = recordLayout(desktop.display());
        DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme(c.readme));
        CrtcState monitor = expectOnlyThePrimarySwitched(desktop.display(), before.state, c.width, c.height);
        ScreenState during = readScreenState(desktop.display());
        // The screen grows just as far as the monitor reaches: in the first case max(1024, 0 +
        // 2048) = 2048, in the second max(2304, 1280 + 1280) = 2560, while the second's height
        // stays at max(1024, 0 + 1024) = 1024.
        EXPECT_EQ(during.width, std::max(before.state.width, monitor.x + c.width));
        EXPECT_EQ(during.height, std::max(before.state.height, monitor.y + c.height));
        expectExactPicture(desktop.display(), monitor);
        expectEscapeEnds(demo);
        expectLayoutBack(desktop.display(), before);
    }
}

struct RateCase {
    const char *readme;
    const char *mode;  // the primary monitor's mode during the run
    const char *message;  // what the demo says on standard error
};

TEST(RefreshRate, RateInReadmeChoosesTheMode)
{
    // The primary monitor runs at 75 Hz and offers 800x600 at 60.32 and 75 Hz.
    const RateCase cases[] = {
        {"800x600@75\n", "800x600_75", ""},
        {"800x600@60\n", "800x600", ""},
        {"800x600\n", "800x600_75", ""},  // the rate the monitor runs at now
        {"800x600@85\n", "800x600_75", "ghostrail: DUMMY1 has no 800x600 at 85 Hz, so it runs at 75.00 Hz\n"},
    };
    // One desktop serves every case, so each needs the one before to have put 75 Hz back; the
    // third, which names no rate, expects just the rate the monitor has at that moment.
    START_DESKTOP(desktop, TWO_MONITORS, WindowManager::NONE);
    LayoutRecord before = recordLayout(desktop.display());
    // A rate need not match to the decimal: 60 takes the mode of 60.32 Hz without a word, whereas
    // 85 finds no mode to suit it and falls back to 75 with a line on standard error.
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.readme);
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme(c.readme).errorsTo(errors / "err"));
        // The size is 800x600 in every case, so only the mode's name tells the 60 Hz one from the
        // 75 Hz one.
        CrtcState monitor = expectOnlyThePrimarySwitched(desktop.display(), before.state, 800, 600, c.mode);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(desktop.display(), monitor).empty(); }, 10000));
        expectEscapeEnds(demo);
        expectLayoutBack(desktop.display(), before);
        EXPECT_EQ(readFile(errors / "err"), c.message);
    }
}

struct StandInCase {
    const char *name;
    const char *readme;
    const char *output;  // the monitor the window covers
    bool exact;
    const char *message;  // the start of what the demo says on standard error
};

// Here the demo must leave every mode alone and put its window over a monitor as it stands. The
// factor in the messages is the monitor's width over the one asked for: 1024 / 1000 = 1.024,
// printed as 1.02, and 1024 / 4096 = 0.25.
TEST(StandInWindow, CoversOneMonitorAsItIs)
{
    // The primary monitor, DUMMY1, offers neither 1280x1024 nor 1000x700, nor
    // 4096x4096 in a screen the driver's memory can hold.
    const Layout layout = {"two monitors",
                           {{"DUMMY0", "1280x1024", 0, 0, false, {}},
                            {"DUMMY1", "1024x768", 1280, 0, true, {"4096x4096"}}}};
    const StandInCase cases[] = {
        {"a mode another monitor shows already", "1280x1024\n", "DUMMY0", true, ""},
        {"a mode no monitor has", "1000x700\n", "DUMMY1", false,
         "ghostrail: DUMMY1 has no 1000x700 mode; it covers DUMMY1 as it is, so the picture is not exact: it is "
         "1024x768, and widths and steps come out 1.02 times as large\n"},
        {"a switch the server refuses", "4096x4096\n", "DUMMY1", false,
         "ghostrail: the X server refused to switch DUMMY1 to 4096x4096; it covers DUMMY1 as it is, so the picture "
         "is not exact: it is 1024x768, and widths and steps come out 0.25 times as large\n"},
    };
    START_DESKTOP(desktop, layout, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    for (const StandInCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(display).readme(c.readme).errorsTo(errors / "err"));
        // Taken from the record made before the start, as no monitor is to change. The monitor
        // covered need not be the primary: in the first case it is DUMMY0, which is not.
        CrtcState monitor = before.state.crtcOf(c.output);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
        EXPECT_TRUE(readScreenState(display) == before.state) << "the layout changed";
        // Only where the monitor has the size asked for can the picture be compared exactly; where
        // it comes out 1.02 or 0.25 times as large, it is enough that bars appear there.
        if (c.exact)
            expectExactPicture(display, monitor);
        expectNothingElsewhere(display, before.state, monitor);
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
        EXPECT_EQ(readFile(errors / "err"), c.message);
    }
}

struct ManagerCase {
    const char *name;
    WindowManager manager;
};

TEST(WindowManagers, NothingCoversThePicture)
{
    const ManagerCase cases[] = {
        {"i3 with its bar", WindowManager::I3_WITH_BAR},
        {"openbox with a dock", WindowManager::OPENBOX_WITH_DOCK},
    };
    for (const ManagerCase &c : cases) {
        SCOPED_TRACE(c.name);
        START_DESKTOP(desktop, THREE_MONITORS, c.manager);
        const std::string &display = desktop.display();
        LayoutRecord before = recordLayout(display);
        // The pointer on another monitor, where a window manager would open a new window.
        movePointer(display, 3000, 500);
        DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
        CrtcState monitor = expectOnlyThePrimarySwitched(display, before.state, 800, 600);
        expectExactPicture(display, monitor);
        // And still after a while, when bars and panels may have redrawn.
        sleepMs(1500);
        // Looks again for colours foreign to the picture, since a bar that raises itself late
        // would pass the exact comparison made soon after the switch.
        EXPECT_EQ(otherColours(onMonitor(display, monitor)), 0) << "something covers the picture";
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
    }
}

// The demo's own window, where the mode is not switched (a mode the server
// lacks), gets the keys: Escape ends it.
void expectTheNextRunEndsOnEscape(const Desktop &desktop, const char *when)
{
    SCOPED_TRACE(when);
    DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme("1000x700\n"));
    EXPECT_TRUE(waitForBar(demo)) << "the demo's own window drew nothing";
    // Waits for the focus before Escape is typed: while it is None the server drops key events,
    // and the run would seem to ignore the key.
    EXPECT_TRUE(waitUntil([&] { return inputFocus(desktop.display()) != None; }, 5000))
        << "nobody has the keyboard focus";
    expectEscapeEnds(demo);
}

// Runs one demo after another on the same server without a window manager, so that no third
// program repairs the focus. What the first run leaves is what the second one starts with.
TEST(Focus, TheNextProgramOnTheDisplayGetsTheKeys)
{
    START_DESKTOP(desktop, ONE_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    ScreenState before = readScreenState(display);

    DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
    CrtcState monitor = expectOnlyThePrimarySwitched(display, before, 800, 600);
    ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000));
    expectEscapeEnds(demo);
    EXPECT_NE(inputFocus(display), (unsigned long)None) << "the demo left the focus with nobody";
    expectTheNextRunEndsOnEscape(desktop, "after a run in the monitor's new mode");

    // As another program may leave it: the demo's window takes the focus itself.
    setInputFocus(display, None);
    expectTheNextRunEndsOnEscape(desktop, "with the focus left to nobody");
}

// Starts the demo with README.txt's mode on the desktop and waits until the
// primary monitor shows it and the picture is there; returns the primary's CRTC.
CrtcState startSwitched(DemoRun *demo, const std::string &display, const ScreenState &before, int width,
                        int height, const DemoOptions &options)
{
    *demo = startDemo(options);
    ScreenState during;
    const std::string primary = before.primary;
    bool switched = waitUntil(
        [&] {
            // Compares the size alone, which is that of the monitor as it stands: a panel turned
            // on its side in its 800x600 mode counts as 600x800, as TurnedPrimary asks.
            CrtcState now = (during = readScreenState(display)).crtcOf(primary);
            return now.width == width && now.height == height;
        },
        10000);
    // EXPECT and not ASSERT, as GoogleTest's fatal assertions return without a value and so do not
    // compile in a function with a result. After a failure the caller goes on with the CRTC as it
    // is.
    EXPECT_TRUE(switched) << primary << " did not switch to " << width << "x" << height << ": " << describe(during);
    CrtcState monitor = during.crtcOf(primary);
    EXPECT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no picture";
    return monitor;
}

void expectAt(const ScreenState &layout, const std::string &output, int x, int y, int width, int height)
{
    CrtcState crtc = layout.crtcOf(output);
    EXPECT_EQ(crtc.x, x) << output << ": " << describe(layout);
    EXPECT_EQ(crtc.y, y) << output << ": " << describe(layout);
    EXPECT_EQ(crtc.width, width) << output << ": " << describe(layout);
    EXPECT_EQ(crtc.height, height) << output << ": " << describe(layout);
}

TEST(Neighbours, AWiderModeMovesTheMonitorToItsRightOutOfTheWayAndBack)
{
    // A laptop with a monitor to its right, README.txt wider and taller than the laptop.
    START_DESKTOP(desktop, LAPTOP_AND_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    TempFolder errors = makeTempFolder();
    DemoRun demo;
    CrtcState monitor =
        startSwitched(&demo, display, before.state, 1280, 1024,
                      DemoOptions().on(display).readme("1280x1024\n").errorsTo(errors / "err"));
    ScreenState during = readScreenState(display);
    // The laptop keeps its corner and grows to 1280x1024, so its neighbour has to start at x =
    // 1280 and the screen becomes 1280 + 1920 = 3200 wide and max(1024, 1080) = 1080 high.
    expectAt(during, "DUMMY0", 0, 0, 1280, 1024);
    expectAt(during, "DUMMY1", 1280, 0, 1920, 1080);
    EXPECT_EQ(during.crtcOf("DUMMY1").mode, before.state.crtcOf("DUMMY1").mode);
    EXPECT_EQ(during.width, 3200);
    EXPECT_EQ(during.height, 1080);
    // The millimetres grow with the pixels, so that programs reading the density see no change;
    // the 1.0 allows for rounding to whole millimetres.
    EXPECT_NEAR(during.mmWidth, (double)before.state.mmWidth * during.width / before.state.width, 1.0)
        << "the dots per inch changed";
    expectExactPicture(display, monitor);
    // Measured against the layout during the run, as the neighbour is not where it was before.
    expectNothingElsewhere(display, during, monitor);
    expectEscapeEnds(demo);
    expectLayoutBack(display, before);
    EXPECT_EQ(readFile(errors / "err"), "");
}

TEST(ScaledPrimary, ShowsTheModePixelForPixelAndGetsItsScaleAndPanningBack)
{
    // The entries after the list of modes are rotation, scale and panning area. The second monitor
    // starts at 2048, right where the panning area ends, and not at 1024, where the mode does.
    const Layout panned = {"a laptop panning over 2048x1536 with a monitor to its right",
                           {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}, "normal", 1.0, "2048x1536"},
                            {"DUMMY1", "1920x1080_50", 2048, 0, false, {}}}};
    for (const Layout *layout : {&SCALED_LAPTOP_AND_MONITOR, &panned}) {
        SCOPED_TRACE(layout->name);
        START_DESKTOP(desktop, *layout, WindowManager::NONE);
        const std::string &display = desktop.display();
        LayoutRecord before = recordLayout(display);
        TempFolder errors = makeTempFolder();
        DemoRun demo;
        CrtcState monitor = startSwitched(&demo, display, before.state, 800, 600,
                                          DemoOptions().on(display).readme("800x600\n").errorsTo(errors / "err"));
        ScreenState during = readScreenState(display);
        // At 800x600 the CRTC has one screen pixel for each of the mode's, so the scale or the
        // panning has been taken off for the run.
        expectAt(during, "DUMMY0", 0, 0, 800, 600);
        // The primary shrinks, so nothing needs to move: DUMMY1 keeps its place and a gap opens
        // between the two, from 800 to 2048 in the panned layout.
        EXPECT_TRUE(during.crtcOf("DUMMY1") == before.state.crtcOf("DUMMY1")) << describe(during);
        EXPECT_EQ(during.width, before.state.width) << "the screen shrank or grew";
        expectExactPicture(display, monitor);
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
        EXPECT_EQ(readFile(errors / "err"), "");
    }
}

TEST(TurnedPrimary, ReadmeNamesTheModeAsTheViewerSeesIt)
{
    // Both parts use one desktop and one record, so the second also depends on the first having
    // given the turned panel back.
    START_DESKTOP(desktop, TURNED_LAPTOP_AND_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    {
        SCOPED_TRACE("600x800, its 800x600 mode turned");
        TempFolder errors = makeTempFolder();
        DemoRun demo;
        CrtcState monitor = startSwitched(&demo, display, before.state, 600, 800,
                                          DemoOptions().on(display).readme("600x800\n").errorsTo(errors / "err"));
        // The mode keeps its unturned name, while startSwitched has found the CRTC at 600 by 800;
        // the rotation has to be the same as before.
        EXPECT_EQ(monitor.mode, "800x600");
        EXPECT_EQ(monitor.rotation, before.state.crtcOf("DUMMY0").rotation);
        expectExactPicture(display, monitor);
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
        EXPECT_EQ(readFile(errors / "err"), "");
    }
    {
        SCOPED_TRACE("800x600, as the monitor lists it");
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n").errorsTo(errors / "err"));
        // 800x600 is the mode's own size, but on its side the panel shows that mode as 600x800, so
        // the demo covers the monitor as it is. The factor is 768 / 800 = 0.96.
        CrtcState monitor = before.state.crtcOf("DUMMY0");
        ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on DUMMY0";
        EXPECT_TRUE(readScreenState(display) == before.state) << "the layout changed";
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
        EXPECT_EQ(readFile(errors / "err"),
                  "ghostrail: DUMMY0 is turned on its side, so README.txt names its 800x600 mode as the viewer sees "
                  "it, 600x800; it covers DUMMY0 as it is, so the picture is not exact: it is 768x1024, and widths "
                  "and steps come out 0.96 times as large\n");
    }
}

TEST(Watchdog, GivesTheLayoutBackWhenTheDemosWholeProcessGroupIsKilled)
{
    // As `kill -9 %1` in a shell, or a terminal closing on its job, ends it.
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    DemoRun demo;
    startSwitched(&demo, display, before.state, 800, 600, DemoOptions().on(display).readme("800x600\n"));
    // A negative pid signals the whole process group the demo leads. The watchdog survives this
    // only if it sits in another group.
    ASSERT_EQ(kill(-demo.child.pid(), SIGKILL), 0);
    ProcessResult result = demo.child.wait(10000);
    EXPECT_EQ(result.signal, SIGKILL);
    expectLayoutBack(display, before);
}

TEST(Watchdog, OneHeldUpKeepsWhatIsChangedAfterTheDemoEnded)
{
    // Stopped while the demo ends; meanwhile the user turns the demo's monitor
    // off and makes another the primary. Where the demo gave the display back
    // itself, the watchdog has nothing to do; where it was killed, it puts back
    // only what still holds the demo's values.
    const struct {
        const char *name;
        bool kill;
    } endings[] = {{"Escape", false}, {"SIGKILL", true}};
    // Lets this process take over the watchdog once its parent, the demo, is gone; otherwise it
    // would go to init and reapOrphan could not wait for it.
    OrphansComeHere subreaper;
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
    const std::string &display = desktop.display();
    const std::vector<std::string> change = {"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--primary"};
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        // The round before ended with the user's change in force, so the layout is set up anew
        // before it is recorded.
        ASSERT_EQ(arrangeMonitors(display, THREE_MONITORS.monitors), "");
        LayoutRecord before = recordLayout(display);
        DemoRun demo;
        startSwitched(&demo, display, before.state, 800, 600, DemoOptions().on(display).readme("800x600\n"));
        // Looked up while the demo lives, as afterwards the watchdog is no longer among its
        // children.
        std::vector<pid_t> children = childrenOf(demo.child.pid());
        ASSERT_EQ(children.size(), 1u) << "no watchdog";
        pid_t watchdog = children[0];
        // From here the watchdog cannot react to anything until SIGCONT, which lets the user's
        // change below come in between the demo's end and the watchdog's turn.
        ASSERT_EQ(kill(watchdog, SIGSTOP), 0);
        if (ending.kill)
            kill(demo.child.pid(), SIGKILL);
        else
            typeKey(display, "Escape");
        demo.child.wait(10000);
        ASSERT_EQ(runXrandr(display, change), "");
        ScreenState changed = readScreenState(display);
        kill(watchdog, SIGCONT);
        // Its end means that it will change nothing more, so the state read next is final and
        // needs no polling.
        bool ended = reapOrphan(watchdog, 10000);
        EXPECT_TRUE(ended) << "the watchdog did not end";
        if (!ended)
            kill(watchdog, SIGKILL);
        ScreenState now = readScreenState(display);
        EXPECT_TRUE(now == changed) << "as the user left it: " << describe(changed) << "\nnow: " << describe(now);
    }
}

TEST(OtherPrograms, WhatTheyChangeDuringTheRunStays)
{
    // Another program sets DUMMY0 to another mode and makes it the primary, and
    // turns DUMMY2 off, while the demo runs on DUMMY1.
    const std::vector<std::string> change = {"--output", "DUMMY0",  "--mode", "800x600", "--primary",
                                             "--output", "DUMMY2", "--off"};
    const struct {
        const char *name;
        bool kill;
    } endings[] = {{"Escape", false}, {"SIGKILL, left to the watchdog", true}};
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        // A new desktop for each ending, since this test ends with the other program's changes
        // still in place.
        START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
        const std::string &display = desktop.display();
        LayoutRecord before = recordLayout(display);
        DemoRun demo;
        startSwitched(&demo, display, before.state, 800, 600, DemoOptions().on(display).readme("800x600\n"));
        ASSERT_EQ(runXrandr(display, change), "");
        ScreenState changed = readScreenState(display);
        if (ending.kill) {
            kill(demo.child.pid(), SIGKILL);
            demo.child.wait(10000);
        } else {
            expectEscapeEnds(demo);
        }
        // What the other program left, with the demo's own monitor back, and
        // the screen, which xrandr shrank, grown to hold it at the same dots per inch.
        ScreenState expected = changed;
        const CrtcState primary = before.state.crtcOf("DUMMY1");
        for (CrtcState &crtc : expected.crtcs) {
            // The demo's monitor is found by its CRTC's id and is expected to have its whole
            // earlier record back, place and mode included.
            if (crtc.id == primary.id)
                crtc = primary;
        }
        expected.width = std::max(changed.width, primary.x + primary.width);
        expected.height = std::max(changed.height, primary.y + primary.height);
        // Keeps the pixels per millimetre from before: a screen of 2000 pixels and 500 mm that
        // ends up 1600 wide must say 1600 * 500 / 2000 = 400 mm, rounded to the nearest.
        expected.mmWidth = (int)lround((double)expected.width * before.state.mmWidth / before.state.width);
        expected.mmHeight = (int)lround((double)expected.height * before.state.mmHeight / before.state.height);
        ScreenState now;
        // Polled for the sake of the second ending, where the wait returns when the demo is dead
        // and the watchdog may still be restoring.
        EXPECT_TRUE(waitUntil([&] { return (now = readScreenState(display)) == expected; }, 10000))
            << "expected: " << describe(expected) << "\nnow:      " << describe(now);
        EXPECT_EQ(now.primary, "DUMMY0");
        EXPECT_EQ(now.crtcOf("DUMMY2").mode, "") << "DUMMY2 came back on";
    }
}

// What another client changes during the run, as xrandr makes the change: the
// layout given back is the one the same change without the demo leaves,
// screen size and millimetres included, however the demo ends.
TEST(OtherPrograms, TheScreenGivenBackIsTheSizeXrandrWouldChoose)
{
    const struct {
        const char *name;
        const Layout *layout;
        const char *readme;
        int width, height;
        std::vector<std::string> change;
    } cases[] = {
        {"the monitor turned off", &SCALED_PANEL_AND_MONITOR, "1920x1080\n", 1920, 1080, {"--output", "DUMMY1", "--off"}},
        {"the monitor set to 1280x1024", &SCALED_PANEL_AND_MONITOR, "1920x1080\n", 1920, 1080,
         {"--output", "DUMMY1", "--mode", "1280x1024"}},
        {"the monitor below turned off", &L_OF_THREE, "1280x1024\n", 1280, 1024, {"--output", "DUMMY2", "--off"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout->name) + ", " + c.name);
        START_DESKTOP(desktop, *c.layout, WindowManager::NONE);
        const std::string &display = desktop.display();
        LayoutRecord before = recordLayout(display);
        // The change is first made without the demo, on the same desktop, and what comes out is
        // the expectation for both runs below.
        ASSERT_EQ(runXrandr(display, c.change), "");
        ScreenState expected = readScreenState(display);
        for (bool killed : {false, true}) {
            SCOPED_TRACE(killed ? "SIGKILL, left to the watchdog" : "Escape");
            // The layout as before, millimetres and all, for the demo's run.
            ASSERT_EQ(arrangeMonitors(display, c.layout->monitors), "");
            std::string size = std::to_string(before.state.width) + "x" + std::to_string(before.state.height);
            std::string mm = std::to_string(before.state.mmWidth) + "x" + std::to_string(before.state.mmHeight);
            // Sets pixels and millimetres outright, as arranging the monitors after the change
            // need not bring back the screen size the desktop started with.
            ASSERT_EQ(runXrandr(display, {"--fb", size, "--fbmm", mm}), "");
            // Guards the comparison: from another starting point, xrandr's result could differ for
            // reasons that are not the demo's.
            ASSERT_TRUE(readScreenState(display) == before.state) << describe(readScreenState(display));
            DemoRun demo;
            startSwitched(&demo, display, before.state, c.width, c.height, DemoOptions().on(display).readme(c.readme));
            ASSERT_EQ(runXrandr(display, c.change), "");
            if (killed) {
                kill(demo.child.pid(), SIGKILL);
                demo.child.wait(10000);
            } else {
                expectEscapeEnds(demo);
            }
            ScreenState now;
            EXPECT_TRUE(waitUntil([&] { return sameLitLayout(now = readScreenState(display), expected); }, 10000))
                << "without the demo: " << describe(expected) << "\nnow:               " << describe(now);
        }
    }
}

// Reads the refusal interposer's log.
std::string refusals(const std::string &log)
{
    std::istringstream lines(readFile(log));
    std::string line, refused;
    while (std::getline(lines, line)) {
        // Keeps just the lines that tell of a refusal, each with its line break put back, as
        // getline strips it. The result is "" when nothing was refused, which the caller tests
        // for.
        if (line.find(" refused") != std::string::npos)
            refused += line + "\n";
    }
    return refused;
}

// The X server refuses one RandR request while the display is given back, or
// every one from it on. The demo reads the layout back and tries once more;
// what is still not back it says in one line and leaves to the watchdog,
// ending with status 2 where Escape would have ended it with 0. The
// watchdog's own restore is tried twice the same way.
TEST(RefusedRestore, TheSecondTryOrTheWatchdogFinishesIt)
{
    // The demo's calls 1 to 5 switch the panel; 6 to 9 give back its
    // transform, its mode, the monitor's place and the screen size, as the
    // watchdog's own calls 1 to 4 do.
    const struct {
        const char *name;
        bool killed;
        // Names who and which call: "demo:6" is the demo's sixth call alone, "demo:6-" that one
        // and every one after it. A single refusal is made good by the second try, hence status 0
        // and no line; an open-ended one defeats both tries, hence status 2 and a line listing
        // what is left.
        const char *refuse;
        const char *refused;  // the call the interposer's log names first
        // Not looked at where killed is set, as the process then ends by SIGKILL.
        int status;
        const char *line;
    } cases[] = {
        {"the transform, once", false, "demo:6", "demo 6 XRRSetCrtcTransform refused", 0, ""},
        {"the panel's mode, once", false, "demo:7", "demo 7 XRRSetCrtcConfig refused", 0, ""},
        {"the monitor's place, once", false, "demo:8", "demo 8 XRRSetCrtcConfig refused", 0, ""},
        {"the screen size, once", false, "demo:9", "demo 9 XRRSetScreenSize refused", 0, ""},
        {"everything from the transform on", false, "demo:6-", "demo 6 XRRSetCrtcTransform refused", 2,
         "ghostrail: after two tries these are not as they were before the demo: DUMMY0's mode and transform; "
         "DUMMY1's position; the screen size\n"},
        {"everything from the monitor's place on", false, "demo:8-", "demo 8 XRRSetCrtcConfig refused", 2,
         "ghostrail: after two tries these are not as they were before the demo: DUMMY1's position; the screen "
         "size\n"},
        {"the watchdog's transform, once", true, "watchdog:1", "watchdog 1 XRRSetCrtcTransform refused", 0, ""},
        {"the watchdog's panel mode, once", true, "watchdog:2", "watchdog 2 XRRSetCrtcConfig refused", 0, ""},
        {"the watchdog's monitor place, once", true, "watchdog:3", "watchdog 3 XRRSetCrtcConfig refused", 0, ""},
        {"the watchdog's screen size, once", true, "watchdog:4", "watchdog 4 XRRSetScreenSize refused", 0, ""},
    };
    START_DESKTOP(desktop, SCALED_PANEL_AND_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.refuse + ")");
        TempFolder files = makeTempFolder();
        DemoRun demo;
        startSwitched(&demo, display, before.state, 1920, 1080,
                      DemoOptions()
                          .on(display)
                          .readme("1920x1080\n")
                          .errorsTo(files / "err")
                          .environment({preloading(RANDR_REFUSAL_INTERPOSER),
                                        std::string("GHOSTRAIL_FAKE_RANDR_REFUSE=") + c.refuse,
                                        "GHOSTRAIL_FAKE_RANDR_LOG=" + files / "log"}));
        // The switch has used up the demo's calls 1 to 5 by now. A refusal among them would mean
        // that the numbers no longer fit and the case tests something else.
        ASSERT_EQ(refusals(files / "log"), "") << "refused before the display was given back";
        if (c.killed) {
            kill(demo.child.pid(), SIGKILL);
            EXPECT_EQ(demo.child.wait(10000).signal, SIGKILL);
        } else {
            // Typed here instead of through expectEscapeEnds, as the status to expect differs from
            // case to case.
            typeKey(display, "Escape");
            ProcessResult result = demo.child.wait(10000);
            ASSERT_FALSE(result.timedOut) << "Escape did not end the demo";
            EXPECT_TRUE(result.exited);
            EXPECT_EQ(result.exitStatus, c.status);
        }
        // Holds for status 2 as well: the watchdog's calls are counted apart from the demo's, so
        // the refusals do not reach it and it finishes the work.
        expectLayoutBack(display, before);
        // Compares the first refusal alone, since an open-ended one logs more lines after it.
        // Taking the line break along keeps a longer line with the same beginning from passing.
        EXPECT_EQ(refusals(files / "log").substr(0, strlen(c.refused) + 1), std::string(c.refused) + "\n");
        EXPECT_EQ(readFile(files / "err"), c.line);
    }
}

// The window covers another monitor, or a monitor that pans, as it is: the
// demo says so whatever that monitor shows.
TEST(StandInWindow, ARefusedSwitchOrAPanningMonitorIsSaid)
{
    // The numbers follow the order in which the demo switches the panel: call 2 takes off the
    // transform, 3 sets the mode, 4 moves the neighbour. With the panel out of reach the window
    // goes to DUMMY1, which shows 1920x1080 already, so the picture still has the size asked for.
    // On the panning monitor 1920 / 1000 gives the 1.92.
    const struct {
        const char *name;
        const Layout *layout;
        const char *readme;
        const char *refuse;  // "" where the server takes every request
        const char *output;  // the monitor the window covers
        const char *message;
    } cases[] = {
        {"the panel's transform refused", &SCALED_PANEL_AND_MONITOR, "1920x1080\n", "demo:2", "DUMMY1",
         "ghostrail: the X server refused to take the scale or transform off DUMMY0; it covers DUMMY1 as it is, so "
         "the picture is 1920x1080 as README.txt asks\n"},
        {"the panel's switch refused", &SCALED_PANEL_AND_MONITOR, "1920x1080\n", "demo:3", "DUMMY1",
         "ghostrail: the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY1 as it is, so the picture "
         "is 1920x1080 as README.txt asks\n"},
        {"the monitor's move refused", &SCALED_PANEL_AND_MONITOR, "1920x1080\n", "demo:4", "DUMMY1",
         "ghostrail: the X server refused to move DUMMY1 out of the way of DUMMY0 at 1920x1080; it covers DUMMY1 as "
         "it is, so the picture is 1920x1080 as README.txt asks\n"},
        {"a mode the panning monitor lacks", &PANNED_MONITOR, "1000x700\n", "", "DUMMY0",
         "ghostrail: DUMMY0 has no 1000x700 mode; it covers DUMMY0 as it is, so the picture is not exact: it is "
         "1920x1080, and widths and steps come out 1.92 times as large; DUMMY0 pans: it shows only 1024x768 of it "
         "at a time, the part around the hidden pointer\n"},
        {"the panning monitor's switch refused", &PANNED_MONITOR, "1920x1080\n", "demo:1", "DUMMY0",
         "ghostrail: the X server refused to switch DUMMY0 to 1920x1080; it covers DUMMY0 as it is, so the picture "
         "is 1920x1080 as README.txt asks, but DUMMY0 pans: it shows only 1024x768 of it at a time, the part around "
         "the hidden pointer\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout->name) + ", " + c.name);
        START_DESKTOP(desktop, *c.layout, WindowManager::NONE);
        const std::string &display = desktop.display();
        LayoutRecord before = recordLayout(display);
        TempFolder files = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions()
                                     .on(display)
                                     .readme(c.readme)
                                     .errorsTo(files / "err")
                                     .environment({preloading(RANDR_REFUSAL_INTERPOSER),
                                                   std::string("GHOSTRAIL_FAKE_RANDR_REFUSE=") + c.refuse}));
        CrtcState monitor = before.state.crtcOf(c.output);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
        // With demo:4 the panel has already been switched when the refusal comes, so an unchanged
        // layout means that the demo undid its earlier steps.
        EXPECT_TRUE(readScreenState(display) == before.state) << "the layout changed";
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
        EXPECT_EQ(readFile(files / "err"), c.message);
    }
}

TEST(TwoDemos, TheSecondRefusesWithOneLineAndLeavesTheDisplayAlone)
{
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    DemoRun first;
    startSwitched(&first, display, before.state, 800, 600, DemoOptions().on(display).readme("800x600\n"));
    ScreenState during = readScreenState(display);

    TempFolder errors = makeTempFolder();
    DemoRun second = startDemo(DemoOptions().on(display).readme("1280x1024\n").errorsTo(errors / "err"));
    ProcessResult result = second.child.wait(10000);
    ASSERT_FALSE(result.timedOut) << "the second demo runs";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(readFile(errors / "err"), "ghostrail: another ghostrail (process " + std::to_string(first.child.pid()) +
                                            ") runs on display " + display + "; end it first\n");
    EXPECT_TRUE(readScreenState(display) == during) << "the second demo changed the layout";
    // A wait of 0 only looks: timing out means that the process still runs.
    EXPECT_TRUE(first.child.wait(0).timedOut) << "the first demo ended";
    expectEscapeEnds(first);
    expectLayoutBack(display, before);

    // Once the first has given the display back, the next one runs.
    DemoRun third;
    startSwitched(&third, display, before.state, 800, 600, DemoOptions().on(display).readme("800x600\n"));
    expectEscapeEnds(third);
    expectLayoutBack(display, before);
}

TEST(DisplayArgument, TheDemoGuardsTheDisplayGlutOpensTheLastOne)
{
    // GLUT opens the last -display; the first names a server of its own.
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
    const std::string &display = desktop.display();
    // A second server, so that the first -display names one that really exists and a demo choosing
    // it would get that far.
    XServer other = startXvfb(640, 480);
    ASSERT_FALSE(other.display.empty());
    LayoutRecord before = recordLayout(display);
    DemoRun demo;
    CrtcState monitor =
        startSwitched(&demo, display, before.state, 800, 600,
                      DemoOptions().on(display).readme("800x600\n").arguments(
                          {"-display", other.display, "-display", display}));
    expectExactPicture(display, monitor);
    // SIGKILL leaves the restoring to the watchdog, which can do it only if it works on the same
    // display that GLUT opened.
    kill(demo.child.pid(), SIGKILL);
    demo.child.wait(10000);
    expectLayoutBack(display, before);
}

TEST(ClosedStreams, NothingTheDemoWritesReachesTheWatchdog)
{
    // Mesa's messages on standard error, written before the layout is recorded.
    const struct {
        const char *name;
        // A closed descriptor's number goes to the next file opened, since POSIX hands out the
        // lowest free one. Text meant for standard error could so end up in whatever has got
        // number 2.
        const char *redirections;
    } cases[] = {{"standard error closed", "2>&-"}, {"all three closed", "<&- >&- 2>&-"}};
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun demo;
        // The shell applies the redirections and then becomes the demo: after -c and its script,
        // demoBinary() is $0, and exec keeps the process id. So the pid killed below is the demo's
        // and not a shell's.
        startSwitched(&demo, display, before.state, 800, 600,
                      DemoOptions()
                          .on(display)
                          .readme("800x600\n")
                          .binary("/bin/sh")
                          .arguments({"-c", std::string("exec \"$0\" ") + c.redirections, demoBinary()})
                          .environment({"LIBGL_DEBUG=verbose"}));
        kill(demo.child.pid(), SIGKILL);
        demo.child.wait(10000);
        expectLayoutBack(display, before);
    }
}

TEST(WindowManagers, OneKilledWithSigkillCountsAsNone)
{
    // It leaves its _NET_SUPPORTING_WM_CHECK on the root window, naming a window that has gone.
    START_DESKTOP(desktop, ONE_MONITOR, WindowManager::OPENBOX);
    const std::string &display = desktop.display();
    kill(desktop.programs[0].pid(), SIGKILL);
    desktop.programs[0].wait(5000);
    // Checks the premise: hasWindowManager still answers yes from what was left behind, although
    // nobody manages windows any more.
    ASSERT_TRUE(hasWindowManager(display)) << "the property went with the window manager";
    LayoutRecord before = recordLayout(display);
    TempFolder errors = makeTempFolder();
    DemoRun demo;
    CrtcState monitor = startSwitched(&demo, display, before.state, 800, 600,
                                      DemoOptions().on(display).readme("800x600\n").errorsTo(errors / "err"));
    expectExactPicture(display, monitor);
    expectEscapeEnds(demo);
    expectLayoutBack(display, before);
    EXPECT_EQ(readFile(errors / "err"), "");
    EXPECT_TRUE(hasWindowManager(display)) << "the demo edited the root window";
}

TEST(Focus, GoesBackToTheWindowThatHadItUnderI3)
{
    // The terminal on the monitor left of the primary: once the demo's window
    // has gone from the primary, i3 keeps the focus on its own window there,
    // with focus_follows_mouse off, after SIGKILL as after a close.
    START_DESKTOP(desktop, THREE_MONITORS, WindowManager::I3_WITH_BAR);
    const std::string &display = desktop.display();
    unsigned long window = 0;
    Child terminal = startTerminal(display, &window);
    // ASSERT, as the checks below compare with this window and 0 would make them meaningless.
    ASSERT_NE(window, 0ul) << "the terminal did not get the focus";
    for (const Ending &ending : {Ending{"SIGKILL", [](const std::string &, pid_t demo, unsigned long) {
                                            kill(demo, SIGKILL);
                                        }, SIGKILL, 0},
                                 Ending{"closed from outside (xkill)", killClient, 0, 1},
                                 Ending{"closed by the window manager", sendDeleteWindow, 0, 0},
                                 Ending{"Escape", [](const std::string &display, pid_t, unsigned long) {
                                            typeKey(display, "Escape");
                                        }, 0, 0}}) {
        SCOPED_TRACE(ending.name);
        // Read anew in every round; startSwitched uses it only to know which output is the
        // primary.
        ScreenState before = readScreenState(display);
        DemoRun demo;
        TempFolder errors = makeTempFolder();
        startSwitched(&demo, display, before, 800, 600,
                      DemoOptions().on(display).readme("800x600\n").errorsTo(errors / "err"));
        EXPECT_EQ(readFile(errors / "err"), "");
        unsigned long demoWindow = 0;
        // Here the demo's window is known by the focus having left the terminal, and that id is
        // what the ending acts on. Ending the demo sooner would show nothing, as the focus might
        // never have moved.
        ASSERT_TRUE(waitUntil([&] { return (demoWindow = inputFocus(display)) != window; }, 5000))
            << "the demo's window did not take the focus";
        ending.end(display, demo.child.pid(), demoWindow);
        // The result is not checked, as how the process ends is the business of the Endings test;
        // here the wait just puts the demo's end before the look at the focus.
        demo.child.wait(10000);
        // Polled, as the focus may come back only after the process has gone, for instance after
        // SIGKILL.
        EXPECT_TRUE(waitUntil([&] { return inputFocus(display) == window; }, 5000))
            << "the focus is on " << inputFocus(display) << ", not the terminal's " << window;
    }
}

}  // namespace
