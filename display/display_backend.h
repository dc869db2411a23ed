// What each window system gives the display core (display_core.cpp): it
// reads, applies and reports, and decides nothing the core decides. X11 has
// the RandR and XF86VidMode backends (display_x11.cpp and the files beside
// it), Windows the Win32 one (display_win32.cpp, full_screen_win32.cpp).
#pragma once

#include "display_plan.h"

#include <stddef.h>

const int MONITOR_NAME_SIZE = 64;
const int MAX_OFFERED_MODES = 256;

// A monitor where the picture may go, as the viewer sees it.
struct MonitorInfo {
    char name[MONITOR_NAME_SIZE];
    int x;
    int y;
    int width;
    int height;
    double refresh;  // Hz; 0 where the window system does not say
    bool wholeHertz; // the window system gives the rate in whole hertz only (Windows)
    bool sideways;   // turned a quarter either way
    // Where it pans over a larger area: the part of it shown at a time, which
    // follows the pointer; 0 where it shows all of it.
    int viewWidth;
    int viewHeight;
};

// Before glutInit (see guardDisplay); ends the process where the display is
// another demo's.
void platformGuard(int argc, char **argv);

// Notes what to give back, before anything changes.
void platformRemember();

// Starts listening for the endings only this window system shows (signals, a
// lost connection, its errors); each gives the display back.
void platformListenForEndings();

// The primary monitor and the modes it offers. whyNot is set where no mode of
// it can be switched (XWayland, where the compositor also decides where the
// window goes, and platformOpenWindow says what the picture is once it has).
// False where there is no monitor to read.
bool platformPrimary(MonitorInfo *monitor, OfferedMode *modes, int *count, const char **whyNot);

// Switches the primary monitor to one of its offered modes, as the core chose
// it; fills in the monitor as switched, or says why it could not (the display
// then as it was).
bool platformSwitch(const MonitorInfo &primary, int mode, MonitorInfo *switched, char *why, size_t size);

// The first monitor that shows a picture of the given size, the primary first.
bool platformMonitorShowing(int width, int height, MonitorInfo *monitor);

// Opens the picture's window over the monitor (or takes the one game mode
// opened, where switched) and watches where it lands; the wanted mode is for
// what the demo says should it land elsewhere, or on a compositor's scaled
// output.
void platformOpenWindow(const MonitorInfo &monitor, bool switched, const WantedMode &wanted);

// Once the window exists: the endings that need it.
void platformWatchWindow();

// At a normal ending, says what the picture was where the demo ends before
// it has said so (a compositor's scaled output, say, in a short run).
void platformSayLandingNow();

// Gives back what the demo changed, after GLUT has left game mode, and checks
// it; false where something is still not back, which the line then says.
bool platformGiveBack(char *line, size_t size);
