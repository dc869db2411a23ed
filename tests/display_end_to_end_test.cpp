// The display is the user's: on Xorg with a dummy driver whose mode switch is
// real, only the primary monitor changes to README.txt's mode, the picture
// fills exactly that monitor, every other monitor keeps its mode, position
// and rotation, and every ending the demo can meet leaves the whole layout
// (the screen's size in pixels and millimetres, every CRTC, the primary
// output, all `xrandr --verbose` says), the focus and the pointer as they were.
#include "support/demo_run.h"
#include "support/desktop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

namespace {

#define START_DESKTOP(desktop, layout, manager)                                                        \
    std::string problem;                                                                              \
    Desktop desktop = startDesktop((layout).monitors, manager, &problem);                             \
    ASSERT_EQ(desktop.failure, "");                                                                   \
    if (desktop.display().empty())                                                                    \
        GTEST_SKIP() << problem;

// The whole layout as it was, read both through RandR and as xrandr prints it.
struct LayoutRecord {
    ScreenState state;
    std::string verbose;
};

LayoutRecord recordLayout(const std::string &display)
{
    return {readScreenState(display), xrandrVerbose(display)};
}

// Waits until the layout reads as recorded, and says what differs where it does not.
void expectLayoutBack(const std::string &display, const LayoutRecord &before)
{
    ScreenState now;
    bool back = waitUntil([&] { return (now = readScreenState(display)) == before.state; }, 10000);
    EXPECT_TRUE(back) << "before: " << describe(before.state) << "\nnow:    " << describe(now);
    if (back) {
        EXPECT_EQ(xrandrVerbose(display), before.verbose);
    }
}

// During the run: the primary monitor shows the mode at its own place, turned
// as it was, and nothing else of the layout has changed; returns its CRTC.
CrtcState expectOnlyThePrimarySwitched(const std::string &display, const ScreenState &before, int width,
                                       int height, const std::string &mode = "")
{
    ScreenState during;
    const CrtcState was = before.crtcOf(before.primary);
    EXPECT_TRUE(waitUntil(
        [&] {
            during = readScreenState(display);
            CrtcState now = during.crtcOf(before.primary);
            return now.width == width && now.height == height;
        },
        10000))
        << "the primary monitor did not switch to " << width << "x" << height << ": " << describe(during);
    EXPECT_EQ(during.primary, before.primary);
    EXPECT_NEAR(during.mmWidth, (double)before.mmWidth * during.width / before.width, 1.0) << "the dots per inch changed";
    EXPECT_NEAR(during.mmHeight, (double)before.mmHeight * during.height / before.height, 1.0)
        << "the dots per inch changed";
    EXPECT_EQ(during.crtcs.size(), before.crtcs.size()) << "a CRTC came or went: " << describe(during);
    for (size_t i = 0; i < before.crtcs.size() && i < during.crtcs.size(); i++) {
        const CrtcState &a = before.crtcs[i], &b = during.crtcs[i];
        if (a.id == was.id) {
            EXPECT_EQ(b.x, a.x);
            EXPECT_EQ(b.y, a.y);
            EXPECT_EQ(b.rotation, a.rotation);
            EXPECT_EQ(b.outputs, a.outputs);
            if (!mode.empty()) {
                EXPECT_EQ(b.mode, mode);
            }
        } else {
            EXPECT_TRUE(a == b) << "another monitor changed: " << describe(during);
        }
    }
    return during.crtcOf(before.primary);
}

// What the viewer sees on one monitor.
Picture onMonitor(const std::string &display, const CrtcState &monitor)
{
    return shownBy(captureScreen(display), monitor);
}

std::vector<Span> barsOn(const std::string &display, const CrtcState &monitor)
{
    Picture shown = onMonitor(display, monitor);
    return runsInRow(shown, shown.height * 3 / 4, WHITE);
}

// Stops the bar (displacement 0) with its left edge in [left, right] of the monitor.
std::vector<Span> stopBarBetween(const std::string &display, const CrtcState &monitor, int left, int right)
{
    std::vector<Span> bars;
    for (int attempt = 0; attempt < 20; attempt++) {
        typeText(display, "---");
        bool standing = waitUntil(
            [&] {
                std::vector<Span> before = barsOn(display, monitor);
                bars = barsOn(display, monitor);
                return bars.size() == 1 && before.size() == 1 && before[0].first == bars[0].first;
            },
            2000);
        if (standing && bars[0].first >= left && bars[0].last <= right)
            return bars;
        typeText(display, "+++");
        sleepMs(40 + 23 * attempt);
    }
    ADD_FAILURE() << "could not stop the bar between columns " << left << " and " << right;
    return bars;
}

int firstRowWith(const Picture &picture, uint32_t colour, int from, int step)
{
    for (int y = from; y >= 0 && y < picture.height; y += step) {
        if (!runsInRow(picture, y, colour).empty())
            return y;
    }
    return -1;
}

int otherColours(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel != BLACK && pixel != WHITE && pixel != RED;
    return count;
}

// How far from the monitor's centre the crosshair's picture is judged: its
// arms reach 40 pixels sideways and 30 up and down, and the pixels just
// beyond them must stay black.
const int CROSSHAIR_REACH = 45;

// The picture as README.txt's mode draws it, on the monitor that shows it: a
// bar of 5 pixels from the 0.75 line to the bottom row, the overlay from the
// top-left pixel, nothing on top of it. The bar is left standing in the left
// half, clear of the columns the crosshair is judged by: where the two cross,
// the bar's pixels rightly win.
void expectExactPicture(const std::string &display, const CrtcState &monitor)
{
    ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
    std::vector<Span> bars = stopBarBetween(display, monitor, 100, monitor.width / 2 - CROSSHAIR_REACH - 10);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].length(), 5);
    Picture shown = onMonitor(display, monitor);
    std::vector<Span> barRows = runsInColumn(shown, bars[0].first + 2, WHITE);
    ASSERT_EQ(barRows.size(), 1u);
    EXPECT_EQ(barRows[0].first, monitor.height / 8);
    EXPECT_EQ(barRows[0].last, monitor.height - 1) << "the bar does not reach the monitor's bottom row";
    // The heading stands on the 0.95 line, 1/40 of the height from the top.
    int firstRed = firstRowWith(shown, RED, 0, 1);
    EXPECT_GE(firstRed, monitor.height / 40 - 15) << "the heading is not in the top rows";
    EXPECT_LE(firstRed, monitor.height / 40) << "the heading is not in the top rows";
    EXPECT_LT(firstRowWith(shown, RED, monitor.height - 1, -1), monitor.height / 8 + 4) << "red below the overlay";
    int firstRedColumn = 0;
    while (firstRedColumn < monitor.width && runsInColumn(shown, firstRedColumn, RED).empty())
        firstRedColumn++;
    EXPECT_LT(firstRedColumn, 3) << "the text does not start at the left edge";
    EXPECT_EQ(otherColours(shown), 0) << "something covers the picture";
}

