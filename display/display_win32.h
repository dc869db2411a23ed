// What the Win32 backend's files share.
#pragma once

// The display device GLUT's game mode switches: the one DISPLAY names, or null
// for the default device, the primary display.
const char *displayDeviceName();
