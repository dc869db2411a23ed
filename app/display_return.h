// Giving the display back: the mode, the keyboard focus and the pointer the
// user had before the demo, however the demo ends.
#pragma once

// Before glutInit, with main's own arguments (GLUT takes its -display from
// them): makes sure GLUT opens the display it is meant to, and sets up what
// gives the display back should the demo end without doing so itself.
void guardDisplay(int argc, char **argv);

// After glutInit, before game mode: notes the mode, focus and pointer to give
// back, and starts listening for the endings the demo can see.
void rememberDisplay();

// Once the demo's window exists and is current.
void watchForEndings();

// Leaves game mode and gives back the keyboard focus; the caller then ends the
// process.
void giveDisplayBack();