// The monitors the picture is not on show nothing of it.
void expectNothingElsewhere(const std::string &display, const ScreenState &layout, const CrtcState &monitor)
{
    Picture screen = captureScreen(display);
    for (const CrtcState &crtc : layout.crtcs) {
        if (crtc.mode.empty() || crtc.id == monitor.id)
            continue;
        Picture shown = shownBy(screen, crtc);
        int drawn = 0;
        for (uint32_t pixel : shown.pixels)
            drawn += pixel == WHITE || pixel == RED;
        EXPECT_EQ(drawn, 0) << "the demo draws on " << crtc.outputs[0];
    }
}

void expectCrosshairInTheCentre(const std::string &display, const CrtcState &monitor)
{
    // The crosshair's arms run 20 to 40 pixels sideways and 15 to 30 up and
    // down from the monitor's centre, which stays empty. A line on the centre
    // is rasterised on one side of it.
    const int cx = monitor.width / 2, cy = monitor.height / 2;
    std::vector<Span> bars = barsOn(display, monitor);
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_LT(bars[0].last, cx - CROSSHAIR_REACH - 1) << "the bar stands where the crosshair is judged";
    typeText(display, "c");
    auto white = [](const Picture &picture, int x, int y, int dx, int dy) {
        return picture.at(x, y) == WHITE || picture.at(x + dx, y + dy) == WHITE;
    };
    EXPECT_TRUE(waitUntil([&] { return white(onMonitor(display, monitor), cx + 30, cy, 0, -1); }, 5000));
    Picture shown = onMonitor(display, monitor);
    for (int offset : {-38, -22, 22, 38})
        EXPECT_TRUE(white(shown, cx + offset, cy, 0, -1)) << "horizontal arm at " << offset;
    for (int offset : {-28, -17, 17, 28})
        EXPECT_TRUE(white(shown, cx, cy + offset, -1, 0)) << "vertical arm at " << offset;
    for (int offset : {-CROSSHAIR_REACH, -10, 10, CROSSHAIR_REACH}) {
        EXPECT_FALSE(white(shown, cx + offset, cy, 0, -1)) << "beyond the horizontal arm at " << offset;
        EXPECT_FALSE(white(shown, cx, cy + offset, -1, 0)) << "beyond the vertical arm at " << offset;
    }
}

void expectEscapeEnds(const std::string &display, DemoRun &demo)
{
    typeKey(display, "Escape");
    ProcessResult result = demo.child.wait(10000);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
}

