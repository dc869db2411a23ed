// What the demo gives back on X11, recorded before it changes anything. With
// RandR 1.2 that is the whole monitor layout; without it, the video mode that
// GLUT's game mode switches through XF86VidMode. Both are put back through a
// connection of the caller's own, which works as well from the demo as from
// the watchdog or after GLUT's connection is gone.
#include "display_x11.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/xf86vmode.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

DisplayRecord displayBefore;
ScreenLayout demoLayout;
Window demoWindow = None;
const char *demoDisplayName;

Display *ownConnection()
{
    static Display *display;
    if (display)
        return display;
    display = XOpenDisplay(demoDisplayName);
    // So that the screen's millimetres read as they are after a change.
    if (display && hasRandR(display, 2))
        XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
    return display;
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

void recordDisplay(Display *display, DisplayRecord *record)
{
    // Where RandR 1.2 is missing, GLUT's game mode is the way in.
    if (!readScreenLayout(display, &record->layout))
        readVideoMode(display, &record->videoMode);
    readFocus(display, &record->focus);
    record->focus.compositorFocuses = onXWayland(display);
    record->remembered = true;
}

static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Names the outputs of the gaps and says them in one line.
static void describeGaps(Display *display, const RestoreGap *gaps, int count, char *line, size_t size)
{
    static char names[MAX_RESTORE_GAPS][MONITOR_NAME_SIZE];
    const char *pointers[MAX_RESTORE_GAPS];
    for (int i = 0; i < count; i++) {
        if (gaps[i].output)
            nameOfOutput(display, gaps[i].output, names[i], sizeof names[i]);
        else
            nameOfCrtc(display, gaps[i].crtc, names[i], sizeof names[i]);
        pointers[i] = names[i];
    }
    describeRestoreGaps(gaps, pointers, count, line, size);
}

// The planned layout applied, read back, and what differs applied once more.
static bool restoreLayout(Display *display, const ScreenLayout &now, const ScreenLayout &planned, char *line,
                          size_t size)
{
    applyScreenLayout(display, now, planned);
    static RestoreGap gaps[MAX_RESTORE_GAPS];
    int count = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        ScreenLayout after;
        if (!readScreenLayout(display, &after)) {
            if (line)
                snprintf(line, size, "ghostrail: the layout of the monitors could not be read back once given back");
            return false;
        }
        count = restoreGaps(planned, after, gaps, MAX_RESTORE_GAPS);
        if (count == 0)
            return true;
        if (attempt == 0)
            applyScreenLayout(display, after, planned);
    }
    if (line)
        describeGaps(display, gaps, count < MAX_RESTORE_GAPS ? count : MAX_RESTORE_GAPS, line, size);
    return false;
}

bool putDisplayBack(Display *display, const DisplayRecord &before, const ScreenLayout &own, Window window,
                    char *line, size_t size)
{
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    ScreenLayout now;
    bool whole = true;
    if (before.layout.valid && readScreenLayout(display, &now) && now.root == before.layout.root)
        whole = restoreLayout(display, now, planRestore(before.layout, own, now), line, size);
    else if (!before.layout.valid)
        restoreVideoMode(display, before.videoMode);
    giveFocusBack(display, before.focus, window);
    putPointerBack(display, before.focus);
    XSync(display, False);
    XSetErrorHandler(previous);
    return whole;
}

static bool gonePropertyWindow;

static int noteGoneWindow(Display *, XErrorEvent *event)
{
    gonePropertyWindow = event->error_code == BadWindow;
    return 0;
}

// The window a window property names, read with errors noted instead of fatal.
static Window windowNamedBy(Display *display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    Window named = None;
    XErrorHandler previous = XSetErrorHandler(noteGoneWindow);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &value) == Success &&
        value && type == XA_WINDOW && format == 32 && count == 1)
        named = *(Window *)value;
    if (value)
        XFree(value);
    XSync(display, False);
    XSetErrorHandler(previous);
    return named;
}

bool windowManagerRuns(Display *display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window named = windowNamedBy(display, DefaultRootWindow(display), check);
    return named != None && windowNamedBy(display, named, check) == named;
}

static bool goneWindowsTolerated;
static XErrorHandler handlerBeforeGlut;

static int skipGoneWindows(Display *display, XErrorEvent *event)
{
    if (event->error_code == BadWindow && event->request_code == X_GetProperty)
        return 0;
    return handlerBeforeGlut ? handlerBeforeGlut(display, event) : 0;
}

void tolerateGoneWindows(bool tolerate)
{
    if (tolerate == goneWindowsTolerated)
        return;
    goneWindowsTolerated = tolerate;
    if (tolerate)
        handlerBeforeGlut = XSetErrorHandler(skipGoneWindows);
    else
        XSetErrorHandler(handlerBeforeGlut);
}

// Stands in front of Xlib's own for GLUT's calls as well as the demo's, and
// differs from it only while gone windows are tolerated.
extern "C" int XGetWindowProperty(Display *display, Window window, Atom property, long offset, long length,
                                  Bool remove, Atom type, Atom *actualType, int *actualFormat,
                                  unsigned long *count, unsigned long *after, unsigned char **value)
{
    typedef int (*Read)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *, unsigned long *,
                        unsigned long *, unsigned char **);
    static Read xlibs = (Read)dlsym(RTLD_NEXT, "XGetWindowProperty");
    int status = xlibs(display, window, property, offset, length, remove, type, actualType, actualFormat, count,
                       after, value);
    if (status == Success || !goneWindowsTolerated)
        return status;
    *actualType = None;
    *actualFormat = 0;
    *count = 0;
    *after = 0;
    *value = nullptr;
    return Success;
}
