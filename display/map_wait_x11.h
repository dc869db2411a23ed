// GLUT's window made with a bounded wait for its map. freeglut waits inside
// glutCreateWindow and glutEnterGameMode for the window's MapNotify, without
// limit; a window manager that is stopped, dies with the map request unread,
// or loses it (openbox, early in its start-up) would hold the demo there
// with the display switched and the signals only noted.
#pragma once

// glutCreateWindow, where the wait for the map acts on the ending signals,
// asks again for a map a window manager may have lost, and maps and raises
// the window itself where no window manager has mapped it in time.
int createWindowMapped(const char *title);

// glutEnterGameMode with the same wait.
void enterGameModeMapped();

// Whether the window was mapped by the demo itself past a window manager
// that runs but did not map it (one stopped, say): nothing then gives the
// window the focus.
bool mappedPastWindowManager();
