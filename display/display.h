// The display layer: the monitor the picture fills, switched to README.txt's
// mode for the run, and the display given back as it was however the demo
// ends. main calls these in this order; the order of the steps, the choice of
// the mode, the viewer's messages and the exit hooks are the same on every
// window system (display_core.cpp), which has its own files for the rest.
#pragma once

#include "display_plan.h"

// First thing in main, with main's own arguments (GLUT takes its -display
// from them): makes sure no record or socket lands on a closed standard
// stream, refuses a display where another demo runs, and sets up what gives
// the display back should the demo end without doing so itself.
void guardDisplay(int argc, char **argv);

// After glutInit and glutGameModeString: notes what to give back, switches the
// primary monitor to the wanted mode where it can, and opens the window the
// picture fills; where the picture cannot be exact, says why on standard
// error. Every ending from here on gives the display back.
void takeDisplay(const WantedMode &wanted);

// Leaves game mode and gives back what the demo changed, once, and says in a
// line what is still not back; the caller then ends the process (with status
// 2 where it would have been 0 and something is not back).
void giveDisplayBack();
