// The watchdog: what gives the display back when the demo cannot, killed with
// SIGKILL or crashed. A child forked before GLUT starts, holding one end of a
// socket; when the demo ends, however it ends, the socket closes and the
// watchdog puts back whatever is still not as it was.
#pragma once

#include "display_x11.h"

// Before glutInit: the child has no part in GLUT's connection.
void startWatchdog();

// The record to put back, sent before anything changes, and then the window
// whose focus to hand back.
void tellWatchdog(const DisplayBefore &before);
void tellWatchdogWindow(Window window);
