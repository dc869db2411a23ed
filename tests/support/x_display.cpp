// Captures, and the windows, focus and pointer an X server has, for the tests.
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

// Reads and sets state on an X server by display name. Each function that takes one opens its own
// connection and closes it before returning, so nothing is shared between calls. A capture copies
// the root window into a Picture, which the run finders then scan along one row or column without
// touching the server again.
unsigned long inputFocus(const std::string &display)
{
    Display *connection = openDisplay(display);
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(connection, &focus, &revertTo);
    XCloseDisplay(connection);
    return focus;
}

void setInputFocus(const std::string &display, unsigned long window)
{
    Display *connection = openDisplay(display);
    XSetInputFocus(connection, window, RevertToNone, CurrentTime);
    // Waits until the server has handled the request, so the focus change is not still queued when
    // the caller goes on.
    XSync(connection, False);
    XCloseDisplay(connection);
}

unsigned long keyboardWindow(const std::string &display)
{
    Window focus = inputFocus(display);
    // Only PointerRoot needs the pointer looked up; None is returned as it is.
    if (focus != PointerRoot)
        return focus;
    Display *connection = openDisplay(display);
    Window root, child = None;
    int rootX, rootY, windowX, windowY;
    unsigned int buttons;
    // child is the root's direct child under the pointer, and stays None over the bare root.
    XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &rootX, &rootY, &windowX, &windowY,
                  &buttons);
    XCloseDisplay(connection);
    return child;
}

bool pointerIsBlank(const std::string &display)
{
    Display *connection = openDisplay(display);
    int eventBase, errorBase;
    XFixesCursorImage *cursor =
        XFixesQueryExtension(connection, &eventBase, &errorBase) ? XFixesGetCursorImage(connection) : nullptr;
    // Without XFixes or a cursor image the answer is false. Otherwise the scan stops at the first
    // pixel whose alpha byte, the top one of its 32 bits, is not zero.
    bool blank = cursor != nullptr;
    for (int i = 0; cursor && i < cursor->width * cursor->height && blank; i++)
        blank = (cursor->pixels[i] & 0xFF000000UL) == 0;
    if (cursor)
        XFree(cursor);
    XCloseDisplay(connection);
    return blank;
}

// A window listed may be gone before its name is read (Wine makes and
// destroys windows as it starts): that error only means it is not the one.
unsigned long findWindowNamed(const std::string &display, const std::string &name)
{
    Display *connection = openDisplay(display);
    Window found = 0;
    ignoringXErrors([&] {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        // Lists only the root's direct children, bottom of the stack first, so of two windows with
        // the same name the lower one is returned.
        XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !found; i++) {
            char *windowName = nullptr;
            if (XFetchName(connection, children[i], &windowName) && windowName) {
                if (name == windowName)
                    found = children[i];
                XFree(windowName);
            }
        }
        if (children)
            XFree(children);
        // Brings in errors still on their way while they are being ignored.
        XSync(connection, False);
    });
    XCloseDisplay(connection);
    return found;
}

Picture captureScreen(const std::string &display)
{
    Display *connection = openDisplay(display);
    Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes;
    XGetWindowAttributes(connection, root, &attributes);
    XImage *image = XGetImage(connection, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    Picture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize((size_t)picture.width * picture.height);
    for (int y = 0; y < picture.height; y++) {
        // Keeps the low 24 bits, so a pixel read as 0xFFFFFFFF equals WHITE.
        for (int x = 0; x < picture.width; x++)
            picture.pixels[(size_t)y * picture.width + x] = (uint32_t)(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    XCloseDisplay(connection);
    return picture;
}

// Joins neighbouring matches into inclusive runs: matches at 2, 3 and 5 give [2, 3] and [5, 5]. No
// match gives an empty list.
static std::vector<Span> spansAlong(int count, const std::function<bool(int)> &matches)
{
    std::vector<Span> runs;
    for (int i = 0; i < count; i++) {
        if (!matches(i))
            continue;
        if (!runs.empty() && runs.back().last == i - 1)
            runs.back().last = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

// The row must lie inside the picture, as at() does not check it.
std::vector<Span> runsInRow(const Picture &picture, int row, uint32_t colour)
{
    return spansAlong(picture.width, [&](int x) { return picture.at(x, row) == colour; });
}

// Here first and last are rows, counted from the top.
std::vector<Span> runsInColumn(const Picture &picture, int column, uint32_t colour)
{
    return spansAlong(picture.height, [&](int y) { return picture.at(column, y) == colour; });
}
