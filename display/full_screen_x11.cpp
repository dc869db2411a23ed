// Where the picture goes on X11. GLUT's game mode switches the whole screen
// through XF86VidMode, which a RandR 1.2 driver carries out on every output at
// once: each monitor is cloned to the demo's mode at +0+0, and switched back
// the same way. So where the server has RandR 1.2 the demo switches only the
// primary monitor's CRTC itself and opens a window that covers exactly that
// monitor; every other monitor keeps its mode, position and rotation. GLUT's
// game mode is the way in only where RandR 1.2 is missing.
//
// Where the mode is not switched (XWayland, which cannot change a monitor's
// mode; a mode the monitor lacks; a switch the server refuses) the window
// covers one monitor as it is: the one that already shows README.txt's mode
// where one does, otherwise the primary one. Either way the window asks the
// window manager to keep it full screen on that monitor, above docks and
// panels, and the demo checks where it landed.
//
// On XWayland too the window is one the compositor manages: a compositor
// gives the keyboard only to the X windows it manages and focuses. A window
// placed by the demo itself, as GLUT's game-mode window is, gets no keys on
// sway or KWin while a Wayland window such as the terminal has the focus;
// mutter shows it 10 pixels off the monitor's corner, and KWin not at all.
#include "display.h"
#include "display_x11.h"
#include "focus_x11.h"
#include "wayland_outputs.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <stdio.h>

static const char WINDOW_TITLE[] = "Ghostrail";
static const unsigned SETTLE_POLL_MS = 50;
// How long a window manager may take to make the window full screen before
// the demo says where it is.
static const int LANDING_DEADLINE_MS = 5000;
static const long NET_WM_STATE_ADD = 1;
static const long FROM_APPLICATION = 1;

// The mode README.txt asks for, as GLUT read it from the game-mode string.
struct Wanted {
    int width;
    int height;
    int rate;  // 0 where none is asked for
};

static Monitor target;
// On XWayland the compositor, not the demo, decides where the window goes.
static bool compositorPlaces;
static bool landingWatched;
static int landingDeadline;
static bool focusSettled;

static Wanted wantedMode()
{
    int rate = glutGameModeGet(GLUT_GAME_MODE_REFRESH_RATE);
    return {glutGameModeGet(GLUT_GAME_MODE_WIDTH), glutGameModeGet(GLUT_GAME_MODE_HEIGHT), rate > 0 ? rate : 0};
}

// What the viewer gets where the picture is not the mode README.txt names:
// everything is drawn to the window's size, and horizontal sizes are counted
// in README.txt's width, and a Wayland compositor may draw it all scale
// times as large. What the user can do about it follows, where there is
// something.
static void sayWhatTheViewerGets(const char *why, const Wanted &wanted, int width, int height,
                                 const char *remedy = "", double scale = 1.0)
{
    char consequence[320] = "";
    if (scale != 1.0)
        describeScaledPicture(consequence, sizeof consequence, width, height, scale, wanted.width);
    else if (wanted.width > 0 && width != wanted.width)
        snprintf(consequence, sizeof consequence, ", and widths and steps come out %.2f times as large",
                 (double)width / wanted.width);
    else if (wanted.width > 0)
        snprintf(consequence, sizeof consequence, ", widths and steps exact but not the mode's height");
    fprintf(stderr, "ghostrail: %s, so the picture is not exact: it is %dx%d%s%s\n", why, width, height, consequence,
            remedy);
}

static void sayWhichRate(const Monitor &monitor, const Wanted &wanted)
{
    fprintf(stderr, "ghostrail: %s has no %dx%d at %d Hz, so it runs at %.2f Hz\n", monitor.name, monitor.width,
            monitor.height, wanted.rate, monitor.refresh);
}

// The monitor the window covers where the mode is not switched. On XWayland
// the compositor may scale it.
static Monitor standIn(Display *display, const Wanted &wanted, const Monitor &primary, const char *why,
                       bool xwayland = false)
{
    Monitor monitor = primary;
    bool showing = findMonitorShowing(display, wanted.width, wanted.height, &monitor);
    double scale = xwayland ? compositorScaleOf({monitor.name, monitor.x, monitor.y, monitor.width, monitor.height})
                            : 1.0;
    if (!showing || scale != 1.0) {
        char where[256];
        snprintf(where, sizeof where, "%s; it covers %s as it is", why, monitor.name);
        sayWhatTheViewerGets(where, wanted, monitor.width, monitor.height, "", scale);
    } else if (wanted.rate > 0 && !runsAtRate(monitor.refresh, wanted.rate)) {
        sayWhichRate(monitor, wanted);
    }
    return monitor;
}

