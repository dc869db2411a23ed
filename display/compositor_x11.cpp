// Reads what a compositor's placing of the window needs said: which
// compositor it is (the name its X window manager gives itself), and its
// outputs as its desktop names them (over its Wayland socket, where the demo
// may read it) or, failing that, XWayland's monitors. The words are
// display_plan.h's.
#include "compositor_x11.h"

#include "layout_x11.h"
#include "wayland_outputs.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>
#include <stdlib.h>

static int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

// A property of a window as bytes, or "" where it has none (or has gone).
static void readTextProperty(Display *display, Window window, Atom property, Atom type, char *text, size_t size)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    text[0] = '\0';
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual, &format, &count, &after,
                           &value) == Success &&
        value && actual == type && format == 8)
        snprintf(text, size, "%.*s", (int)count, (const char *)value);
    if (value)
        XFree(value);
}

static CompositorKind compositorOf(Display *display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    Window manager = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &value) == Success &&
        value && type == XA_WINDOW && format == 32 && count == 1)
        manager = *(Window *)value;
    if (value)
        XFree(value);
    char name[128] = "";
    if (manager != None)
        readTextProperty(display, manager, XInternAtom(display, "_NET_WM_NAME", False),
                         XInternAtom(display, "UTF8_STRING", False), name, sizeof name);
    XSync(display, False);
    XSetErrorHandler(previous);
    return compositorNamed(name);
}

// XWayland's monitors, by XWayland's names, each shown at its own size.
static int readXMonitors(Display *display, CompositorOutput *list, int max)
{
    int count = 0, listed = 0;
    XRRMonitorInfo *monitors = hasRandR(display, 5) ? XRRGetMonitors(display, DefaultRootWindow(display), True, &listed)
                                                    : nullptr;
    for (int i = 0; i < listed && count < max; i++) {
        CompositorOutput &output = list[count++];
        char *name = XGetAtomName(display, monitors[i].name);
        snprintf(output.name, sizeof output.name, "%s", name ? name : "XWayland's monitor");
        if (name)
            XFree(name);
        output.x = monitors[i].x;
        output.y = monitors[i].y;
        output.modeWidth = output.width = monitors[i].width;
        output.modeHeight = output.height = monitors[i].height;
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return count;
}

static CompositorLanding landing;

void readCompositor(Display *display)
{
    landing = CompositorLanding();
    landing.compositor = compositorOf(display);
    WaylandOutputs outputs;
    if (readWaylandOutputs(getenv("WAYLAND_DISPLAY"), getenv("XDG_RUNTIME_DIR"), &outputs))
        landing.count = compositorOutputsOf(outputs, landing.outputs, MAX_COMPOSITOR_OUTPUTS);
}

void sayCompositorLanding(Display *display, const WantedMode &wanted, int x, int y, int width, int height)
{
    landing.wanted = wanted;
    landing.x = x;
    landing.y = y;
    landing.width = width;
    landing.height = height;
    // Where the compositor could not be read, or XWayland's places are not
    // its logical ones.
    if (landedOutput(landing) < 0)
        landing.count = readXMonitors(display, landing.outputs, MAX_COMPOSITOR_OUTPUTS);
    char line[768];
    if (describeCompositorPicture(landing, line, sizeof line))
        fprintf(stderr, "%s\n", line);
}
