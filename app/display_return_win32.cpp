// The display on Windows. The mode that game mode sets is a full-screen one
// that Windows keeps only while the process lives: however the process ends,
// the desktop gets its own mode back. What is left is to make sure GLUT opens
// the Windows display, and to leave game mode on the endings the demo sees.
#include "display_return.h"

#include <GL/freeglut.h>
#include <stdlib.h>
#include <string.h>

// Windows display devices are named like \\.\DISPLAY1.
static bool namesWindowsDisplayDevice(const char *name)
{
    return strncmp(name, "\\\\.\\", 4) == 0;
}

// Windows GLUT takes DISPLAY as the name of a Windows display device. An X
// server's display name there (Wine passes its own through; Unix-like shells
// and X servers for Windows export one) makes GLUT measure no screen at all.
void guardDisplay(int, char **)
{
    const char *name = getenv("DISPLAY");
    if (name && !namesWindowsDisplayDevice(name))
        _putenv("DISPLAY=");
}

void rememberDisplay()
{
}

void giveDisplayBack()
{
    glutLeaveGameMode();
}

static void endOnWindowClose()
{
    giveDisplayBack();
    exit(0);
}

void watchForEndings()
{
    glutCloseFunc(endOnWindowClose);
}
