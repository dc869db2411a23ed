// The wait for the demo's window to be mapped, in place of Xlib's
// XPeekIfEvent, which freeglut calls to wait for the MapNotify: polled, with
// the ending signals acted on between polls, and its steps as nextMapStep
// (display_plan.h) decides them. A window manager is taken as
// ready only once it has mapped the window: openbox sets its
// _NET_SUPPORTING_WM_CHECK before it can take windows, and a map request that
// reaches it then waits unread until another event wakes it, so the request
// is sent again while the window is not mapped. Where no window manager runs
// any more, or one that runs has not mapped the window by the deadline, the
// window is made one no window manager manages, and mapped and raised. Not on
// XWayland, where the compositor gives the keys only to windows it manages:
// there the demo ends with one line where the window is not mapped in time.
#include "map_wait_x11.h"

#include "display_x11.h"
#include "endings_x11.h"
#include "layout_x11.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static const int MAP_POLL_MS = 50;

typedef Bool (*EventPredicate)(Display *, XEvent *, XPointer);

static bool mapWaitBounded;
static bool pastWindowManager;

static long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

struct Search {
    EventPredicate predicate;
    XPointer arg;
    bool found;
};

// Notes a match and takes nothing off the queue.
static Bool noteMatch(Display *display, XEvent *event, XPointer arg)
{
    Search *search = (Search *)arg;
    if (!search->found && search->predicate(display, event, search->arg))
        search->found = true;
    return False;
}

// Whether the event is queued, with what the connection holds read in first.
static bool queued(Display *display, EventPredicate predicate, XPointer arg)
{
    Search search = {predicate, arg, false};
    XEvent none;
    XCheckIfEvent(display, &none, noteMatch, (XPointer)&search);
    return search.found;
}

static void mapWithoutWindowManager(Display *display, Window window)
{
    XSetWindowAttributes unmanaged = {};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &unmanaged);
    XMapRaised(display, window);
    XFlush(display);
}

static void awaitMap(Display *display, EventPredicate predicate, XPointer arg)
{
    Window window = glXGetCurrentDrawable();
    bool compositorMaps = onXWayland(display);
    long long start = nowMs(), askedAgain = start;
    bool mappedHere = false;
    while (!queued(display, predicate, arg)) {
        endOnNotedSignal();
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, MAP_POLL_MS);
        if (mappedHere || window == None || queued(display, predicate, arg))
            continue;
        long long now = nowMs();
        bool managerRuns = compositorMaps || windowManagerRuns(display);
        switch (nextMapStep({now - start, now - askedAgain, managerRuns, compositorMaps})) {
        case MAP_WAIT:
            break;
        case MAP_ASK_AGAIN:
            XMapWindow(display, window);
            XFlush(display);
            askedAgain = now;
            break;
        case MAP_IT_YOURSELF:
            pastWindowManager = managerRuns;
            mapWithoutWindowManager(display, window);
            mappedHere = true;
            break;
        case MAP_GIVE_UP:
            fprintf(stderr, "ghostrail: the compositor did not show the window within %d s\n",
                    COMPOSITOR_MAP_DEADLINE_MS / 1000);
            exit(1);
        }
    }
}

extern "C" Bool XPeekIfEvent(Display *display, XEvent *event, EventPredicate predicate, XPointer arg)
{
    typedef Bool (*Peek)(Display *, XEvent *, EventPredicate, XPointer);
    static Peek xlibs = (Peek)dlsym(RTLD_NEXT, "XPeekIfEvent");
    if (mapWaitBounded)
        awaitMap(display, predicate, arg);
    return xlibs(display, event, predicate, arg);
}

int createWindowMapped(const char *title)
{
    mapWaitBounded = true;
    int window = glutCreateWindow(title);
    mapWaitBounded = false;
    return window;
}

void enterGameModeMapped()
{
    mapWaitBounded = true;
    glutEnterGameMode();
    mapWaitBounded = false;
}

bool mappedPastWindowManager()
{
    return pastWindowManager;
}
