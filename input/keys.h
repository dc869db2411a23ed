// Single-key control of the demo's settings.
#pragma once

// The GLUT keyboard callback; the mouse position is ignored.
void handleKey(unsigned char key, int x, int y);
