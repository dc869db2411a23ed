// The display as the user had it before the demo, on X11: the monitor layout,
// or the video mode where the server has no RandR 1.2, and the focus and the
// pointer. Recorded once, sent to the watchdog as it stands, and put back
// through a connection of its own. Knows nothing of signals or the watchdog.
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

struct DisplayBefore {
    char name[256];  // GLUT's -display argument; empty for $DISPLAY
    bool remembered;
    ScreenLayout layout;
    VideoModeRecord videoMode;
    FocusRecord focus;
};

extern DisplayBefore displayBefore;
// The window the picture is in, once there is one.
extern Window demoWindow;

// Takes GLUT's -display argument from main's own arguments, as GLUT removes
// it from them.
void noteDisplayName(int argc, char **argv);

// A connection of the demo's own to the display GLUT opens.
Display *openOwnConnection(const char *name);

// Puts back whatever is not as it was: the layout (or the video mode), the
// focus and the pointer.
void putDisplayBack(const DisplayBefore &before, Window window);
