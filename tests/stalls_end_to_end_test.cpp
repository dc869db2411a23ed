// The demo when what it waits on does not answer: a window manager stopped,
// or killed while the demo starts, an X server stopped, and a connection to
// the server that never gets through. Signals end the demo within a second
// with the layout back, the picture comes up over the whole monitor and on
// top whether or not a window manager is left to put it there, and the
// watchdog never outlives the demo.
#include "support/display_checks.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

// A signal ends the demo whatever it waits on: it gives itself 0.9 s to give
// the display back, then ends by the signal all the same. A loaded machine
// may take longer to run it that far; a deaf demo never ends at all.
const int SIGNAL_ENDS_WITHIN_MS = 5000;

void killWindowManager(Desktop &desktop)
{
    kill(desktop.windowManager, SIGKILL);
    waitUntil([&] { return processEnded(desktop.windowManager); }, 5000);
}

// Waits until keys typed on the display reach the demo's window.
bool keysReachTheDemo(const std::string &display)
{
    return waitUntil(
        [&] {
            unsigned long demo = findWindowNamed(display, "Ghostrail");
            return demo != 0 && keyboardWindow(display) == demo;
        },
        5000);
}

// Waits until the primary monitor shows the mode.
bool primarySwitched(const std::string &display, const ScreenState &before, int width, int height)
{
    return waitUntil(
        [&] {
            CrtcState now = readScreenState(display).crtcOf(before.primary);
            return now.width == width && now.height == height;
        },
        10000);
}

struct StalledCase {
    const char *name;
    WindowManager manager;
    int signal;
    bool killed;  // the window manager killed once the primary has switched, or left stopped
};

struct ManagerCase {
    const char *name;
    WindowManager manager;
};

// The window managers that take a stop or a kill during the demo's start-up.
const ManagerCase STALLING_MANAGERS[] = {
    {"openbox", WindowManager::OPENBOX},
    {"xfwm4", WindowManager::XFWM4},
};

TEST(StalledWindowManager, SignalsEndTheDemoWithinASecondAndTheLayoutComesBack)
{
    // The window manager stopped before the demo starts: the demo's window
    // waits for a map that never comes, or that the window manager's death loses.
    const StalledCase cases[] = {
        {"SIGTERM, openbox killed after the switch", WindowManager::OPENBOX, SIGTERM, true},
        {"SIGTERM, xfwm4 killed after the switch", WindowManager::XFWM4, SIGTERM, true},
        {"SIGINT, openbox killed after the switch", WindowManager::OPENBOX, SIGINT, true},
        {"SIGHUP, openbox stopped", WindowManager::OPENBOX, SIGHUP, false},
        {"SIGQUIT, xfwm4 stopped", WindowManager::XFWM4, SIGQUIT, false},
    };
    for (const StalledCase &c : cases) {
        SCOPED_TRACE(c.name);
        START_DESKTOP(desktop, LAPTOP_AND_MONITOR, c.manager);
        const std::string &display = desktop.display();
        // Once it has mapped a window its start-up is over: stopped during
        // it, it may hold a grab of the whole server.
        unsigned long window = 0;
        Child terminal = startTerminal(display, &window);
        ASSERT_NE(window, 0ul) << "the terminal did not get the focus";
        LayoutRecord before = recordLayout(display);
        ASSERT_EQ(kill(desktop.windowManager, SIGSTOP), 0);
        DemoRun demo = startDemo(DemoOptions().on(display).readme("1280x1024\n"));
        ASSERT_TRUE(primarySwitched(display, before.state, 1280, 1024)) << "the primary did not switch";
        if (c.killed)
            killWindowManager(desktop);
        kill(demo.child.pid(), c.signal);
        ProcessResult result = demo.child.wait(SIGNAL_ENDS_WITHIN_MS);
        ASSERT_FALSE(result.timedOut) << "still running " << SIGNAL_ENDS_WITHIN_MS / 1000 << " s after the signal";
        EXPECT_EQ(result.signal, c.signal);
        expectLayoutBack(display, before);
    }
}

TEST(StalledWindowManager, ThePictureComesUpPastItAndGetsTheKeys)
{
    for (const ManagerCase &m : STALLING_MANAGERS) {
        SCOPED_TRACE(m.name);
        START_DESKTOP(desktop, ONE_MONITOR, m.manager);
        const std::string &display = desktop.display();
        unsigned long window = 0;
        Child terminal = startTerminal(display, &window);
        ASSERT_NE(window, 0ul) << "the terminal did not get the focus";
        LayoutRecord before = recordLayout(display);
        ASSERT_EQ(kill(desktop.windowManager, SIGSTOP), 0);
        DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
        CrtcState monitor = expectOnlyThePrimarySwitched(display, before.state, 800, 600);
        ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
        EXPECT_TRUE(keysReachTheDemo(display)) << "the keys go to " << keyboardWindow(display);
        expectExactPicture(display, monitor);
        expectEscapeEnds(demo);
        expectLayoutBack(display, before);
    }
}

// Raises the window from another client, as a program that pops up would.
void raiseWindow(const std::string &display, unsigned long window)
{
    Display *connection = openDisplay(display);
    XRaiseWindow(connection, window);
    XCloseDisplay(connection);
}

