// The watchdog: what gives the display back when the demo cannot, killed with
// SIGKILL or crashed, or its whole process group ended. A child forked before
// GLUT starts, in a session of its own, holding one end of a socket and a
// connection of its own to the display; when the demo's end of the socket
// closes, however it ends, the watchdog puts back what the demo changed and
// still holds the demo's values, unless the demo said it had given the display
// back. The connection, held from before the demo changed anything, is how it
// knows the server is the same one: a server that has gone takes it along.
// The watchdog also owns, for the demo's whole run, the selection that tells
// another demo the display is taken.
#pragma once

#include "display_x11.h"

#include <sys/types.h>

enum Claim {
    CLAIMED,          // the display is this demo's until the watchdog ends
    TAKEN,            // another demo has it
    UNGUARDED,        // no watchdog (no fork, no display to open)
};

// Before glutInit: the child has no part in GLUT's connection.
void startWatchdog(const char *displayName);

// Waits for the watchdog's claim on the display, which it makes while GLUT
// starts. For TAKEN, *owner is the other demo's process id (0 where it did
// not say).
Claim awaitClaim(long *owner);

// What to put back, sent before anything changes; then the layout the demo
// sets for the run, before it sets it; the window whose focus to hand back;
// and, once it has, that the demo has given the display back, which frees the
// display for the next demo.
void tellWatchdogBefore(const DisplayRecord &before);
void tellWatchdogOwn(const ScreenLayout &own);
void tellWatchdogWindow(Window window);
void tellWatchdogGivenBack();
