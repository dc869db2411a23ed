// A desktop for the display tests: Xorg with the dummy driver, its monitors
// laid out with RandR, and where asked a window manager with what covers part
// of a monitor on a real desktop: i3 with its bar, openbox with a dock; or
// xfwm4, in a D-Bus session of its own for its settings. The Desktop owns all
// of it; the programs end before the server.
#pragma once

#include "harness/xorg.h"

enum class WindowManager {
    NONE,
    OPENBOX,
    OPENBOX_WITH_DOCK,  // and a dock window of the test's own along the primary monitor's bottom edge
    I3_WITH_BAR,
    XFWM4,
};

struct Desktop {
    XServer server;
    TempFolder home;  // the window manager's configuration and files
    std::vector<Child> programs;
    pid_t windowManager = -1;  // the window manager's own process, where one runs
    std::string failure;  // what did not come up that should have

    const std::string &display() const { return server.display; }
};

// Starts Xorg with the switching build of the driver and its monitors laid
// out (startSwitchingXorg), then the window manager and its bar or dock,
// waiting until they are up. Where it cannot, the desktop's display is empty,
// and *problem says what this machine lacks, or failure what went wrong.
Desktop startDesktop(const std::vector<MonitorSetup> &monitors, WindowManager manager, std::string *problem);

// Whether a window manager that follows EWMH runs on the display.
bool hasWindowManager(const std::string &display);

// The viewable dock windows (bars, panels) and where they are on the screen.
struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::vector<Rectangle> dockWindows(const std::string &display);

// Where a window stands on the screen, its border left out, and its size; all
// zero where it has gone.
Rectangle placeOf(const std::string &display, unsigned long window);

// A window manager of the test's own, for a moment the real ones reach only
// by chance: it frames the first window mapped a title bar's height down, as
// openbox does before it makes a window full screen, and dies there (its
// connection closed), which leaves the window where the frame had it. It ends
// with the struct on every path.
struct FramingWindowManager {
    Display *connection = nullptr;
    FramingWindowManager() = default;
    FramingWindowManager(const FramingWindowManager &) = delete;
    FramingWindowManager &operator=(const FramingWindowManager &) = delete;
    ~FramingWindowManager();
};
// Takes over the display's window management, where no window manager runs.
bool startFramingWindowManager(const std::string &display, FramingWindowManager *manager);
// Frames the first window mapped, then dies; false where none was mapped
// within the time.
bool frameOneWindowAndDie(FramingWindowManager &manager, int timeoutMs);

// A window that stands for the terminal the demo is started from, in a
// colour the demo's picture never has, living until the Child is ended; once
// the window manager has mapped it and given it the keyboard focus (asked
// for it as a click would), *window is its id (0 where that took more than
// ten seconds).
Child startTerminal(const std::string &display, unsigned long *window);