// Switches the primary monitor where it can; otherwise picks the monitor the
// window covers as it is.
static Monitor placePicture(Display *display, const Wanted &wanted, const Monitor &primary, bool xwayland)
{
    char why[256];
    if (xwayland)
        return standIn(display, wanted, primary, "XWayland cannot switch a monitor's mode", true);
    OutputMode mode;
    bool rateFound = false;
    if (wanted.width <= 0 || wanted.height <= 0 ||
        !findOutputMode(display, primary, wanted.width, wanted.height, wanted.rate, &mode, &rateFound)) {
        snprintf(why, sizeof why, "%s has no %dx%d mode", primary.name, wanted.width, wanted.height);
        return standIn(display, wanted, primary, why);
    }
    Monitor switched = primary;
    switched.width = wanted.width;
    switched.height = wanted.height;
    switched.mode = mode.mode;
    switched.refresh = mode.refresh;
    if (mode.mode != primary.mode) {
        switch (switchMonitorMode(display, displayBefore.layout, primary, mode)) {
        case SWITCHED:
            break;
        case SCREEN_TOO_SMALL:
            snprintf(why, sizeof why, "the screen cannot grow to hold %dx%d on %s", wanted.width, wanted.height,
                     primary.name);
            return standIn(display, wanted, primary, why);
        case SWITCH_REFUSED:
            snprintf(why, sizeof why, "the X server refused to switch %s to %dx%d", primary.name, wanted.width,
                     wanted.height);
            return standIn(display, wanted, primary, why);
        }
    }
    if (wanted.rate > 0 && !rateFound)
        sayWhichRate(switched, wanted);
    return switched;
}

static bool windowManagerSupports(Display *display, Atom hint)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &value) == Success &&
        value && format == 32) {
        const Atom *atoms = (const Atom *)value;
        for (unsigned long i = 0; i < count && !found; i++)
            found = atoms[i] == hint;
    }
    if (value)
        XFree(value);
    return found;
}

static void sendToWindowManager(Display *display, Window window, const char *message, const long data[5])
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    for (int i = 0; i < 5; i++)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

// Without a window manager the window stays where it was created, over the
// monitor; with one, it asks to be full screen on that monitor, which keeps it
// above docks and panels while it has the focus.
static void askForFullScreen(Display *display, Window window, const Monitor &monitor)
{
    Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!windowManagerSupports(display, fullScreen))
        return;
    int index = monitorIndex(display, monitor);
    if (index >= 0 && windowManagerSupports(display, XInternAtom(display, "_NET_WM_FULLSCREEN_MONITORS", False))) {
        const long monitors[5] = {index, index, index, index, FROM_APPLICATION};
        sendToWindowManager(display, window, "_NET_WM_FULLSCREEN_MONITORS", monitors);
    }
    const long state[5] = {NET_WM_STATE_ADD, (long)fullScreen, 0, FROM_APPLICATION, 0};
    sendToWindowManager(display, window, "_NET_WM_STATE", state);
    XFlush(display);
}

static bool whereWindowIs(Display *display, Window window, int *x, int *y, int *width, int *height)
{
    XWindowAttributes attributes;
    Window child;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, x, y, &child))
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// Once the deadline has passed, says so where the window did not land on the
// monitor it was meant for. Not sooner: the window is made where it was meant
// to go, and the window manager may move it only after it has already marked
// it full screen, as sway does on a busy machine.
static bool checkLanding(Display *display)
{
    if (glutGet(GLUT_ELAPSED_TIME) < landingDeadline)
        return false;
    int x = 0, y = 0, width = 0, height = 0;
    if (!whereWindowIs(display, demoWindow, &x, &y, &width, &height))
        return true;
    bool onTarget = x == target.x && y == target.y && width == target.width && height == target.height;
    if (!onTarget) {
        char why[160];
        snprintf(why, sizeof why, "the %s put the window at %dx%d%+d%+d, not over %s at %dx%d%+d%+d",
                 compositorPlaces ? "compositor" : "window manager", width, height, x, y, target.name, target.width,
                 target.height, target.x, target.y);
        // sway, for one, opens it full screen on the output that has the
        // focus, whatever it asks for.
        char remedy[128] = "";
        if (compositorPlaces)
            snprintf(remedy, sizeof remedy, "; start the demo from a terminal on the output at %dx%d%+d%+d for that one",
                     target.width, target.height, target.x, target.y);
        sayWhatTheViewerGets(why, wantedMode(), width, height, remedy);
    }
    return true;
}