struct PictureCase {
    const Layout *layout;
    WindowManager manager;
    const char *managerName;
};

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
        LayoutRecord before = recordLayout(desktop.display());
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme("800x600\n").errorsTo(errors / "err"));
        CrtcState monitor = expectOnlyThePrimarySwitched(desktop.display(), before.state, 800, 600);
        expectExactPicture(desktop.display(), monitor);
        expectNothingElsewhere(desktop.display(), before.state, monitor);
        expectCrosshairInTheCentre(desktop.display(), monitor);
        expectEscapeEnds(desktop.display(), demo);
        expectLayoutBack(desktop.display(), before);
        EXPECT_EQ(readFile(errors / "err"), "") << "the picture is exact: nothing to say";
    }
}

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
    XSendEvent(connection, window, False, NoEventMask, &event);
    XCloseDisplay(connection);
}

void destroyWindow(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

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
    XWarpPointer(connection, None, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
    XSync(connection, False);
    XCloseDisplay(connection);
}

struct Ending {
    const char *name;
    std::function<void(const std::string &display, pid_t demo, unsigned long window)> end;
    int signal;      // the signal it ends by, or 0 when it exits
    int exitStatus;  // when it exits
};

TEST(Endings, EachGivesTheWholeLayoutTheFocusAndThePointerBack)
{
    auto bySignal = [](int signal) {
        return [signal](const std::string &, pid_t demo, unsigned long) { kill(demo, signal); };
    };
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
            ASSERT_TRUE(waitUntil([&] { return (window = findWindowNamed(display, "Ghostrail")) != 0; }, 5000));
            ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no picture";

            ending.end(display, demo.child.pid(), window);
            ProcessResult result = demo.child.wait(10000);
            ASSERT_FALSE(result.timedOut) << "still running";
            if (ending.signal) {
                EXPECT_EQ(result.signal, ending.signal);
            } else {
                EXPECT_TRUE(result.exited);
                EXPECT_EQ(result.exitStatus, ending.exitStatus);
            }
            EXPECT_EQ(result.output, "");
            expectLayoutBack(display, before);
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
        EXPECT_EQ(during.width, std::max(before.state.width, monitor.x + c.width));
        EXPECT_EQ(during.height, std::max(before.state.height, monitor.y + c.height));
        expectExactPicture(desktop.display(), monitor);
        expectEscapeEnds(desktop.display(), demo);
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
    START_DESKTOP(desktop, TWO_MONITORS, WindowManager::NONE);
    LayoutRecord before = recordLayout(desktop.display());
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.readme);
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme(c.readme).errorsTo(errors / "err"));
        CrtcState monitor = expectOnlyThePrimarySwitched(desktop.display(), before.state, 800, 600, c.mode);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(desktop.display(), monitor).empty(); }, 10000));
        expectEscapeEnds(desktop.display(), demo);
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
        CrtcState monitor = before.state.crtcOf(c.output);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
        EXPECT_TRUE(readScreenState(display) == before.state) << "the layout changed";
        if (c.exact)
            expectExactPicture(display, monitor);
        expectNothingElsewhere(display, before.state, monitor);
        expectEscapeEnds(display, demo);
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
        EXPECT_EQ(otherColours(onMonitor(display, monitor)), 0) << "something covers the picture";
        expectEscapeEnds(display, demo);
        expectLayoutBack(display, before);
    }
}

// Escape, and then whether the demo's own window, where the mode is not
// switched (a mode the server lacks), gets the keys to end it.
bool nextRunEndsOnEscape(const Desktop &desktop)
{
    DemoRun demo = startDemo(DemoOptions().on(desktop.display()).readme("1000x700\n"));
    bool drawn = waitForBar(demo);
    EXPECT_TRUE(drawn) << "the demo's own window drew nothing";
    EXPECT_TRUE(waitUntil([&] { return inputFocus(desktop.display()) != None; }, 5000))
        << "nobody has the keyboard focus";
    typeKey(desktop.display(), "Escape");
    ProcessResult result = demo.child.wait(10000);
    return drawn && result.exited && result.exitStatus == 0;
}

TEST(Focus, TheNextProgramOnTheDisplayGetsTheKeys)
{
    START_DESKTOP(desktop, ONE_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    ScreenState before = readScreenState(display);

    DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
    CrtcState monitor = expectOnlyThePrimarySwitched(display, before, 800, 600);
    ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000));
    typeKey(display, "Escape");
    ProcessResult result = demo.child.wait(5000);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(inputFocus(display), (unsigned long)None) << "the demo left the focus with nobody";
    EXPECT_TRUE(nextRunEndsOnEscape(desktop)) << "after a run in the monitor's new mode";

    // As another program may leave it: the demo's window takes the focus itself.
    setInputFocus(display, None);
    EXPECT_TRUE(nextRunEndsOnEscape(desktop)) << "with the focus left to nobody";
}

}  // namespace
