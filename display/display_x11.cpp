// What the demo gives back on X11, recorded before it changes anything. With
// RandR 1.2 that is the whole monitor layout; without it, the video mode that
// GLUT's game mode switches through XF86VidMode. Both are put back through a
// connection of the demo's own, which works as well from the demo as from the
// watchdog or after the demo's own connection is gone.
#include "display.h"
#include "display_x11.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/extensions/xf86vmode.h>
#include <stdio.h>
#include <string.h>

DisplayBefore displayBefore;
Window demoWindow = None;

static bool givenBack;

void noteDisplayName(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "-display") == 0) {
            snprintf(displayBefore.name, sizeof displayBefore.name, "%s", argv[i + 1]);
            break;
        }
    }
}

Display *openOwnConnection(const char *name)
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

static void readVideoMode(Display *display, VideoModeRecord *record)
{
    record->screen = DefaultScreen(display);
    XF86VidModeModeLine line;
    record->valid = readModeLine(display, record->screen, &record->dotClock, &line);
    if (!record->valid)
        return;
    record->width = line.hdisplay;
    record->height = line.vdisplay;
    freeModeLine(line);
    XF86VidModeGetViewPort(display, record->screen, &record->viewportX, &record->viewportY);
}

// Matched the way GLUT matches the mode it gives back itself.
static void restoreVideoMode(Display *display, const VideoModeRecord &record)
{
    int dotClock = 0;
    XF86VidModeModeLine now;
    if (!record.valid || !readModeLine(display, record.screen, &dotClock, &now))
        return;
    freeModeLine(now);
    if (now.hdisplay == record.width && now.vdisplay == record.height && dotClock == record.dotClock)
        return;
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, record.screen, &count, &modes))
        return;
    for (int i = 0; i < count; i++) {
        if (modes[i]->hdisplay == record.width && modes[i]->vdisplay == record.height &&
            (int)modes[i]->dotclock == record.dotClock) {
            XF86VidModeSwitchToMode(display, record.screen, modes[i]);
            XF86VidModeSetViewPort(display, record.screen, record.viewportX, record.viewportY);
            break;
        }
    }
    XFree(modes);
}

void rememberDisplay()
{
    Display *display = openOwnConnection(displayBefore.name);
    if (!display)
        return;
    // Where RandR 1.2 is missing, GLUT's game mode is the way in.
    if (!readScreenLayout(display, &displayBefore.layout))
        readVideoMode(display, &displayBefore.videoMode);
    readFocus(display, &displayBefore.focus);
    XCloseDisplay(display);
    displayBefore.remembered = true;
}

static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

void putDisplayBack(const DisplayBefore &before, Window window)
{
    Display *display = openOwnConnection(before.name);
    if (!display)
        return;  // the server has gone, and the layout with it
    // The demo's window and the old focus may have gone meanwhile.
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    if (before.layout.valid)
        restoreScreenLayout(display, before.layout);
    else
        restoreVideoMode(display, before.videoMode);
    giveFocusBack(display, before.focus, window);
    putPointerBack(display, before.focus);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

void giveDisplayBack()
{
    if (givenBack)
        return;
    givenBack = true;
    // GLUT gives back the mode its own game mode switched to, where it did.
    glutLeaveGameMode();
    // Its requests reach the server before those of the demo's own connection.
    if (Display *glutDisplay = glXGetCurrentDisplay())
        XSync(glutDisplay, False);
    if (displayBefore.remembered)
        putDisplayBack(displayBefore, demoWindow);
}