static void settleWindow(int)
{
    Display *display = glXGetCurrentDisplay();
    if (!focusSettled)
        focusSettled = settleFocus(display, demoWindow);
    if (landingWatched)
        landingWatched = !checkLanding(display);
    if (!focusSettled || landingWatched)
        glutTimerFunc(SETTLE_POLL_MS, settleWindow, 0);
}

static void openWindowOn(Display *display, const Monitor &monitor, bool onXWayland)
{
    // Window managers open a window on the monitor that has the pointer, and
    // compositors and window managers make it full screen on the monitor it
    // stands on.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, monitor.x + monitor.width / 2,
                 monitor.y + monitor.height / 2);
    XSync(display, False);
    glutInitWindowPosition(monitor.x, monitor.y);
    glutInitWindowSize(monitor.width, monitor.height);
    glutCreateWindow(WINDOW_TITLE);
    demoWindow = glXGetCurrentDrawable();
    compositorPlaces = onXWayland;
    askForFullScreen(glXGetCurrentDisplay(), demoWindow, monitor);
    target = monitor;
    landingWatched = true;
    landingDeadline = glutGet(GLUT_ELAPSED_TIME) + LANDING_DEADLINE_MS;
}

// Without a window manager that takes full-screen requests, GLUT sizes the
// game-mode window to the whole screen as it was at start-up, not to the mode:
// the monitor then shows the window's top-left corner, while the drawing fills
// the whole window. Kept at the mode's size, the window is exactly what the
// mode shows.
static void fitWindowToMode()
{
    glutReshapeWindow(glutGameModeGet(GLUT_GAME_MODE_WIDTH), glutGameModeGet(GLUT_GAME_MODE_HEIGHT));
}

static XErrorHandler gameModeErrorHandler;
static bool gameModeRefused;

static int noteRefusal(Display *, XErrorEvent *)
{
    gameModeRefused = true;
    return 0;
}

// GLUT's game mode, on servers without RandR 1.2. A mode the server lists but
// cannot show comes back as an X error after GLUT has made its window; the
// demo then covers the screen as it is instead.
static void enterGameMode(const Wanted &wanted)
{
    gameModeErrorHandler = XSetErrorHandler(noteRefusal);
    glutEnterGameMode();
    if (Display *display = glXGetCurrentDisplay())
        XSync(display, False);
    XSetErrorHandler(gameModeErrorHandler);
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE) && !gameModeRefused) {
        fitWindowToMode();
        demoWindow = glXGetCurrentDrawable();
        return;
    }
    glutLeaveGameMode();
    glutInitWindowPosition(0, 0);
    int width = glutGet(GLUT_SCREEN_WIDTH), height = glutGet(GLUT_SCREEN_HEIGHT);
    glutInitWindowSize(width, height);
    glutCreateWindow(WINDOW_TITLE);
    glutFullScreen();
    demoWindow = glXGetCurrentDrawable();
    char why[96];
    snprintf(why, sizeof why, "the display could not be switched to %dx%d; the window covers the screen",
             wanted.width, wanted.height);
    if (width != wanted.width || height != wanted.height)
        sayWhatTheViewerGets(why, wanted, width, height);
}

void enterFullScreen()
{
    Wanted wanted = wantedMode();
    Display *display = displayBefore.layout.valid ? openOwnConnection(displayBefore.name) : nullptr;
    Monitor primary;
    if (!display || !findPrimaryMonitor(display, &primary)) {
        if (display)
            XCloseDisplay(display);
        enterGameMode(wanted);
    } else {
        bool xwayland = onXWayland(display);
        openWindowOn(display, placePicture(display, wanted, primary, xwayland), xwayland);
        XCloseDisplay(display);
    }
    glutTimerFunc(SETTLE_POLL_MS, settleWindow, 0);
}
