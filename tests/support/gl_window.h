// In-process drawing tests: a private Xvfb, GLUT initialised on it, and one
// window over the whole screen with the demo's display mode, its context current.
#pragma once

#include "x_display.h"

extern const int TEST_SCREEN_WIDTH;
extern const int TEST_SCREEN_HEIGHT;

// What the screen shows once the frames drawn so far have reached it.
Picture screenAfterDrawing();
