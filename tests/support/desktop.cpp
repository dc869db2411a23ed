// Desktops on the dummy driver for the display tests.
#include "desktop.h"

#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

// The tests' own dock: a grey that the demo's picture never has.
const unsigned long DOCK_COLOUR = 0x808080;
// Both the dock window's height and the room it reserves in its strut, so that the two agree.
const int DOCK_HEIGHT = 40;
const unsigned long TERMINAL_COLOUR = 0x3050A0;

// Xlib hands back the items of a format 32 property as longs, whatever the size on the wire, hence
// the cast to Atom. The read is capped at 64 atoms. A property that is missing or of another type
// leaves no atoms to compare, and the answer is false.
static bool hasAtomProperty(Display *connection, Window window, const char *property, Atom value)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(connection, window, XInternAtom(connection, property, False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        for (unsigned long i = 0; i < count && !found; i++)
            found = ((Atom *)data)[i] == value;
    }
    if (data)
        XFree(data);
    return found;
}

// One item of any type in the root's property is enough. A display that cannot be opened counts as
// having no window manager, so startDesktop can simply poll this.
bool hasWindowManager(const std::string &display)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *value = nullptr;
    XGetWindowProperty(connection, DefaultRootWindow(connection),
                       XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, AnyPropertyType,
                       &type, &format, &items, &after, &value);
    if (value)
        XFree(value);
    XCloseDisplay(connection);
    return items > 0;
}

// Walks the whole tree below the window, since a window manager may have put a dock inside a frame
// of its own. The children are visited even where the window itself is hidden or no dock.
static void collectDocks(Display *connection, Window window, Atom dock, std::vector<Rectangle> &docks)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable &&
        hasAtomProperty(connection, window, "_NET_WM_WINDOW_TYPE", dock)) {
        Rectangle rectangle;
        Window child;
        // The attributes' own x and y are relative to the parent, so the window's origin is
        // translated to the root instead: a dock at 0,0 in a frame at 0,440 is reported at 0,440.
        XTranslateCoordinates(connection, window, attributes.root, 0, 0, &rectangle.x, &rectangle.y, &child);
        rectangle.width = attributes.width;
        rectangle.height = attributes.height;
        docks.push_back(rectangle);
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Fails for a window that has gone meanwhile; children then stays null and there is nothing to
    // free.
    if (XQueryTree(connection, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; i++)
            collectDocks(connection, children[i], dock, docks);
    }
    if (children)
        XFree(children);
}

