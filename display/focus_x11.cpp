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

void giveFocusBack(Display *display, const FocusRecord &record, Window demoWindow)
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None || (demoWindow != None && focus == demoWindow))
        XSetInputFocus(display, record.focus, RevertToPointerRoot, CurrentTime);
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
