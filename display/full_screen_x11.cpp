// Where the picture goes on X11. GLUT's game mode switches the whole screen
// through XF86VidMode, which a RandR 1.2 driver carries out on every output at
// once: each monitor is cloned to the demo's mode at +0+0, and switched back
// the same way. So where the server has RandR 1.2 the demo sets the run's
// layout itself (display_plan.h: the primary monitor at the mode, its
// neighbours moved out of its way) and opens a window that covers exactly
// that monitor. GLUT's game mode is the way in only where RandR 1.2 is
// missing.
//
// Where the mode is not switched the window covers one monitor as it is (the
// core says which). Either way the window asks the window manager to keep it
// full screen on that monitor, above docks and panels, and the demo checks
// where it landed.
//
// On XWayland too the window is one the compositor manages: a compositor
// gives the keyboard only to the X windows it manages and focuses. A window
// placed by the demo itself, as GLUT's game-mode window is, gets no keys on
// sway or KWin while a Wayland window such as the terminal has the focus;
// mutter shows it 10 pixels off the monitor's corner, and KWin not at all.
#include "compositor_x11.h"
#include "display_backend.h"
#include "display_x11.h"
#include "focus_x11.h"
#include "map_wait_x11.h"
#include "watchdog_x11.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/extensions/xf86vmode.h>
#include <stdio.h>

static const char WINDOW_TITLE[] = "Ghostrail";
static const unsigned SETTLE_POLL_MS = 50;
// How often the window is checked for being over its monitor and on top
// where no window manager keeps it there.
static const unsigned KEEP_POLL_MS = 200;
// How long a window manager may take to make the window full screen before
// the demo says where it is.
static const int LANDING_DEADLINE_MS = 5000;
static const long NET_WM_STATE_ADD = 1;
static const long FROM_APPLICATION = 1;
static const char WHOLE_SCREEN[] = "the screen";

// The primary monitor and its modes as platformPrimary read them.
static RandrMonitor primaryOutput;
static ModeLine offeredLines[MAX_OFFERED_MODES];
// The rate GLUT works out for each XF86VidMode mode, which it matches exactly.
static int glutRates[MAX_OFFERED_MODES];

static MonitorInfo target;
static WantedMode targetWanted;
// On XWayland the compositor, not the demo, decides where the window goes.
static bool compositorPlaces;
static bool landingWatched;
static int landingDeadline;
static bool focusSettled;
static bool inGameMode;

static bool layoutsSwitch()
{
    return displayBefore.layout.valid;
}

// Without RandR 1.2: the screen as one monitor, and the modes XF86VidMode lists.
static bool readScreenModes(Display *display, MonitorInfo *monitor, OfferedMode *modes, int *count)
{
    int screen = DefaultScreen(display);
    snprintf(monitor->name, sizeof monitor->name, "%s", WHOLE_SCREEN);
    monitor->width = DisplayWidth(display, screen);
    monitor->height = DisplayHeight(display, screen);
    const VideoModeRecord &now = displayBefore.videoMode;
    XF86VidModeModeInfo **lines = nullptr;
    int listed = 0;
    *count = 0;
    if (!now.valid || !XF86VidModeGetAllModeLines(display, screen, &listed, &lines))
        return true;
    for (int i = 0; i < listed && *count < MAX_OFFERED_MODES; i++) {
        const XF86VidModeModeInfo &line = *lines[i];
        double pixels = (double)line.htotal * line.vtotal;
        double refresh = pixels > 0 ? line.dotclock * 1000.0 / pixels : 0.0;
        if (line.hdisplay == now.width && line.vdisplay == now.height && (int)line.dotclock == now.dotClock)
            monitor->refresh = refresh;
        glutRates[*count] = pixels > 0 ? (int)(line.dotclock * 1000 / (line.htotal * line.vtotal)) : 0;
        modes[(*count)++] = {line.hdisplay, line.vdisplay, refresh, false};
    }
    XFree(lines);
    return true;
}

