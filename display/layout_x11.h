// The X screen's monitors as RandR 1.2 describes them: the screen's size, each
// CRTC's mode, position, rotation and outputs, and the primary output. The
// demo changes one CRTC for the run (growing the screen where its new mode
// needs the room) and puts the whole record back afterwards. Nothing here
// knows about signals, the watchdog or GLUT.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

const int MAX_CRTCS = 32;
const int MAX_CRTC_OUTPUTS = 8;
const int OUTPUT_NAME_SIZE = 32;

struct CrtcLayout {
    RRCrtc crtc;
    RRMode mode;  // None where the CRTC is off
    int x;
    int y;
    Rotation rotation;
    int outputCount;
    RROutput outputs[MAX_CRTC_OUTPUTS];
};

// Plain data, so that it can be sent to the watchdog as it stands.
struct ScreenLayout {
    bool valid;  // RandR 1.2 or later, and every CRTC fitted in the record
    int width;   // pixels
    int height;
    int mmWidth;
    int mmHeight;
    RROutput primary;  // None where no output is primary
    int crtcCount;
    CrtcLayout crtcs[MAX_CRTCS];
};

// An output that shows a picture, where it sits on the screen and how.
struct Monitor {
    RROutput output;
    RRCrtc crtc;
    RRMode mode;
    char name[OUTPUT_NAME_SIZE];
    int x;
    int y;
    int width;  // as the viewer sees it, rotation applied
    int height;
    double refresh;  // Hz
};

struct OutputMode {
    RRMode mode;
    double refresh;  // Hz
};

// Reads the layout through a connection opened after the last change to it:
// Xlib keeps the screen's size in millimetres as it was when it connected.
bool readScreenLayout(Display *display, ScreenLayout *layout);
bool sameScreenLayout(const ScreenLayout &a, const ScreenLayout &b);

// The primary output, or where none is primary the first connected output
// with a CRTC that shows something.
bool findPrimaryMonitor(Display *display, Monitor *monitor);
// The first output that shows a picture of the given size, the primary first.
bool findMonitorShowing(Display *display, int width, int height, Monitor *monitor);

// The monitor's number as window managers count monitors, the way Xinerama
// does, which on a RandR 1.5 server is the order of its monitor list; -1
// where the server has no such list or the monitor is not in it.
int monitorIndex(Display *display, const Monitor &monitor);

// Whether a mode's refresh rate counts as the whole number README.txt asks for.
bool runsAtRate(double refresh, int rate);

// XWayland, whose outputs are a Wayland compositor's: it cannot switch their
// modes, and the compositor places the windows and gives the keyboard.
bool onXWayland(Display *display);

// The monitor's mode for a picture of the given size: at the rate asked for
// where the output has it (rate 0 asks for none), otherwise at the rate it
// runs at now where the size has it, otherwise the first the server lists,
// which is the preferred or the fastest.
bool findOutputMode(Display *display, const Monitor &monitor, int width, int height, int rate,
                    OutputMode *found, bool *rateFound);

enum SwitchResult {
    SWITCHED,
    SCREEN_TOO_SMALL,  // the screen cannot grow as far as the mode needs
    SWITCH_REFUSED,
};

// Puts the monitor's CRTC into the mode at its own position, rotation and
// outputs, growing the screen first where the mode needs more room, all under
// a server grab; undoes the growing where the server refuses the mode.
SwitchResult switchMonitorMode(Display *display, const ScreenLayout &before, const Monitor &monitor,
                               const OutputMode &mode);

// Puts every CRTC, the screen's size and the primary output back as recorded,
// changing only what differs. Errors are swallowed: this runs on the way out.
void restoreScreenLayout(Display *display, const ScreenLayout &layout);
