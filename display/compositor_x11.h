// What the viewer is told once a Wayland compositor has placed the demo's
// window on XWayland: the output it chose, by the name the desktop gives it.
#pragma once

#include "display_plan.h"

#include <X11/Xlib.h>

// Reads the compositor and its outputs, as the window is opened: a frame of
// the run is no time to wait for a compositor's answers.
void readCompositor(Display *display);

// Says, in one line on standard error, what the picture is on the output
// under the window at x, y, width x height (X's coordinates), and what gives
// an exact one there; nothing where it is exact.
void sayCompositorLanding(Display *display, const WantedMode &wanted, int x, int y, int width, int height);