bool platformPrimary(MonitorInfo *monitor, OfferedMode *modes, int *count, const char **whyNot)
{
    Display *display = ownConnection();
    if (!display)
        return false;
    bool found = true;
    if (!layoutsSwitch()) {
        found = readScreenModes(display, monitor, modes, count);
    } else if (!findPrimaryMonitor(display, &primaryOutput)) {
        found = false;
    } else {
        *monitor = primaryOutput.info;
        *count = readOfferedModes(display, primaryOutput, modes, offeredLines, MAX_OFFERED_MODES);
        if (onXWayland(display))
            *whyNot = "XWayland cannot switch a monitor's mode";
    }
    return found;
}

bool platformMonitorShowing(int width, int height, MonitorInfo *monitor)
{
    Display *display = ownConnection();
    if (!display)
        return false;
    RandrMonitor showing;
    bool found = false;
    if (layoutsSwitch()) {
        found = findMonitorShowing(display, width, height, &showing);
        if (found)
            *monitor = showing.info;
    } else {
        int screen = DefaultScreen(display);
        found = DisplayWidth(display, screen) == width && DisplayHeight(display, screen) == height;
    }
    return found;
}

static void describeRefusal(Display *display, const ApplyResult &result, const MonitorInfo &primary,
                            const ModeLine &mode, char *why, size_t size)
{
    int width = primary.sideways ? (int)mode.height : (int)mode.width;
    int height = primary.sideways ? (int)mode.width : (int)mode.height;
    char other[MONITOR_NAME_SIZE];
    nameOfCrtc(display, result.crtc, other, sizeof other);
    switch (result.outcome) {
    case SCREEN_TOO_SMALL:
        snprintf(why, size, "the screen cannot grow to hold %dx%d on %s", width, height, primary.name);
        break;
    case TRANSFORM_REFUSED:
        snprintf(why, size, "the X server refused to take the scale or transform off %s", primary.name);
        break;
    case PANNING_REFUSED:
        snprintf(why, size, "the X server refused to turn the panning of %s off", primary.name);
        break;
    case CONFIG_REFUSED:
    case MODE_MISSING:
    case APPLIED:
        if (result.crtc == primaryOutput.crtc)
            snprintf(why, size, "the X server refused to switch %s to %dx%d", primary.name, width, height);
        else
            snprintf(why, size, "the X server refused to move %s out of the way of %s at %dx%d", other,
                     primary.name, width, height);
        break;
    }
}

// The run's layout, told to the watchdog before it is set, and read back as
// the server has it once set; undone where the server refuses part of it.
static bool switchLayout(const MonitorInfo &primary, int mode, MonitorInfo *switched, char *why, size_t size)
{
    Display *display = ownConnection();
    ScreenLayout now, run;
    if (!display || !readScreenLayout(display, &now) ||
        !planRunLayout(now, primaryOutput.crtc, offeredLines[mode], &run)) {
        snprintf(why, size, "the layout of the monitors could not be read");
        return false;
    }
    tellWatchdogOwn(run);
    ApplyResult result = applyScreenLayout(display, now, run);
    ScreenLayout after;
    bool read = readScreenLayout(display, &after);
    if (result.outcome != APPLIED) {
        describeRefusal(display, result, primary, offeredLines[mode], why, size);
        if (read)
            applyScreenLayout(display, after, planRestore(now, run, after));
        tellWatchdogOwn(displayBefore.layout);
        return false;
    }
    demoLayout = read ? after : run;
    tellWatchdogOwn(demoLayout);
    const CrtcLayout *crtc = findCrtc(demoLayout, primaryOutput.crtc);
    switched->x = crtc->x;
    switched->y = crtc->y;
    switched->width = crtc->width;
    switched->height = crtc->height;
    switched->refresh = refreshOf(offeredLines[mode]);
    return true;
}

static XErrorHandler gameModeErrorHandler;
static bool gameModeRefused;

