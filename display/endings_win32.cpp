// The endings the demo sees on Windows: Escape and the window closed end the
// process, whose exit handler leaves game mode. Any other end (Ctrl+C in the
// console, the process killed) leaves it to Windows, which drops the demo's
// full-screen mode with the process.
#include "display.h"

#include <GL/freeglut.h>
#include <stdlib.h>

static bool exiting;

static void giveBackOnExit()
{
    exiting = true;
    giveDisplayBack();
}

void listenForEndings()
{
    atexit(giveBackOnExit);
}

static void endOnWindowClose()
{
    if (!exiting)
        exit(0);
}

void watchForEndings()
{
    glutCloseFunc(endOnWindowClose);
}
