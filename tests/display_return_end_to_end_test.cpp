// The display is the user's: on X servers whose modes really change, game mode
// draws exactly what the new mode shows, and every ending the demo can meet
// leaves the mode and the keyboard focus as they were before it.
#include "support/demo_run.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

namespace {

// These two numbers have to agree with GAME_MODE below: the strings choose the mode, the numbers
// crop and measure the picture.
const int MODE_WIDTH = 800;
const int MODE_HEIGHT = 600;
const char DESKTOP_MODE[] = "1024x768";
const char GAME_MODE[] = "800x600";

// The switching build of the dummy driver, made by the test command; without
// it the stock driver, which only pretends to switch.
std::string switchingDriverModules()
{
    const char *modules = getenv("GHOSTRAIL_SWITCHING_DUMMY");
    // A variable that is set but empty counts as not set, so callers need to test only for an
    // empty string.
    return modules && *modules ? modules : "";
}

struct Desktop {
    XServer server;
    Child windowManager;  // after the server, so that it is ended first
};

// A window manager that follows the EWMH convention puts this property on the root window once it
// runs, so its presence is a better sign than the process having started. The server must already
// accept connections.
bool hasWindowManager(const std::string &display)
{
    Display *connection = XOpenDisplay(display.c_str());
    // True asks for the atom only if it already exists. On a server where no program has named it
    // yet the answer is None, and then there can be no such property to read.
    Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *value = nullptr;
    // One item is enough, since only its presence matters. With the property missing the call
    // leaves the count at 0, which is the answer returned below.
    if (check != None)
        XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &value);
    // Xlib allocates the value, and the caller has to release it with XFree.
    if (value)
        XFree(value);
    XCloseDisplay(connection);
    return items > 0;
}