static int noteRefusal(Display *, XErrorEvent *)
{
    gameModeRefused = true;
    return 0;
}

// GLUT's game mode, on servers without RandR 1.2. A mode the server lists but
// cannot show comes back as an X error after GLUT has made its window.
static bool switchGameMode(const OfferedMode &mode, int glutRate, MonitorInfo *switched, char *why, size_t size)
{
    char modeString[64];
    snprintf(modeString, sizeof modeString, "%dx%d:32@%d", mode.width, mode.height, glutRate);
    glutGameModeString(modeString);
    gameModeErrorHandler = XSetErrorHandler(noteRefusal);
    enterGameModeMapped();
    if (Display *display = glXGetCurrentDisplay())
        XSync(display, False);
    XSetErrorHandler(gameModeErrorHandler);
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE) && !gameModeRefused) {
        inGameMode = true;
        switched->width = mode.width;
        switched->height = mode.height;
        switched->refresh = mode.refresh;
        return true;
    }
    glutLeaveGameMode();
    snprintf(why, size, "the X server refused to switch %s to %dx%d", WHOLE_SCREEN, mode.width, mode.height);
    return false;
}

bool platformSwitch(const MonitorInfo &primary, int mode, MonitorInfo *switched, char *why, size_t size)
{
    if (layoutsSwitch())
        return switchLayout(primary, mode, switched, why, size);
    static OfferedMode modes[MAX_OFFERED_MODES];
    MonitorInfo screen;
    int count = 0;
    Display *display = ownConnection();
    if (display) {
        readScreenModes(display, &screen, modes, &count);
    }
    if (mode >= count) {
        snprintf(why, size, "the modes of %s could not be read", WHOLE_SCREEN);
        return false;
    }
    return switchGameMode(modes[mode], glutRates[mode], switched, why, size);
}

