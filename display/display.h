// The display layer: the monitor the picture fills, switched to README.txt's
// mode for the run, and the display given back as it was however the demo
// ends. Called by main in this order; each window system has its own files.
#pragma once

// Before glutInit, with main's own arguments (GLUT takes its -display from
// them): makes sure GLUT opens the display it is meant to, and sets up what
// gives the display back should the demo end without doing so itself.
void guardDisplay(int argc, char **argv);

// After glutGameModeString: notes what to give back (the monitors' layout and
// modes, the focus, the pointer) before anything changes.
void rememberDisplay();

// Starts listening for the endings the demo can see, the process's exit
// among them, each of which gives the display back.
void listenForEndings();

// Switches the primary monitor to the game-mode string's mode where it can and
// opens the window the picture fills; where the picture cannot be exact, says
// why on standard error.
void enterFullScreen();

// Once the demo's window exists and is current.
void watchForEndings();

// Leaves game mode and gives back the layout, the focus and the pointer, once;
// the caller then ends the process.
void giveDisplayBack();