// An Xorg at 1024x768 that can switch to 800x600; with openbox when asked.
Desktop startDesktop(bool switching, bool windowManager)
{
    Desktop desktop;
    // An empty module path asks for the stock driver. If no server comes up, the display stays
    // empty and the desktop is returned like that, for SKIP_WITHOUT_XORG to notice.
    desktop.server = startXorgDummy({DESKTOP_MODE, GAME_MODE}, switching ? switchingDriverModules() : "");
    if (!desktop.server.display.empty() && windowManager) {
        desktop.windowManager = startProcess({"/usr/bin/openbox"}, desktop.server.files.path(),
                                             {"DISPLAY=" + desktop.server.display});
        // Waiting here keeps the demo from opening its window before there is a manager to handle
        // it, which would make the run differ from one time to the next.
        EXPECT_TRUE(waitUntil([&] { return hasWindowManager(desktop.server.display); }, 10000))
            << "openbox did not come up";
    }
    return desktop;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// be expanded in the test's own body to end the test.
#define SKIP_WITHOUT_XORG(desktop)                                                                     \
    if ((desktop).server.display.empty())                                                           \
        GTEST_SKIP() << "no X server here can switch modes (needs root and xserver-xorg-video-dummy)";

// Tests that look at the output's real mode use this before starting a server, since the stock
// driver would never show the change they wait for.
#define SKIP_WITHOUT_SWITCHING_DRIVER()                                                                \
    if (switchingDriverModules().empty())                                                             \
        GTEST_SKIP() << "GHOSTRAIL_SWITCHING_DUMMY names no switching build of the dummy driver";

// Asks two sources: the video mode the server reports and the mode its output really runs in. The
// second is left out for the stock driver, whose output does not follow the switch.
bool inGameMode(const Desktop &desktop, bool switching)
{
    return currentVideoMode(desktop.server.display) == GAME_MODE &&
           (!switching || currentOutputMode(desktop.server.display) == "800x600+0+0");
}

// Both reports must agree, and the output must sit at the origin again. A run that restores only
// one of them does not count as having given the desktop back.
bool backInDesktopMode(const Desktop &desktop)
{
    return currentVideoMode(desktop.server.display) == DESKTOP_MODE &&
           currentOutputMode(desktop.server.display) == "1024x768+0+0";
}

// The part of the screen the 800x600 mode shows: its top-left corner.
Picture whatTheMonitorShows(const Desktop &desktop)
{
    // The capture takes in the whole screen, which can remain larger than the mode, so it is
    // cropped to what a monitor in 800x600 would show.
    Picture screen = captureScreen(desktop.server.display);
    Picture shown;
    shown.width = MODE_WIDTH;
    shown.height = MODE_HEIGHT;
    // Row by row from the top, the order in which a Picture's pixels are looked up by x and y.
    for (int y = 0; y < MODE_HEIGHT; y++) {
        for (int x = 0; x < MODE_WIDTH; x++)
            shown.pixels.push_back(screen.at(x, y));
    }
    return shown;
}

std::vector<Span> barsShown(const Desktop &desktop)
{
    // Row 400 lies below the bar's top at row 75 and below the crosshair, whose lower arm ends 30
    // pixels under the centre at row 300. So white in this row comes from the bar.
    return runsInRow(whatTheMonitorShows(desktop), MODE_HEIGHT / 2 + 100, WHITE);
}

// Stops the bar (displacement 0) with its left edge in [left, right].
std::vector<Span> stopBarBetween(const Desktop &desktop, int left, int right)
{
    std::vector<Span> bars;
    // The bar cannot be placed, only stopped where it happens to be. Each attempt stops it, looks,
    // and sets it moving again if it is in the wrong place or not whole.
    for (int attempt = 0; attempt < 20; attempt++) {
        typeText(desktop.server.display, "---");
        // Time for the keys to arrive and for a frame with the bar at rest to be drawn before the
        // capture.
        sleepMs(150);
        bars = barsShown(desktop);
        if (bars.size() == 1 && bars[0].first >= left && bars[0].last <= right)
            return bars;
        typeText(desktop.server.display, "+++");
        // The wait grows from 40 ms by 23 ms per attempt, to 477 ms at the last, so that the stops
        // do not keep falling on the same point of the bar's path.
        sleepMs(40 + 23 * attempt);
    }
    ADD_FAILURE() << "could not stop the bar between columns " << left << " and " << right;
    return bars;
}

// Scans from the given row in either direction, with step 1 downwards or -1 upwards, until a row
// holds the colour. Called from the last row with -1 it finds the lowest such row; -1 as a result
// means that there is none.
int firstRowWith(const Picture &picture, uint32_t colour, int from, int step)
{
    for (int y = from; y >= 0 && y < picture.height; y += step) {
        if (!runsInRow(picture, y, colour).empty())
            return y;
    }
    return -1;
}

struct DesktopKind {
    const char *name;
    bool switching;
    bool windowManager;
};

TEST(GameModePicture, FillsWhatTheModeShowsFromItsTopLeftPixel)
{
    const DesktopKind kinds[] = {
        {"switching server, no window manager", true, false},
        {"switching server, openbox", true, true},
        {"stock dummy driver, no window manager", false, false},
    };
    for (const DesktopKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Skips just this kind of desktop. GTEST_SKIP would end the whole test and with it the
        // case of the stock driver, which needs no special build.
        if (kind.switching && switchingDriverModules().empty()) {
            printf("skipped %s: no switching build of the dummy driver\n", kind.name);
            continue;
        }
        Desktop desktop = startDesktop(kind.switching, kind.windowManager);
        SKIP_WITHOUT_XORG(desktop);
        DemoRun demo = startDemo(DemoOptions().on(desktop.server.display).readme("800x600\n"));
        EXPECT_TRUE(waitUntil([&] { return inGameMode(desktop, kind.switching); }, 10000))
            << "mode " << currentVideoMode(desktop.server.display) << ", output "
            << currentOutputMode(desktop.server.display);
        ASSERT_TRUE(waitUntil([&] { return !barsShown(desktop).empty(); }, 10000)) << "no bar on the monitor";

        // Columns 100 to 300 keep the bar clear of the crosshair, which is checked later between
        // columns 355 and 445 and is white as well.
        std::vector<Span> bars = stopBarBetween(desktop, 100, 300);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].length(), 5);
        Picture shown = whatTheMonitorShows(desktop);
        // The bar runs from the 0.75 line, row 75, down to the mode's last row.
        int column = bars[0].first + 2;
        // The middle of the five columns, so that an edge pixel does not decide the result.
        std::vector<Span> barRows = runsInColumn(shown, column, WHITE);
        ASSERT_EQ(barRows.size(), 1u);
        // 600 / 8 = 75 is the first row below the overlay's band, and 599 the last row of the
        // mode. A picture drawn for the desktop's 768 rows would begin its bar elsewhere.
        EXPECT_EQ(barRows[0].first, MODE_HEIGHT / 8);
        EXPECT_EQ(barRows[0].last, MODE_HEIGHT - 1);
        // The overlay sits in the band above it, from the top-left corner.
        int firstRed = firstRowWith(shown, RED, 0, 1);
        EXPECT_GE(firstRed, 0);
        EXPECT_LT(firstRed, 15) << "the heading is not in the top rows";
        EXPECT_LT(firstRowWith(shown, RED, MODE_HEIGHT - 1, -1), MODE_HEIGHT / 8 + 4) << "red below the overlay";
        int firstRedColumn = 0;
        while (firstRedColumn < MODE_WIDTH && runsInColumn(shown, firstRedColumn, RED).empty())
            firstRedColumn++;
        EXPECT_LT(firstRedColumn, 3) << "the text does not start at the left edge";

        // c: the crosshair's arms 20 to 40 pixels sideways and 15 to 30 up and
        // down from the mode's centre, which stays empty. A line on the
        // centre is rasterised on one side of it.
        typeText(desktop.server.display, "c");
        const int cx = MODE_WIDTH / 2, cy = MODE_HEIGHT / 2;
        // Accepts the pixel itself or its neighbour at the given offset: the row above for
        // horizontal arms, the column to the left for vertical ones. With the centre at 400,300 an
        // arm may therefore lie in row 299 or 300.
        auto white = [](const Picture &picture, int x, int y, int dx, int dy) {
            return picture.at(x, y) == WHITE || picture.at(x + dx, y + dy) == WHITE;
        };
        EXPECT_TRUE(waitUntil([&] { return white(whatTheMonitorShows(desktop), cx + 30, cy, 0, -1); }, 5000));
        shown = whatTheMonitorShows(desktop);
        // The points lie about two pixels inside the ends of the arms, 22 and 38 within 20 to 40,
        // so that rounding at the ends does not matter.
        for (int offset : {-38, -22, 22, 38})
            EXPECT_TRUE(white(shown, cx + offset, cy, 0, -1)) << "horizontal arm at " << offset;
        for (int offset : {-28, -17, 17, 28})
            EXPECT_TRUE(white(shown, cx, cy + offset, -1, 0)) << "vertical arm at " << offset;
        // 10 falls in the empty middle and 45 beyond the ends in both directions, so arms that are
        // too long or that meet in the centre are caught.
        for (int offset : {-45, -10, 10, 45}) {
            EXPECT_FALSE(white(shown, cx + offset, cy, 0, -1)) << "beyond the horizontal arm at " << offset;
            EXPECT_FALSE(white(shown, cx, cy + offset, -1, 0)) << "beyond the vertical arm at " << offset;
        }

        typeKey(desktop.server.display, "Escape");
        ProcessResult result = demo.child.wait(5000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(currentVideoMode(desktop.server.display), DESKTOP_MODE);
    }
}

