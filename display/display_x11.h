// The display as the user had it before the demo, on X11: the monitor layout,
// or the video mode where the server has no RandR 1.2, and the focus and the
// pointer. Recorded once and sent to the watchdog as it stands; put back,
// from the demo or from the watchdog, through a connection of its own. Knows
// nothing of signals or the watchdog.
#pragma once

#include "focus_x11.h"
#include "layout_x11.h"

// The mode as XF86VidMode has it, for servers without RandR 1.2.
struct VideoModeRecord {
    bool valid;
    int screen;
    int dotClock;
    int width;
    int height;
    int viewportX;
    int viewportY;
};

struct DisplayRecord {
    bool remembered;
    ScreenLayout layout;
    VideoModeRecord videoMode;
    FocusRecord focus;
};

extern DisplayRecord displayBefore;
// The layout the demo set for the run; the one before until it switches.
extern ScreenLayout demoLayout;
// The window the picture is in, once there is one.
extern Window demoWindow;
// The display GLUT opens, whole; null for $DISPLAY's.
extern const char *demoDisplayName;

// A connection of the demo's own to the display GLUT opens, opened once and
// kept for the run: it outlives GLUT's, which the server may close (xkill).
Display *ownConnection();

// Reads what to give back, before anything changes.
void recordDisplay(Display *display, DisplayRecord *record);

// Puts back what the demo changed and still holds the demo's values (or the
// video mode), then the focus and the pointer. The layout is read back and
// what is not as planned is tried once more; false where something still is
// not, which the line (where given) then says. X errors are not fatal here:
// this runs on the way out, and windows may have gone meanwhile.
bool putDisplayBack(Display *display, const DisplayRecord &before, const ScreenLayout &own, Window window,
                    char *line = nullptr, size_t size = 0);

// Whether a window manager that follows EWMH runs: the window named by the
// root window's _NET_SUPPORTING_WM_CHECK exists and names itself. One killed
// with SIGKILL leaves the property behind.
bool windowManagerRuns(Display *display);

// While glutInit reads the window manager's properties: a read from a window
// that has gone reads as no property, as GLUT takes a window manager that has
// gone for one that is there and ends the process on the error.
void tolerateGoneWindows(bool tolerate);
