// The X11 backend's start and end: the guard before GLUT starts (standard
// streams, the display GLUT opens, the watchdog and its claim on the display),
// the record of what to give back, and the endings the demo can see, each of
// which gives the display back before the process ends:
// - Escape, and the window closed by the window manager: the process exits,
//   and the core's exit hook gives the display back;
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT: the handler only notes the signal,
//   which a GLUT timer picks up (and the wait for the window's map, before
//   the main loop runs), and the process then ends by that same signal. Where
//   nothing picks it up in time (Xlib waits on a server that does not
//   answer), the process ends by it all the same and leaves the display to
//   the watchdog;
// - an X error, from the main loop, ending with status 1;
// - the connection lost while the server is still there (the client killed
//   with xkill), through a connection of its own, ending with status 1.
// What the process cannot see (SIGKILL, a crash, its group killed) is left to
// the watchdog.
#include "display.h"
#include "display_backend.h"
#include "display_x11.h"
#include "endings_x11.h"
#include "watchdog_x11.h"
#include "text/escape.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

static const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static const unsigned ENDINGS_POLL_MS = 50;
// How long a noted signal may wait for the demo to act on it.
static const int SIGNAL_GRACE_MS = 900;

static volatile sig_atomic_t endingSignal;
static bool xErrorSeen;
static char xErrorText[256];

// A descriptor 0 to 2 that is closed would be the next one opened: the
// watchdog's socket, say, which anything written to standard error would
// then corrupt.
static void keepStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            break;
    }
}

static std::string shownPath(const char *text)
{
    std::string out(escapedSize(PATH_MAX), '\0');
    escapeText(text, strlen(text), &out[0], PATH_MAX);
    out.resize(strlen(out.c_str()));
    return out;
}

// GLUT's line for a display it cannot open quotes the display's name and the
// program's path byte for byte, escape sequences and all: the same line, in
// GLUT's words that callers know, is said here first with both escaped.
static void refuseUnopenableDisplay(const char *program)
{
    Display *display = XOpenDisplay(demoDisplayName);
    if (display) {
        XCloseDisplay(display);
        return;
    }
    fprintf(stderr, "freeglut (%s): failed to open display '%s'\n", shownPath(program ? program : "").c_str(),
            shownPath(XDisplayName(demoDisplayName)).c_str());
    exit(1);
}

void platformGuard(int argc, char **argv)
{
    keepStandardStreamsOpen();
    demoDisplayName = displayGlutOpens(argc, argv, getenv("DISPLAY"));
    // The watchdog first: the demo may wait in Xlib's connection set-up for
    // good, and the watchdog must be there to go when the demo does.
    startWatchdog(demoDisplayName);
    refuseUnopenableDisplay(argc > 0 ? argv[0] : nullptr);
    // Until glutInit has returned: see tolerateGoneWindows.
    tolerateGoneWindows(true);
}

// Nothing on the display has changed yet: a display another demo has is left
// as it is.
static void refuseTakenDisplay()
{
    long owner = 0;
    if (awaitClaim(&owner) != TAKEN)
        return;
    const char *name = XDisplayName(demoDisplayName);
    if (owner > 0)
        fprintf(stderr, "ghostrail: another ghostrail (process %ld) runs on display %s; end it first\n", owner, name);
    else
        fprintf(stderr, "ghostrail: another ghostrail runs on display %s; end it first\n", name);
    exit(-1);
}

void platformRemember()
{
    tolerateGoneWindows(false);
    refuseTakenDisplay();
    Display *display = ownConnection();
    if (!display)
        return;
    recordDisplay(display, &displayBefore);
    demoLayout = displayBefore.layout;
    tellWatchdogBefore(displayBefore);
}

// The watchdog hears that the display is back only once it is checked: what
// the demo could not give back is then the watchdog's to finish.
static bool giveBack(char *line, size_t size)
{
    if (!displayBefore.remembered)
        return true;
    Display *display = ownConnection();
    if (!display)
        return true;  // the server has gone, and the layout with it
    bool whole = putDisplayBack(display, displayBefore, demoLayout, demoWindow, line, size);
    if (whole)
        tellWatchdogGivenBack();
    return whole;
}

bool platformGiveBack(char *line, size_t size)
{
    // GLUT's requests reach the server before those of the demo's own connection.
    if (Display *glutDisplay = glXGetCurrentDisplay())
        XSync(glutDisplay, False);
    return giveBack(line, size);
}

static void noteEndingSignal(int ending)
{
    if (endingSignal)
        return;
    endingSignal = ending;
    itimerval grace = {};
    grace.it_value.tv_usec = SIGNAL_GRACE_MS * 1000;
    setitimer(ITIMER_REAL, &grace, nullptr);
}

// The demo did not get to the signal in time: it ends by it now, as it would
// have without a handler. An alarm from outside ends it as alarms do.
static void endByNotedSignalNow(int)
{
    if (!endingSignal)
        endingSignal = SIGALRM;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(endingSignal, &byDefault, nullptr);
    raise(endingSignal);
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
    // The demo's own connection goes the same way where the server has gone:
    // writing to it then fails, without SIGPIPE, and ends the process here.
    static bool lost;
    if (lost)
        _exit(1);
    lost = true;
    signal(SIGPIPE, SIG_IGN);
    char line[512];
    if (!giveBack(line, sizeof line))
        fprintf(stderr, "%s\n", line);
    // Not exit: GLUT's exit handler would go on talking to the dead connection.
    _exit(1);
}

void platformListenForEndings()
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
    struct sigaction grace = {};
    grace.sa_handler = endByNotedSignalNow;
    sigemptyset(&grace.sa_mask);
    sigaction(SIGALRM, &grace, nullptr);
    XSetErrorHandler(noteXError);
    XSetIOErrorHandler(giveBackAfterLostConnection);
}

void endOnNotedSignal()
{
    int ending = endingSignal;
    if (!ending)
        return;
    giveDisplayBack();
    signal(ending, SIG_DFL);
    raise(ending);
}

static void checkForEndings(int)
{
    endOnNotedSignal();
    if (xErrorSeen) {
        fprintf(stderr, "X error: %s\n", xErrorText);
        exit(1);
    }
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}

void platformWatchWindow()
{
    tellWatchdogWindow(demoWindow);
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}
