// Giving the display back on X11. GLUT's game mode switches the video mode
// through XF86VidMode and hands the keyboard focus to its window with nothing
// to revert to, and it puts the mode back only when the demo leaves game mode
// itself. So every ending the process can see leaves game mode and hands the
// focus back before the process ends:
// - Escape and a window closed by the window manager, at once;
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT, from the main loop: the handler only
//   notes the signal, a GLUT timer picks it up, and the process then ends by
//   that same signal;
// - an X error, from the main loop, ending with status 1;
// - the connection lost while the server is still there (the client killed
//   with xkill), through a connection of its own, ending with status 1.
// What the process cannot see (SIGKILL, a crash) is left to a watchdog: a
// child forked before GLUT starts, holding one end of a socket. When the demo
// ends, however it ends, the socket closes and the watchdog puts back whatever
// is still not as it was.
#include "display_return.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// What the user had before game mode; sent to the watchdog as it stands.
struct DisplayBefore {
    char name[256];  // GLUT's -display argument; empty for $DISPLAY
    int screen;
    int dotClock;
    int width;
    int height;
    int viewportX;
    int viewportY;
    Window focus;  // PointerRoot where no window had it
    int pointerX;
    int pointerY;
};

static const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static const unsigned ENDINGS_POLL_MS = 50;
// The watchdog's end of the socket, once the watchdog has tidied its descriptors.
static const int WATCHDOG_SOCKET_FD = 3;

static DisplayBefore before;
static bool remembered;
static Window demoWindow;
static int watchdogSocket = -1;

static volatile sig_atomic_t endingSignal;
static bool leaving;
static bool xErrorSeen;
static char xErrorText[256];
static bool focusSettled;

static Display *openOwnConnection(const char *name)
{
    return XOpenDisplay(name[0] ? name : nullptr);
}

// Asked first, as Xlib complains on standard error of a missing extension.
static bool readModeLine(Display *display, int screen, int *dotClock, XF86VidModeModeLine *line)
{
    int eventBase, errorBase;
    return XF86VidModeQueryExtension(display, &eventBase, &errorBase) &&
           XF86VidModeGetModeLine(display, screen, dotClock, line);
}

static void freeModeLine(XF86VidModeModeLine &line)
{
    if (line.privsize)
        XFree(line.c_private);
}

static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

static void switchBackToMode(Display *display, const DisplayBefore &state)
{
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, state.screen, &count, &modes))
        return;
    // Matched the way GLUT matches the mode it gives back itself.
    for (int i = 0; i < count; i++) {
        if (modes[i]->hdisplay == state.width && modes[i]->vdisplay == state.height &&
            (int)modes[i]->dotclock == state.dotClock) {
            XF86VidModeSwitchToMode(display, state.screen, modes[i]);
            XF86VidModeSetViewPort(display, state.screen, state.viewportX, state.viewportY);
            XWarpPointer(display, None, RootWindow(display, state.screen), 0, 0, 0, 0, state.pointerX,
                         state.pointerY);
            break;
        }
    }
    XFree(modes);
}

// The focus goes back where nobody has it or it still names the demo's window.
static void giveFocusBack(Display *display, const DisplayBefore &state, Window window)
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None || (window != None && focus == window))
        XSetInputFocus(display, state.focus, RevertToPointerRoot, CurrentTime);
}

// Puts back, through a connection of its own, what the demo did not: the mode
// and the focus.
static void putBackFromOutside(const DisplayBefore &state, Window window)
{
    Display *display = openOwnConnection(state.name);
    if (!display)
        return;  // the server has gone, and the mode with it
    // The demo's window and the old focus may have gone meanwhile.
    XSetErrorHandler(ignoreXError);
    int dotClock = 0;
    XF86VidModeModeLine now;
    if (readModeLine(display, state.screen, &dotClock, &now)) {
        freeModeLine(now);
        if (now.hdisplay != state.width || now.vdisplay != state.height || dotClock != state.dotClock)
            switchBackToMode(display, state);
    }
    giveFocusBack(display, state, window);
    XCloseDisplay(display);
}