std::vector<Rectangle> dockWindows(const std::string &display)
{
    std::vector<Rectangle> docks;
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return docks;
    // Windows come and go while the tree is walked.
    ignoringXErrors([&] {
        collectDocks(connection, DefaultRootWindow(connection),
                     XInternAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK", False), docks);
        // Has the server deal with all that was sent, so that a late error arrives while errors
        // are still ignored.
        XSync(connection, False);
    });
    XCloseDisplay(connection);
    return docks;
}

Rectangle placeOf(const std::string &display, unsigned long window)
{
    Rectangle place;
    Display *connection = openDisplay(display);
    ignoringXErrors([&] {
        XWindowAttributes attributes;
        Window child;
        // A window of 0 is turned away before any request is made. The size is filled in only once
        // both calls have succeeded, so a window that has gone leaves it zero.
        if (window && XGetWindowAttributes(connection, window, &attributes) &&
            XTranslateCoordinates(connection, window, attributes.root, 0, 0, &place.x, &place.y, &child)) {
            place.width = attributes.width;
            place.height = attributes.height;
        }
        XSync(connection, False);
    });
    XCloseDisplay(connection);
    return place;
}

// openbox's title bar, about.
static const int FRAMING_TITLE_BAR = 20;

FramingWindowManager::~FramingWindowManager()
{
    if (connection)
        XCloseDisplay(connection);
}

bool startFramingWindowManager(const std::string &display, FramingWindowManager *manager)
{
    Display *connection = openDisplay(display);
    // Handed over before anything can fail, so that the manager's destructor closes the connection
    // where this returns false too.
    manager->connection = connection;
    Window root = DefaultRootWindow(connection);
    // Refused where another window manager has taken it.
    ignoringXErrors([&] {
        // X lets one client at a time select SubstructureRedirectMask on a window; a second one
        // gets a BadAccess error, and its selection does not take.
        XSelectInput(connection, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(connection, False);
    });
    XWindowAttributes attributes;
    // With the error ignored, the outcome is read back: your_event_mask is this connection's own
    // selection on the root, and lacks the redirect bit where it was refused.
    if (!XGetWindowAttributes(connection, root, &attributes) ||
        !(attributes.your_event_mask & SubstructureRedirectMask))
        return false;
    // What the demo reads to know that a window manager runs.
    Window check = XCreateSimpleWindow(connection, root, -10, -10, 1, 1, 0, 0, 0);
    // EWMH wants the property twice: on the root, naming the check window, and on the check
    // window, naming itself. A client can thus tell a live window manager from a property left
    // behind by a dead one.
    Atom supporting = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(connection, root, supporting, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
    XChangeProperty(connection, check, supporting, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
    XSync(connection, False);
    return true;
}

// Good for one call: the connection is closed whether or not a window came, and the pointer is
// cleared so that the destructor does not close it again.
bool frameOneWindowAndDie(FramingWindowManager &manager, int timeoutMs)
{
    Display *connection = manager.connection;
    Window root = DefaultRootWindow(connection);
    bool framed = waitUntil(
        [&] {
            bool mapped = false;
            // XPending does not block, so the timeout stays with waitUntil. Events other than map
            // requests are dropped, and the loop stops at the first request, leaving later ones
            // unanswered.
            while (!mapped && XPending(connection)) {
                XEvent event;
                XNextEvent(connection, &event);
                if (event.type != MapRequest)
                    continue;
                Window window = event.xmaprequest.window;
                ignoringXErrors([&] {
                    XWindowAttributes attributes;
                    XGetWindowAttributes(connection, window, &attributes);
                    // The frame takes the place the window asked for and is taller by the title
                    // bar: a window of 640x480 at 0,0 gets a frame of 640x500, and itself stands
                    // at 0,20.
                    Window frame = XCreateSimpleWindow(connection, root, attributes.x, attributes.y, attributes.width,
                                                       attributes.height + FRAMING_TITLE_BAR, 0, 0, 0);
                    // Closing the connection destroys the frame and whatever is still inside it.
                    // The save set makes the server first move the window back to the root, at the
                    // same place on the screen (0,20 in the example above), and keep it mapped.
                    XAddToSaveSet(connection, window);
                    XReparentWindow(connection, window, frame, 0, FRAMING_TITLE_BAR);
                    // Requests of the client that holds the redirect are carried out directly, so
                    // these do not come back as map requests. The window becomes viewable once its
                    // frame is mapped.
                    XMapWindow(connection, window);
                    XMapWindow(connection, frame);
                    XSync(connection, False);
                });
                mapped = true;
            }
            return mapped;
        },
        timeoutMs);
    // The server puts the window back on the root where the frame had it.
    XCloseDisplay(connection);
    manager.connection = nullptr;
    return framed;
}

// Edges that merely touch do not count: a dock over columns 0 to 639 does not overlap a monitor
// that starts at x 640, as 640 < 640 is false.
static bool overlaps(const Rectangle &a, const CrtcState &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A panel-like window along the monitor's bottom edge that reserves its room,
// as docks do; it lives until the process is ended.
[[noreturn]] static void runDock(const std::string &display, const CrtcState &monitor)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        _exit(1);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = DOCK_COLOUR;
    Window dock = XCreateWindow(connection, DefaultRootWindow(connection), monitor.x,
                                monitor.y + monitor.height - DOCK_HEIGHT, (unsigned)monitor.width, DOCK_HEIGHT, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    Atom type = XInternAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(connection, dock, XInternAtom(connection, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, (unsigned char *)&type, 1);
    // In order: the room reserved at the left, right, top and bottom, then a start and end for
    // each of those edges. The last pair is the bottom's, its end inclusive: a monitor 800 wide at
    // x 640 gives 640 and 1439. They are longs because Xlib takes format 32 data so.
    long strut[12] = {0, 0, 0, DOCK_HEIGHT, 0, 0, 0, 0, 0, 0, monitor.x, monitor.x + monitor.width - 1};
    XChangeProperty(connection, dock, XInternAtom(connection, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, (unsigned char *)strut, 12);
    XMapWindow(connection, dock);
    // Keeps the connection open, since the server would destroy the dock along with it.
    for (;;) {
        XEvent event;
        XNextEvent(connection, &event);
    }
}

// Whether the window's MapNotify has come, waiting up to timeoutMs.
static bool mappedWithin(Display *connection, Window window, int timeoutMs)
{
    // The check returns at once and takes only this window's MapNotify off the queue. The caller
    // must have selected StructureNotifyMask on the window beforehand, or the event is not sent.
    return waitUntil(
        [&] {
            XEvent event;
            return XCheckTypedWindowEvent(connection, window, MapNotify, &event) == True;
        },
        timeoutMs);
}

// A pager's request to the window manager to focus the window.
static void askToActivate(Display *connection, Window window)
{
    const long FROM_PAGER = 2;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = FROM_PAGER;
    event.xclient.data.l[1] = CurrentTime;
    // EWMH has such requests sent to the root with both substructure masks, which is how they
    // reach the window manager.
    XSendEvent(connection, DefaultRootWindow(connection), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(connection);
}

// The window belongs to another process, so its id comes back through a file, written once the
// window has the focus. A nonzero id therefore means both mapped and focused. The Child is
// returned after a timeout too, and the caller still owns it.
Child startTerminal(const std::string &display, unsigned long *window)
{
    TempFolder files = makeTempFolder();
    const std::string idFile = files / "id";
    Child terminal = startFunction(
        [&] {
            Display *connection = XOpenDisplay(display.c_str());
            if (!connection)
                _exit(1);
            Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 300, 200, 0, 0,
                                                TERMINAL_COLOUR);
            XSelectInput(connection, window, StructureNotifyMask);
            XStoreName(connection, window, "terminal");
            // openbox, early in its start-up, may leave a map request unread
            // until another event reaches it: the request is sent again.
            do {
                // Mapping a window that is mapped already changes nothing, so repeating the
                // request every half second does no harm.
                XMapWindow(connection, window);
                XFlush(connection);
            } while (!mappedWithin(connection, window, 500));
            // As a click on it would, where the window manager did not focus
            // it as it came up (xfwm4 on a busy machine).
            for (;;) {
                Window focus = None;
                int revertTo = 0;
                XGetInputFocus(connection, &focus, &revertTo);
                if (focus == window)
                    break;
                askToActivate(connection, window);
                sleepMs(200);
            }
            writeFile(idFile, std::to_string(window));
            for (;;) {
                XEvent event;
                XNextEvent(connection, &event);
            }
        },
        "/");
    if (!waitUntil(
            [&] {
                *window = strtoul(readFile(idFile).c_str(), nullptr, 10);
                // strtoul gives 0 for text without a number, so an empty file reads as not ready
                // yet.
                return *window != 0;
            },
            10000))
        *window = 0;
    return terminal;
}

static void writeHomeFiles(const TempFolder &home)
{
    // XDG_RUNTIME_DIR is to be open to its owner alone; the session bus of the xfwm4 desktop puts
    // its socket here.
    mkdir((home / "runtime").c_str(), 0700);
    writeFile(home / "i3.conf", "# i3 config file (v4)\n"
                                "font pango:monospace 8\n"
                                "focus_follows_mouse no\n"
                                "bar {\n    position bottom\n}\n");
}

// Each step relies on the one before: the server, the layout that says where the primary monitor
// is, the home folder, the programs, then the waits. A failure after the server is up stops it
// again, which tells the caller that there is no desktop.
Desktop startDesktop(const std::vector<MonitorSetup> &monitors, WindowManager manager, std::string *problem)
{
    Desktop desktop;
    desktop.server = startSwitchingXorg(monitors, problem, &desktop.failure);
    // Without a window manager the desktop is complete here: home is not set up and windowManager
    // stays -1.
    if (desktop.display().empty() || manager == WindowManager::NONE)
        return desktop;
    const char *program = manager == WindowManager::I3_WITH_BAR ? "/usr/bin/i3"
                          : manager == WindowManager::XFWM4 ? "/usr/bin/xfwm4"
                                                            : "/usr/bin/openbox";
    // A program that is not installed is something the machine lacks, so it goes to *problem and
    // not to failure.
    if (access(program, X_OK) != 0) {
        *problem = std::string(program) + " is not installed";
        desktop.server.stop();
        return desktop;
    }

    ScreenState layout = readScreenState(desktop.display());
    CrtcState primary = layout.crtcOf(layout.primary);
    desktop.home = makeTempFolder();
    writeHomeFiles(desktop.home);
    const TempFolder &home = desktop.home;
    // HOME and the XDG folders all point into the temporary home, so the programs neither read the
    // user's own settings nor write among them. NO_AT_BRIDGE keeps GTK's accessibility bridge from
    // starting.
    std::vector<std::string> environment = {"DISPLAY=" + desktop.display(), "HOME=" + home.path(),
                                            "XDG_CONFIG_HOME=" + home / ".config", "XDG_CACHE_HOME=" + home / ".cache",
                                            "XDG_DATA_HOME=" + home / ".local/share",
                                            "XDG_RUNTIME_DIR=" + home / "runtime", "NO_AT_BRIDGE=1"};
    switch (manager) {
    case WindowManager::NONE:
        break;
    case WindowManager::OPENBOX_WITH_DOCK:
        // Before the window manager, which takes over the windows it finds as
        // it starts: a dock mapped while openbox starts up can be missed.
        desktop.programs.push_back(startFunction([&] { runDock(desktop.display(), primary); }, "/"));
        // The result is not looked at here: a dock that did not come up is reported by the last
        // check below.
        waitUntil([&] { return !dockWindows(desktop.display()).empty(); }, 10000);
        desktop.programs.push_back(startProcess({"/usr/bin/openbox"}, home.path(), environment));
        break;
    case WindowManager::OPENBOX:
        desktop.programs.push_back(startProcess({"/usr/bin/openbox"}, home.path(), environment));
        break;
    case WindowManager::I3_WITH_BAR:
        desktop.programs.push_back(startProcess({"/usr/bin/i3", "-c", home / "i3.conf"}, home.path(), environment,
                                                home / "i3.log"));
        break;
    case WindowManager::XFWM4:
        // The session bus listens in the desktop's home, not in /tmp, where a
        // bus killed with the window manager would leave its socket.
        writeFile(home / "session-bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + home / "runtime" + "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n  <standard_session_servicedirs/>\n"
                  "  <policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                  "</busconfig>\n");
        // The process started here is dbus-run-session, which runs the bus and xfwm4 as its
        // children; its pid is not the window manager's.
        desktop.programs.push_back(startProcess({"/usr/bin/dbus-run-session", "--config-file=" + home / "session-bus.conf",
                                                 "--", program, "--compositor=off", "--sm-client-disable"},
                                                home.path(), environment, home / "xfwm4.log"));
        break;
    }
    // The window manager is the last program started in every case; with a dock, the dock comes
    // before it in the list.
    desktop.windowManager = desktop.programs.back().pid();
    if (manager == WindowManager::XFWM4) {
        waitUntil(
            [&] {
                // The bus is a child as well, so the name decides. The kernel ends comm with a
                // newline, and a child that has not yet become xfwm4 still bears another name and
                // is looked at again.
                for (pid_t child : childrenOf(desktop.programs.back().pid())) {
                    if (readFile("/proc/" + std::to_string(child) + "/comm") == "xfwm4\n")
                        desktop.windowManager = child;
                }
                return desktop.windowManager != desktop.programs.back().pid();
            },
            10000);
    }
    if (!waitUntil([&] { return hasWindowManager(desktop.display()); }, 15000)) {
        desktop.failure = "the window manager did not come up";
        desktop.server.stop();
        return desktop;
    }
    // A window manager can be up before its bar is. Only a dock on the primary monitor counts, as
    // one on another monitor would cover nothing there.
    if (manager == WindowManager::I3_WITH_BAR || manager == WindowManager::OPENBOX_WITH_DOCK) {
        bool docked = waitUntil(
            [&] {
                for (const Rectangle &dock : dockWindows(desktop.display())) {
                    if (overlaps(dock, primary))
                        return true;
                }
                return false;
            },
            20000);
        if (!docked) {
            desktop.failure = "no bar or dock came up on the primary monitor";
            desktop.server.stop();
        }
    }
    return desktop;
}
