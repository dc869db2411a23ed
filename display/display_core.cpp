// The display core, the same on every window system: the order of the steps,
// the choice of the primary monitor's mode, what the viewer is told, and the
// exit hooks. The window system's files read, apply and report
// (display_backend.h).
#include "display.h"
#include "display_backend.h"

#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>

static bool givenBack;
static bool exiting;
// Part of the display is not back: an ending that would say all is well says otherwise.
static bool notAllBack;
// The exit status then, where the demo would have ended with 0.
static const int NOT_ALL_BACK_STATUS = 2;

void guardDisplay(int argc, char **argv)
{
    platformGuard(argc, argv);
}

static void say(const char *line)
{
    fprintf(stderr, "%s\n", line);
}

static void sayMissingRate(const MonitorInfo &monitor, const WantedMode &wanted)
{
    char line[256];
    describeMissingRate(monitor.name, wanted, monitor.refresh, monitor.wholeHertz, line, sizeof line);
    say(line);
}

// Where the mode is not switched the window covers one monitor as it is: the
// one that already shows the wanted size where one does, else the primary.
// Where that one shows the picture exactly, a monitor simply lacking the mode
// is not worth a word; a switch the server refused is, and so is a monitor
// that shows only part of the picture at a time.
static void coverAsItIs(const WantedMode &wanted, const MonitorInfo &primary, const char *why, bool refused)
{
    MonitorInfo monitor = primary;
    bool showing = platformMonitorShowing(wanted.width, wanted.height, &monitor);
    bool panned = monitor.viewWidth > 0;
    if (!showing || refused || panned) {
        char where[320], line[768];
        snprintf(where, sizeof where, "%s; it covers %s as it is", why, monitor.name);
        ViewerPicture picture = viewerPicture(where, wanted, monitor.width, monitor.height);
        if (panned) {
            picture.monitor = monitor.name;
            picture.viewWidth = monitor.viewWidth;
            picture.viewHeight = monitor.viewHeight;
        }
        describeViewerPicture(picture, line, sizeof line);
        say(line);
    } else if (wanted.rate > 0 && monitor.refresh > 0 && !runsAtRate(monitor.refresh, wanted.rate)) {
        sayMissingRate(monitor, wanted);
    }
    platformOpenWindow(monitor, false, wanted);
}

static bool offersSize(const OfferedMode *modes, int count, int width, int height)
{
    for (int i = 0; i < count; i++) {
        if (modes[i].width == width && modes[i].height == height)
            return true;
    }
    return false;
}

static void placePicture(const WantedMode &wanted)
{
    static OfferedMode modes[MAX_OFFERED_MODES];
    MonitorInfo primary = {};
    int count = 0;
    const char *whyNot = nullptr;
    if (!platformPrimary(&primary, modes, &count, &whyNot)) {
        coverAsItIs(wanted, primary, "the display could not be read", false);
        return;
    }
    if (whyNot) {
        // The compositor decides where the window goes, and the words wait
        // until it has.
        MonitorInfo monitor = primary;
        platformMonitorShowing(wanted.width, wanted.height, &monitor);
        platformOpenWindow(monitor, false, wanted);
        return;
    }
    char why[256];
    ModeChoice choice = chooseMode(modes, count, wanted, primary.refresh);
    if (choice.index < 0) {
        describeMissingMode(primary.name, wanted, primary.sideways,
                            offersSize(modes, count, wanted.height, wanted.width), why, sizeof why);
        coverAsItIs(wanted, primary, why, false);
        return;
    }
    MonitorInfo switched = primary;
    if (!platformSwitch(primary, choice.index, &switched, why, sizeof why)) {
        coverAsItIs(wanted, primary, why, true);
        return;
    }
    if (wanted.rate > 0 && !choice.rateFound)
        sayMissingRate(switched, wanted);
    platformOpenWindow(switched, true, wanted);
}

// Registered after glutInit, so that it runs before GLUT's own exit handler
// takes the windows and the connection down. Where the display is not all
// back, a process ending with 0 ends with NOT_ALL_BACK_STATUS instead, and
// at once: exit cannot be called again from here.
static void giveBackOnExit(int status)
{
    exiting = true;
    platformSayLandingNow();
    giveDisplayBack();
    if (notAllBack && status == 0) {
        fflush(nullptr);
        _Exit(NOT_ALL_BACK_STATUS);
    }
}

#ifdef _WIN32
static void giveBackAtExit()
{
    giveBackOnExit(0);
}
#else
static void giveBackAtExit(int status, void *)
{
    giveBackOnExit(status);
}
#endif

static void endOnWindowClose()
{
    // GLUT's exit handler closes the window too, after every other ending.
    if (!exiting)
        exit(0);
}

void takeDisplay(const WantedMode &wanted)
{
    platformRemember();
    platformListenForEndings();
#ifdef _WIN32
    atexit(giveBackAtExit);
#else
    // on_exit, unlike atexit, hands over the exit status.
    on_exit(giveBackAtExit, nullptr);
#endif
    placePicture(wanted);
    // The pointer would stand over the picture, where the crosshair is.
    glutSetCursor(GLUT_CURSOR_NONE);
    glutCloseFunc(endOnWindowClose);
    platformWatchWindow();
}

void giveDisplayBack()
{
    if (givenBack)
        return;
    givenBack = true;
    // GLUT gives back the mode its own game mode switched to, where it did.
    glutLeaveGameMode();
    char line[512];
    notAllBack = !platformGiveBack(line, sizeof line);
    if (notAllBack)
        say(line);
}
