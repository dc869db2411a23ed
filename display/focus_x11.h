// The keyboard focus and the pointer as the user had them. GLUT hands the
// focus to its windows with nothing to revert to, and the demo moves the
// pointer onto the monitor it fills; both go back when it ends.
#pragma once

#include <X11/Xlib.h>

struct FocusRecord {
    Window focus;  // PointerRoot where no window had it
    int pointerX;
    int pointerY;
    // On XWayland the compositor decides who has the keyboard, and gives it
    // back itself once the demo's window has gone.
    bool compositorFocuses;
};

void readFocus(Display *display, FocusRecord *record);

// The focus goes back to the window that had it wherever that window still
// exists and is viewable; otherwise to the pointer's window, where nobody has
// it or it still names the demo's window. Not on XWayland.
void giveFocusBack(Display *display, const FocusRecord &record, Window demoWindow);
void putPointerBack(Display *display, const FocusRecord &record);

// Without a window manager, and after a program that left the focus with
// nobody, nothing gives the demo's window the keys: once it is viewable it
// takes the focus itself where nobody has it, or whoever has it where no
// window manager will give it (past one that is stopped, say). False while
// it is not viewable yet.
bool settleFocus(Display *display, Window demoWindow, bool whoeverHasIt);
