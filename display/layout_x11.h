// The X screen's monitors through RandR 1.2 and later: the layout read into
// the plain record of display_plan.h, and a planned layout applied. Nothing
// here decides what the layout should be, or knows about signals, the
// watchdog or GLUT.
#pragma once

#include "display_backend.h"
#include "display_plan.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

bool hasRandR(Display *display, int minor);

// Reads the whole layout. A connection that selected RandR's screen changes
// has them taken in first, as Xlib keeps the screen's millimetres as the last
// one it took in said.
bool readScreenLayout(Display *display, ScreenLayout *layout);

// An output that shows a picture, and its CRTC.
struct RandrMonitor {
    RROutput output;
    RRCrtc crtc;
    MonitorInfo info;
};

// The primary output, or where none is primary the first connected output
// with a CRTC that shows something.
bool findPrimaryMonitor(Display *display, RandrMonitor *monitor);
// The first output that shows a picture of the given size, the primary first.
bool findMonitorShowing(Display *display, int width, int height, RandrMonitor *monitor);

// The modes the monitor's output offers, at the size the viewer sees them, and
// each one's line; returns how many.
int readOfferedModes(Display *display, const RandrMonitor &monitor, OfferedMode *modes, ModeLine *lines, int max);

// The monitor's number as window managers count monitors, the way Xinerama
// does, which on a RandR 1.5 server is the order of its monitor list; -1
// where the server has no such list or the monitor is not in it.
int monitorIndex(Display *display, const MonitorInfo &monitor);

// XWayland, whose outputs are a Wayland compositor's: it cannot switch their
// modes, and the compositor places the windows and gives the keyboard.
bool onXWayland(Display *display);

enum ApplyOutcome {
    APPLIED,
    SCREEN_TOO_SMALL,   // the screen cannot grow as far as the layout needs
    CONFIG_REFUSED,     // a CRTC's mode, position or outputs
    TRANSFORM_REFUSED,
    PANNING_REFUSED,
    MODE_MISSING,       // the server no longer has a mode of those timings and name
};

struct ApplyResult {
    ApplyOutcome outcome;
    unsigned long crtc;  // the one it stopped at
};

// Changes the layout from now to target, under a server grab, touching only
// the CRTCs that differ, with room for both on the way. Modes are found by
// their timings and names. Stops at the first refusal, leaving the rest.
ApplyResult applyScreenLayout(Display *display, const ScreenLayout &now, const ScreenLayout &target);

// The name of the output a CRTC drives, for messages.
void nameOfCrtc(Display *display, unsigned long crtc, char *name, size_t size);
// The name of an output, for messages.
void nameOfOutput(Display *display, unsigned long output, char *name, size_t size);
