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
static void coverAsItIs(const WantedMode &wanted, const MonitorInfo &primary, const char *why)
{
    MonitorInfo monitor = primary;
    bool showing = platformMonitorShowing(wanted.width, wanted.height, &monitor);
    if (!showing) {
        char where[320], line[768];
        snprintf(where, sizeof where, "%s; it covers %s as it is", why, monitor.name);
        ViewerPicture picture = viewerPicture(where, wanted, monitor.width, monitor.height);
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
        coverAsItIs(wanted, primary, "the display could not be read");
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
        coverAsItIs(wanted, primary, why);
        return;
    }
    MonitorInfo switched = primary;
    if (!platformSwitch(primary, choice.index, &switched, why, sizeof why)) {
        coverAsItIs(wanted, primary, why);
        return;
    }
    if (wanted.rate > 0 && !choice.rateFound)
        sayMissingRate(switched, wanted);
    platformOpenWindow(switched, true, wanted);
}

// Registered after glutInit, so that it runs before GLUT's own exit handler
// takes the windows and the connection down.
static void giveBackOnExit()
{
    exiting = true;
    giveDisplayBack();
}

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
    atexit(giveBackOnExit);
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
    platformGiveBack();
}
