// The outputs of the Wayland compositor that XWayland runs on, as the
// compositor tells its own clients: where each output is in the desktop's
// logical space, the mode it is driven at, and its scale. XWayland gives X
// programs the logical sizes, and the compositor scales what they draw up to
// the mode, so on a scaled output the viewer sees each X pixel larger than a
// pixel of the monitor. Read once, over a connection of the demo's own that
// is closed again; the decisions are plain functions of what was read.
#pragma once

#include <stddef.h>

const int MAX_WAYLAND_OUTPUTS = 16;
const int WAYLAND_OUTPUT_NAME_SIZE = 32;

struct WaylandOutput {
    char name[WAYLAND_OUTPUT_NAME_SIZE];  // the compositor's ("HEADLESS-1"); empty where it gives none
    int x;  // logical position
    int y;
    int width;  // logical size; 0 where the compositor gives none
    int height;
    int modeWidth;  // the current mode, turned as the output is
    int modeHeight;
    int scale;  // wl_output's whole-number scale
};

struct WaylandOutputs {
    int count;
    WaylandOutput outputs[MAX_WAYLAND_OUTPUTS];
};

// An X monitor as XWayland shows it to X programs.
struct XMonitorArea {
    const char *name;
    int x;
    int y;
    int width;
    int height;
};

// Reads the outputs of the compositor at waylandDisplay (a socket name in
// runtimeDir, or an absolute path), waiting for its answers a second at most.
// Only a socket that is the caller's own, no link, and served by a process of
// the caller's own user is used: false, quietly, for anything else, for no
// answer in time, and where either name is missing.
bool readWaylandOutputs(const char *waylandDisplay, const char *runtimeDir, WaylandOutputs *outputs);

// How many of the monitor's pixels across one X pixel of the monitor takes
// (2 at scale 2, 1.5 at 1.5): the output's mode width over the X monitor's
// width. The output is the one XWayland names the monitor after, otherwise
// the first at the monitor's logical position and size (where the compositor
// gives no logical size, the mode's over the scale). 1 where no output
// matches and where the factor rounds to 1.00.
double scaleSeenOn(const XMonitorArea &monitor, const WaylandOutputs &outputs);

// The factor above for the compositor named by WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR; 1 where there is none to read.
double compositorScaleOf(const XMonitorArea &monitor);
