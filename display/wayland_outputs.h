// The outputs of the Wayland compositor that XWayland runs on, as the
// compositor tells its own clients: where each output is in the desktop's
// logical space, the mode it is driven at, and its scale. XWayland gives X
// programs the logical sizes, and the compositor scales what they draw up to
// the mode, so on a scaled output the viewer sees each X pixel larger than a
// pixel of the monitor. Read once, over a connection of the demo's own that
// is closed again; what the viewer is told is a plain function of what was
// read (display_plan.h).
#pragma once

#include "display_plan.h"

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

// Reads the outputs of the compositor at waylandDisplay (a socket name in
// runtimeDir, or an absolute path), waiting for its answers a second at most.
// Only a socket that is the caller's own, no link, and served by a process of
// the caller's own user is used: false, quietly, for anything else, for no
// answer in time, and where either name is missing.
bool readWaylandOutputs(const char *waylandDisplay, const char *runtimeDir, WaylandOutputs *outputs);

// The outputs as the demo tells the viewer of them: each by the name the
// desktop's settings give it, at its logical place and size (the mode over
// the scale where the compositor gives no logical size), with its mode.
// Returns how many, at most max.
int compositorOutputsOf(const WaylandOutputs &outputs, CompositorOutput *list, int max);