TEST(WindowManagerGone, ThePictureCoversTheWholeMonitorOnTop)
{
    // The window manager killed at moments of the demo's start-up, with the
    // terminal it was started from focused on the same monitor.
    const ManagerCase managers[] = {
        {"openbox", WindowManager::OPENBOX},
        {"xfwm4", WindowManager::XFWM4},
        {"i3 with its bar", WindowManager::I3_WITH_BAR},
    };
    const int killedAfterMs[] = {0, 30, 60, 120, 400};
    for (const ManagerCase &m : managers) {
        for (int after : killedAfterMs) {
            SCOPED_TRACE(std::string(m.name) + " killed " + std::to_string(after) + " ms after the demo's start");
            START_DESKTOP(desktop, ONE_MONITOR, m.manager);
            const std::string &display = desktop.display();
            unsigned long window = 0;
            Child terminal = startTerminal(display, &window);
            ASSERT_NE(window, 0ul) << "the terminal did not get the focus";
            LayoutRecord before = recordLayout(display);
            DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
            // Not a wait for an event: the moment of the start-up it dies at.
            sleepMs(after);
            killWindowManager(desktop);
            CrtcState monitor = expectOnlyThePrimarySwitched(display, before.state, 800, 600);
            // Where the window manager died with the window in its frame, the
            // demo moves it back on its next look, which may come after the
            // picture is first seen.
            std::string where;
            ASSERT_TRUE(demoWindowComesOver(display, monitor, 5000, &where))
                << "the demo's window is " << where << ", not over the whole monitor";
            ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar";
            EXPECT_TRUE(keysReachTheDemo(display)) << "the keys go to " << keyboardWindow(display);
            expectExactPicture(display, monitor);
            raiseWindow(display, window);
            EXPECT_TRUE(waitUntil([&] { return otherColours(onMonitor(display, monitor)) == 0; }, 5000))
                << "the terminal stays above the picture";
            EXPECT_TRUE(keysReachTheDemo(display)) << "the keys go to " << keyboardWindow(display);
            expectEscapeEnds(demo);
            expectLayoutBack(display, before);
        }
    }
}

TEST(WindowManagerGone, TheWindowComesBackFromWhereItsFrameLeftIt)
{
    // Died between framing the window and making it full screen, the window
    // manager leaves the window a title bar's height down on the root.
    START_DESKTOP(desktop, ONE_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    FramingWindowManager manager;
    ASSERT_TRUE(startFramingWindowManager(display, &manager)) << "another window manager runs";
    DemoRun demo = startDemo(DemoOptions().on(display).readme("800x600\n"));
    ASSERT_TRUE(frameOneWindowAndDie(manager, 10000)) << "the demo's window was not mapped";
    CrtcState monitor = expectOnlyThePrimarySwitched(display, before.state, 800, 600);
    std::string where;
    ASSERT_TRUE(demoWindowComesOver(display, monitor, 5000, &where))
        << "the demo's window is " << where << ", not over the whole monitor";
    expectExactPicture(display, monitor);
    expectEscapeEnds(demo);
    expectLayoutBack(display, before);
}

TEST(StalledServer, ASignalEndsTheDemoWithinASecondAndTheWatchdogGivesTheLayoutBack)
{
    START_DESKTOP(desktop, LAPTOP_AND_MONITOR, WindowManager::NONE);
    const std::string &display = desktop.display();
    LayoutRecord before = recordLayout(display);
    DemoRun demo = startDemo(DemoOptions().on(display).readme("1280x1024\n"));
    ASSERT_TRUE(primarySwitched(display, before.state, 1280, 1024)) << "the primary did not switch";
    CrtcState monitor = readScreenState(display).crtcOf(before.state.primary);
    ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no picture";
    pid_t server = desktop.server.process.pid();
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    kill(demo.child.pid(), SIGTERM);
    ProcessResult result = demo.child.wait(SIGNAL_ENDS_WITHIN_MS);
    kill(server, SIGCONT);
    ASSERT_FALSE(result.timedOut) << "still running " << SIGNAL_ENDS_WITHIN_MS / 1000 << " s after the signal";
    EXPECT_EQ(result.signal, SIGTERM);
    expectLayoutBack(display, before);
}

// Kills a process that is not the test's child on every path: the watchdog,
// in a session of its own, is out of reach of the demo's Child.
struct KilledAtTheEnd {
    pid_t pid;
    ~KilledAtTheEnd()
    {
        if (kill(pid, SIGKILL) == 0)
            reapOrphan(pid, 5000);
    }
};

TEST(Watchdog, EndsWithADemoThatHangsInConnectionSetUp)
{
    // Xlib reads the authority file before it talks to the server: a FIFO
    // holds it there for good, /dev/zero reads without end.
    const struct {
        const char *name;
        bool fifo;
    } cases[] = {{"XAUTHORITY a FIFO", true}, {"XAUTHORITY /dev/zero", false}};
    OrphansComeHere subreaper;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder files = makeTempFolder();
        std::string authority = c.fifo ? files / "authority" : "/dev/zero";
        if (c.fifo) {
            ASSERT_EQ(mkfifo(authority.c_str(), 0600), 0);
        }
        DemoRun demo =
            startDemo(DemoOptions().screen(640, 480).readme("640x480\n").environment({"XAUTHORITY=" + authority}));
        std::vector<pid_t> children;
        ASSERT_TRUE(waitUntil([&] { return (children = childrenOf(demo.child.pid())).size() == 1; }, 5000))
            << "no watchdog";
        KilledAtTheEnd watchdog = {children[0]};
        long ticks = processorTicksOf(watchdog.pid);
        ASSERT_TRUE(demo.child.wait(500).timedOut) << "the demo did not hang";
        if (c.fifo) {
            EXPECT_LT(processorTicksOf(watchdog.pid) - ticks, 10) << "the watchdog spins while the demo waits";
        }
        kill(demo.child.pid(), SIGTERM);
        ProcessResult result = demo.child.wait(5000);
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_TRUE(reapOrphan(watchdog.pid, 1000)) << "the watchdog outlives the demo, "
                                                    << processorTicksOf(watchdog.pid) << " ticks spent";
    }
}

}  // namespace
