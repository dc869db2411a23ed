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

void giveFocusBack(Display *display, const FocusRecord &record, Window demoWindow)
{
    // There the X focus is None while a Wayland window has the keyboard, and
    // mutter takes an X client's move of the focus away from its focused
    // window as the keyboard going to nobody: the terminal the demo was
    // started from would get no keys afterwards.
    if (record.compositorFocuses)
        return;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // A window manager may keep it on a window of its own once the demo's has
    // gone (i3 after SIGKILL): the window that had it gets it back.
    if (viewable(display, record.focus)) {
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

bool settleFocus(Display *display, Window demoWindow)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, demoWindow, &attributes) || attributes.map_state != IsViewable)
        return false;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None)
        XSetInputFocus(display, demoWindow, RevertToPointerRoot, CurrentTime);
    return true;
}