// Does what a window manager does when its close button is pressed: it asks the program to close
// and leaves the ending to it. The unused process id is there to fit Ending::end.
void sendDeleteWindow(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs, which is why both values go into data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(connection, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the demo.
    XSendEvent(connection, window, False, NoEventMask, &event);
    // Closing the connection also sends what is still buffered; without it the request might never
    // reach the server.
    XCloseDisplay(connection);
}

void destroyWindow(const std::string &display, pid_t, unsigned long window)
{
    // The window vanishes while the demo's connection stays open, so the demo has to cope with
    // requests for a window that is gone. It is expected to exit with status 1.
    Display *connection = XOpenDisplay(display.c_str());
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

void killClient(const std::string &display, pid_t, unsigned long window)
{
    Display *connection = XOpenDisplay(display.c_str());
    // Any resource of a client identifies it; the server then closes that client's connection. The
    // process gets no signal and finds out only through the lost connection, hence exit status 1
    // and not a signal.
    XKillClient(connection, window);
    XCloseDisplay(connection);
}

struct Ending {
    const char *name;
    std::function<void(const std::string &display, pid_t demo, unsigned long window)> end;
    int signal;      // the signal it ends by, or 0 when it exits
    int exitStatus;  // when it exits
};

// The endings run one after another on the same server, so a mode or focus left behind by one
// would also spoil the next. Those that the demo can notice are its own to clean up after; SIGKILL
// and the crash leave that to another process.
TEST(Endings, EachGivesTheModeAndTheFocusBack)
{
    SKIP_WITHOUT_SWITCHING_DRIVER();
    // Turns a signal number into a function of the shape the table needs, holding the number by
    // value because the function is called later.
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
        {"window destroyed from outside (xdotool windowclose)", destroyWindow, 0, 1},
        {"client killed (xkill)", killClient, 0, 1},
        {"SIGKILL, left to the watchdog", bySignal(SIGKILL), SIGKILL, 0},
        {"a crash (SIGSEGV), left to the watchdog", bySignal(SIGSEGV), SIGSEGV, 0},
    };
    Desktop desktop = startDesktop(true, false);
    SKIP_WITHOUT_XORG(desktop);
    const std::string &display = desktop.server.display;
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.name);
        // Checked at the start of each round, so that a failure is blamed on the ending that
        // caused it; going on from a wrong mode would prove nothing.
        ASSERT_TRUE(backInDesktopMode(desktop)) << "the previous ending left " << currentOutputMode(display);
        // Under AddressSanitizer a segmentation fault would be reported and
        // turned into exit status 1; the demo must meet the signal itself.
        DemoRun demo =
            startDemo(DemoOptions().on(display).readme("800x600\n").environment(withSanitizerOption("handle_segv=0")));
        ASSERT_TRUE(waitUntil([&] { return inGameMode(desktop, true); }, 10000));
        unsigned long window = 0;
        // The assignment inside the condition is meant: it keeps the window's id for the endings
        // that act on the window.
        ASSERT_TRUE(waitUntil([&] { return (window = findWindowNamed(display, "FREEGLUT")) != 0; }, 5000));
        sleepMs(300);

        ending.end(display, demo.child.pid(), window);
        ProcessResult result = demo.child.wait(10000);
        ASSERT_FALSE(result.timedOut) << "still running";
        // The demo must die by the signal it was sent, so that its parent sees the true cause, and
        // not exit with a status after cleaning up.
        if (ending.signal) {
            EXPECT_EQ(result.signal, ending.signal);
        } else {
            EXPECT_TRUE(result.exited);
            EXPECT_EQ(result.exitStatus, ending.exitStatus);
        }
        EXPECT_EQ(result.output, "");
        // Waits instead of checking at once, because after SIGKILL or a crash the mode is put back
        // only when the process is already gone.
        EXPECT_TRUE(waitUntil([&] { return backInDesktopMode(desktop); }, 5000))
            << "mode " << currentVideoMode(display) << ", output " << currentOutputMode(display);
        // PointerRoot sends keys to the window under the pointer. No window manager runs here that
        // could set the focus, so what is found is what the demo left.
        EXPECT_TRUE(waitUntil([&] { return inputFocus(display) == PointerRoot; }, 5000))
            << "focus " << inputFocus(display);
    }
}