static bool windowManagerSupports(Display *display, Atom hint)
{
    if (!windowManagerRuns(display))
        return false;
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
static void askForFullScreen(Display *display, Window window, const MonitorInfo &monitor)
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
// monitor it was meant for, and on XWayland what the picture is on the output
// the compositor chose (sway, for one, opens it full screen on the output
// that has the focus, whatever it asks for; the output may be scaled). Not
// sooner: the window is made where it was meant to go, and the window manager
// may move it only after it has already marked it full screen, as sway does
// on a busy machine.
static bool checkLanding(Display *display)
{
    if (glutGet(GLUT_ELAPSED_TIME) < landingDeadline)
        return false;
    int x = 0, y = 0, width = 0, height = 0;
    if (!whereWindowIs(display, demoWindow, &x, &y, &width, &height))
        return true;
    if (compositorPlaces) {
        sayCompositorLanding(display, targetWanted, x, y, width, height);
        return true;
    }
    bool onTarget = x == target.x && y == target.y && width == target.width && height == target.height;
    if (!onTarget) {
        char why[160];
        snprintf(why, sizeof why, "the window manager put the window at %dx%d%+d%+d, not over %s at %dx%d%+d%+d",
                 width, height, x, y, target.name, target.width, target.height, target.x, target.y);
        ViewerPicture picture = viewerPicture(why, targetWanted, width, height);
        char line[512];
        describeViewerPicture(picture, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    }
    return true;
}

// Only where the compositor places the window: under a window manager the
// window may still be on its way, and would be reported where it passes.
void platformSayLandingNow()
{
    if (!landingWatched || !compositorPlaces)
        return;
    landingWatched = false;
    landingDeadline = 0;
    checkLanding(glXGetCurrentDisplay());
}

static void settleWindow(int)
{
    Display *display = glXGetCurrentDisplay();
    if (!focusSettled)
        focusSettled = settleFocus(display, demoWindow, mappedPastWindowManager());
    if (landingWatched)
        landingWatched = !checkLanding(display);
    if (!focusSettled || landingWatched)
        glutTimerFunc(SETTLE_POLL_MS, settleWindow, 0);
}

// Whether a viewable window other than the demo's stands above it over the
// monitor, among the children of the root window, listed bottom to top.
static bool coveredOnMonitor(Display *display)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool covered = false;
    for (unsigned int i = count; i-- > 0 && children[i] != demoWindow && !covered;) {
        XWindowAttributes above;
        covered = XGetWindowAttributes(display, children[i], &above) && above.map_state == IsViewable &&
                  above.x < target.x + target.width && target.x < above.x + above.width &&
                  above.y < target.y + target.height && target.y < above.y + above.height;
    }
    if (children)
        XFree(children);
    return covered;
}

// Windows come and go while the stack is read.
static int skipGoneWindow(Display *, XErrorEvent *)
{
    return 0;
}

// Where no window manager is left (one killed during the run, say), nothing
// keeps the window full screen and on top: it stays where the window
// manager's frame had it, a title bar's height down or tiled, and under the
// window that had the focus. The demo then keeps it there itself.
static void keepOverMonitor(int)
{
    Display *display = ownConnection();
    if (display && !windowManagerRuns(display)) {
        XErrorHandler previous = XSetErrorHandler(skipGoneWindow);
        int x = 0, y = 0, width = 0, height = 0;
        if (whereWindowIs(display, demoWindow, &x, &y, &width, &height) &&
            (x != target.x || y != target.y || width != target.width || height != target.height))
            XMoveResizeWindow(display, demoWindow, target.x, target.y, target.width, target.height);
        if (coveredOnMonitor(display))
            XRaiseWindow(display, demoWindow);
        settleFocus(display, demoWindow, false);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    glutTimerFunc(KEEP_POLL_MS, keepOverMonitor, 0);
}

static void openWindowOn(Display *display, const MonitorInfo &monitor, bool onXWayland)
{
    // Window managers open a window on the monitor that has the pointer, and
    // compositors and window managers make it full screen on the monitor it
    // stands on.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, monitor.x + monitor.width / 2,
                 monitor.y + monitor.height / 2);
    XSync(display, False);
    glutInitWindowPosition(monitor.x, monitor.y);
    glutInitWindowSize(monitor.width, monitor.height);
    createWindowMapped(WINDOW_TITLE);
    demoWindow = glXGetCurrentDrawable();
    compositorPlaces = onXWayland;
    if (compositorPlaces)
        readCompositor(display);
    askForFullScreen(glXGetCurrentDisplay(), demoWindow, monitor);
    landingWatched = true;
    landingDeadline = glutGet(GLUT_ELAPSED_TIME) + LANDING_DEADLINE_MS;
    if (!onXWayland)
        glutTimerFunc(KEEP_POLL_MS, keepOverMonitor, 0);
}

// Without a window manager that takes full-screen requests, GLUT sizes the
// game-mode window to the whole screen as it was at start-up, not to the mode:
// the monitor then shows the window's top-left corner, while the drawing fills
// the whole window. Kept at the mode's size, the window is exactly what the
// mode shows.
static void fitGameModeWindow(const MonitorInfo &monitor)
{
    glutReshapeWindow(monitor.width, monitor.height);
    demoWindow = glXGetCurrentDrawable();
}

// Without RandR 1.2, where the mode is not switched: a window over the screen.
static void coverScreen()
{
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    createWindowMapped(WINDOW_TITLE);
    glutFullScreen();
    demoWindow = glXGetCurrentDrawable();
}

void platformOpenWindow(const MonitorInfo &monitor, bool switched, const WantedMode &wanted)
{
    target = monitor;
    targetWanted = wanted;
    if (inGameMode && switched) {
        fitGameModeWindow(monitor);
    } else if (!layoutsSwitch()) {
        coverScreen();
    } else {
        Display *display = ownConnection();
        if (!display) {
            coverScreen();
        } else {
            openWindowOn(display, monitor, onXWayland(display));
        }
    }
    glutTimerFunc(SETTLE_POLL_MS, settleWindow, 0);
}