[[noreturn]] static void runWatchdog(int demoSocket)
{
    for (int ending : ENDING_SIGNALS)
        signal(ending, SIG_IGN);
    // Holds nothing of whoever started the demo: no terminal, no pipes. The
    // socket moves out of the way first, as a demo started with a standard
    // stream closed has it there.
    int socket = fcntl(demoSocket, F_DUPFD, WATCHDOG_SOCKET_FD + 1);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    dup2(socket, WATCHDOG_SOCKET_FD);
    closefrom(WATCHDOG_SOCKET_FD + 1);

    DisplayBefore state;
    if (recv(WATCHDOG_SOCKET_FD, &state, sizeof state, MSG_WAITALL) != (ssize_t)sizeof state)
        _exit(0);  // ended before game mode: nothing to give back
    Window window = None;
    recv(WATCHDOG_SOCKET_FD, &window, sizeof window, MSG_WAITALL);
    char ignored;
    while (recv(WATCHDOG_SOCKET_FD, &ignored, sizeof ignored, 0) > 0) {
    }
    putBackFromOutside(state, window);
    _exit(0);
}

static void tellWatchdog(const void *message, size_t size)
{
    if (watchdogSocket >= 0)
        send(watchdogSocket, message, size, MSG_NOSIGNAL);
}

void guardDisplay(int argc, char **argv)
{
    // GLUT removes its own arguments from argv, so the display it will open
    // is read before it starts.
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "-display") == 0) {
            snprintf(before.name, sizeof before.name, "%s", argv[i + 1]);
            break;
        }
    }
    // Without a watchdog the demo still gives back whatever ending it sees.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        runWatchdog(ends[1]);
    }
    close(ends[1]);
    if (pid > 0)
        watchdogSocket = ends[0];
    else
        close(ends[0]);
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
    if (remembered)
        putBackFromOutside(before, demoWindow);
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

void rememberDisplay()
{
    Display *display = openOwnConnection(before.name);
    if (display) {
        before.screen = DefaultScreen(display);
        XF86VidModeModeLine line;
        remembered = readModeLine(display, before.screen, &before.dotClock, &line);
        if (remembered) {
            before.width = line.hdisplay;
            before.height = line.vdisplay;
            freeModeLine(line);
            XF86VidModeGetViewPort(display, before.screen, &before.viewportX, &before.viewportY);
        }
        int revertTo = 0;
        XGetInputFocus(display, &before.focus, &revertTo);
        if (before.focus == None)
            before.focus = PointerRoot;
        Window root, child;
        int windowX, windowY;
        unsigned int buttons;
        XQueryPointer(display, RootWindow(display, before.screen), &root, &child, &before.pointerX,
                      &before.pointerY, &windowX, &windowY, &buttons);
        XCloseDisplay(display);
    }
    if (remembered)
        tellWatchdog(&before, sizeof before);
    listenForEndingSignals();
    XSetErrorHandler(noteXError);
    XSetIOErrorHandler(giveBackAfterLostConnection);
}

void giveDisplayBack()
{
    leaving = true;
    glutLeaveGameMode();
    Display *display = glXGetCurrentDisplay();
    if (!display || !remembered)
        return;
    giveFocusBack(display, before, demoWindow);
    XSync(display, False);
}

static void endBySignal(int ending)
{
    giveDisplayBack();
    signal(ending, SIG_DFL);
    raise(ending);
}

static void endAfterXError()
{
    giveDisplayBack();
    fprintf(stderr, "X error: %s\n", xErrorText);
    exit(1);
}

// The window GLUT opens where game mode does not come up gets the keys only
// if something gives it the focus; without a window manager, and after a
// program that left the focus with nobody, nothing does.
static void settleFocus()
{
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
        focusSettled = true;
        return;
    }
    Display *display = glXGetCurrentDisplay();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, demoWindow, &attributes) || attributes.map_state != IsViewable)
        return;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None)
        XSetInputFocus(display, demoWindow, RevertToPointerRoot, CurrentTime);
    focusSettled = true;
}

static void checkForEndings(int)
{
    if (endingSignal)
        endBySignal(endingSignal);
    if (xErrorSeen)
        endAfterXError();
    if (!focusSettled)
        settleFocus();
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}

static void endOnWindowClose()
{
    // GLUT's exit handler destroys the window too, after every other ending.
    if (leaving)
        return;
    giveDisplayBack();
    exit(0);
}

void watchForEndings()
{
    demoWindow = glXGetCurrentDrawable();
    if (remembered)
        tellWatchdog(&demoWindow, sizeof demoWindow);
    glutCloseFunc(endOnWindowClose);
    glutTimerFunc(ENDINGS_POLL_MS, checkForEndings, 0);
}