// Escape, and then whether the demo's own window, where game mode does not
// come up (a mode the server lacks), gets the keys to end it.
bool nextRunEndsOnEscape(const Desktop &desktop)
{
    // The server offers only 1024x768 and 800x600, so 1000x700 makes the demo fall back to a
    // window of its own.
    DemoRun demo = startDemo(DemoOptions().on(desktop.server.display).readme("1000x700\n"));
    bool drawn = waitUntil([&] { return !barsShown(desktop).empty(); }, 10000);
    EXPECT_TRUE(drawn) << "the demo's own window drew nothing";
    // While the focus is None the server discards key presses, so Escape must not be typed before
    // some window has it.
    EXPECT_TRUE(waitUntil([&] { return inputFocus(desktop.server.display) != None; }, 5000))
        << "nobody has the keyboard focus";
    typeKey(desktop.server.display, "Escape");
    ProcessResult result = demo.child.wait(10000);
    // A run ended by the timeout, by a signal or with an error status counts as failed, as does
    // one that never drew a bar.
    return drawn && result.exited && result.exitStatus == 0;
}

TEST(Focus, TheNextProgramOnTheDisplayGetsTheKeys)
{
    SKIP_WITHOUT_SWITCHING_DRIVER();
    Desktop desktop = startDesktop(true, false);
    SKIP_WITHOUT_XORG(desktop);
    const std::string &display = desktop.server.display;

    DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
    ASSERT_TRUE(waitUntil([&] { return inGameMode(desktop, true); }, 10000));
    sleepMs(300);
    typeKey(display, "Escape");
    ProcessResult result = demo.child.wait(5000);
    EXPECT_EQ(result.exitStatus, 0);
    // Tests only that somebody can get the keys; the run that follows shows that a program really
    // does.
    EXPECT_NE(inputFocus(display), (unsigned long)None) << "game mode left the focus with nobody";
    EXPECT_TRUE(nextRunEndsOnEscape(desktop)) << "after a game-mode run";

    // As another program may leave it: the demo's window takes the focus itself.
    setInputFocus(display, None);
    EXPECT_TRUE(nextRunEndsOnEscape(desktop)) << "with the focus left to nobody";
}

}  // namespace
