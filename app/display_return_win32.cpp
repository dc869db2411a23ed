// Giving the display back on Windows. The mode that game mode sets is a
// full-screen one that Windows keeps only while the process lives: however
// the process ends, the desktop gets its own mode back. What is left is to
// leave game mode on the endings the demo itself sees.
#include "display_return.h"

#include <GL/freeglut.h>
#include <stdlib.h>

void guardDisplay(int, char **)
{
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
