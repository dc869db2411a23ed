// The keyboard focus and the pointer: noted before the demo's window opens,
// taken where nobody has the focus, and given back.
#include "focus_x11.h"

void readFocus(Display *display, FocusRecord *record)
{
    int revertTo = 0;
    XGetInputFocus(display, &record->focus, &revertTo);
    if (record->focus == None)
        record->focus = PointerRoot;
    Window root, child;
    int windowX, windowY;
    unsigned int buttons;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &record->pointerX, &record->pointerY,
                  &windowX, &windowY, &buttons);
}

static bool viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return window != PointerRoot && window != None && XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// Asks a window manager that follows EWMH to focus the window, as a pager
// would; without one nobody takes the message.
static void activateWindow(Display *display, Window window)
{
    const long FROM_PAGER = 2;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = FROM_PAGER;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

void giveFocusBack(Display *display, const FocusRecord &record, Window demoWindow)
{
    // There the X focus is None while a Wayland window has the keyboard, and
    // mutter takes an X client's move of the focus away from its focused
    // window as the keyboard going to nobody: the terminal the demo was
    // started from would get no keys afterwards.
    if (record.compositorFocuses)
        return;
    // A window manager moves the focus once the demo's window goes, to a
    // window of its own where nothing else is on that monitor (i3): the
    // window goes first, so that what is asked here comes after.
    if (viewable(display, demoWindow)) {
        XUnmapWindow(display, demoWindow);
        XSync(display, False);
    }
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (viewable(display, record.focus)) {
        activateWindow(display, record.focus);
        if (focus != record.focus)
            XSetInputFocus(display, record.focus, RevertToPointerRoot, CurrentTime);
    } else if (focus == None || (demoWindow != None && focus == demoWindow)) {
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    }
}

void putPointerBack(Display *display, const FocusRecord &record)
{
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, record.pointerX, record.pointerY);
}

bool settleFocus(Display *display, Window demoWindow, bool whoeverHasIt)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, demoWindow, &attributes) || attributes.map_state != IsViewable)
        return false;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None || (whoeverHasIt && focus != demoWindow))
        XSetInputFocus(display, demoWindow, RevertToPointerRoot, CurrentTime);
    return true;
}
