// The endings the demo can see on X11, each of which gives the display back
// before the process ends:
// - Escape, and the window closed by the window manager: the process exits,
//   and its exit handler gives the display back;
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT, from the main loop: the handler only
//   notes the signal, a GLUT timer picks it up, and the process then ends by
//   that same signal;
// - an X error, from the main loop, ending with status 1;
// - the connection lost while the server is still there (the client killed
//   with xkill), through a connection of its own, ending with status 1.
// What the process cannot see (SIGKILL, a crash) is left to the watchdog.
#include "display.h"
#include "display_x11.h"
#include "watchdog_x11.h"

#include <GL/freeglut.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static const unsigned ENDINGS_POLL_MS = 50;

static volatile sig_atomic_t endingSignal;
static bool exiting;
static bool xErrorSeen;
static char xErrorText[256];

void guardDisplay(int argc, char **argv)
{
    noteDisplayName(argc, argv);
    startWatchdog();
}

static void noteEndingSignal(int ending)
{
    endingSignal = ending;
}

static int noteXError(Display *display, XErrorEvent *event)
{
    if (!xErrorSeen)
        XGetErrorText(display, event->error_code, xErrorText, sizeof xErrorText);
    xErrorSeen = true;
    return 0;
}

static int giveBackAfterLostConnection(Display *)
{
    if (displayBefore.remembered)
        putDisplayBack(displayBefore, demoWindow);
    // Not exit: GLUT's exit handler would go on talking to the dead connection.
    _exit(1);
}

static void listenForEndingSignals()
{
    for (int ending : ENDING_SIGNALS) {
        // A signal ignored by whoever started the demo (nohup, a background
        // job) stays ignored.
        struct sigaction current;
        sigaction(ending, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = noteEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(ending, &action, nullptr);
    }
}

// Registered after glutInit, so that it runs before GLUT's own exit handler
// takes the windows and the connection down.
static void giveBackOnExit()
{
    exiting = true;
    giveDisplayBack();
}

void listenForEndings()
{
    if (displayBefore.remembered)
        tellWatchdog(displayBefore);
    listenForEndingSignals();
    XSetErrorHandler(noteXError);
    XSetIOErrorHandler(giveBackAfterLostConnection);
    atexit(giveBackOnExit);
}

static void endBySignal(int ending)
{
    giveDisplayBack();
    signal(ending, SIG_DFL);
    raise(ending);
}

static void checkForEndings(int)
{
    if (endingSignal)
        endBySignal(endingSignal);
    if (xErrorSeen) {
        fprintf(stderr, "X error: %s\n", xErrorText);
        exit(1);
    }
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}

static void endOnWindowClose()
{
    // GLUT's exit handler closes the window too, after every other ending.
    if (!exiting)
        exit(0);
}

void watchForEndings()
{
    if (displayBefore.remembered)
        tellWatchdogWindow(demoWindow);
    glutCloseFunc(endOnWindowClose);
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}
