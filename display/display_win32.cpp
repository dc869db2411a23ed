// The Win32 backend's start and end. GLUT's game mode changes one display
// device with ChangeDisplaySettingsEx: the one DISPLAY names, and otherwise
// the default device, which is the primary display; no other display is named
// in any of its calls. It notes that device's mode when it enters game mode
// and sets it again when it leaves, and the mode it sets is a full-screen one
// that Windows drops when the process ends, however it ends. What is left
// here is to make sure GLUT opens the Windows display; the core leaves game
// mode on the endings the demo sees (Escape, the window closed).
#include "display_backend.h"
#include "display_win32.h"

#include <stdlib.h>
#include <string.h>

// Windows display devices are named like \\.\DISPLAY1.
static bool namesWindowsDisplayDevice(const char *name)
{
    return strncmp(name, "\\\\.\\", 4) == 0;
}

const char *displayDeviceName()
{
    const char *name = getenv("DISPLAY");
    return name && namesWindowsDisplayDevice(name) ? name : nullptr;
}

// Windows GLUT takes DISPLAY as the name of a Windows display device. An X
// server's display name there (Wine passes its own through; Unix-like shells
// and X servers for Windows export one) makes GLUT measure no screen at all.
void platformGuard(int, char **)
{
    const char *name = getenv("DISPLAY");
    if (name && !namesWindowsDisplayDevice(name))
        _putenv("DISPLAY=");
}

// GLUT notes the display device's mode itself as it enters game mode.
void platformRemember()
{
}

// Any end the demo does not see (Ctrl+C in the console, the process killed)
// is left to Windows, which drops the demo's full-screen mode with the process.
void platformListenForEndings()
{
}

void platformWatchWindow()
{
}

// Windows puts the window where it is asked: there is no landing to report.
void platformSayLandingNow()
{
}

// GLUT sets the device's mode back as it leaves game mode.
bool platformGiveBack(char *, size_t)
{
    return true;
}
