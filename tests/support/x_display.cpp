// Virtual X servers, captures and key events for the tests.
#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
// RandR's headers bring in XRender's own Picture, which is not ours.
#define Picture XRenderPicture
#include <X11/extensions/Xrandr.h>
#undef Picture
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void sleepMs(int ms)
{
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

static Display *openDisplay(const std::string &display)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) {
        fprintf(stderr, "cannot open display %s\n", display.c_str());
        abort();
    }
    return connection;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (condition())
            return true;
        sleepMs(20);
    }
    return condition();
}

XServer startXServer(std::vector<std::string> argv, TempFolder files)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset"});
    XServer server;
    server.files = std::move(files);
    server.process = startFunction(
        [&] {
            // Gently should the test die, so that it takes its lock file along.
            endWithTheTest(SIGTERM);
            fcntl(fds[1], F_SETFD, 0);
            unsetenv("LD_PRELOAD");  // whatever the tests preload is for the demo, not the server
            int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDERR_FILENO);
            dup2(devNull, STDOUT_FILENO);
            std::vector<char *> args;
            for (std::string &arg : argv)
                args.push_back(&arg[0]);
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        },
        "/");
    server.process.endsWith(SIGTERM, 5000);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        fprintf(stderr, "%s did not start\n", argv[0].c_str());
        server.process.end();
        return server;
    }
    server.display = ":" + number;
    return server;
}

void XServer::stop()
{
    process.end();
    display.clear();
}

XServer startXvfb(int width, int height)
{
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    return startXServer({"Xvfb", "-screen", "0", screen});
}

// VESA timings for the modes the dummy monitor offers, a 144 Hz mode, and
// 1024x768 at 75 Hz and at 66 Hz beside the 60 Hz one.
static std::string modeline(const std::string &mode)
{
    if (mode == "1024x768")
        return "65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync";
    if (mode == "1024x768_75")
        return "78.75 1024 1040 1136 1312 768 769 772 800 +hsync +vsync";  // 75.03 Hz
    if (mode == "1024x768_66")
        return "71.50 1024 1048 1184 1344 768 771 777 806 -hsync -vsync";  // 66.00 Hz
    if (mode == "800x600")
        return "40.00 800 840 968 1056 600 601 605 628 +hsync +vsync";
    if (mode == "640x480")
        return "25.18 640 656 752 800 480 490 492 525 -hsync -vsync";
    if (mode == "640x360")
        return "46.08 640 672 736 800 360 363 368 400 +hsync +vsync";  // 46.08 MHz / (800 x 400) = 144 Hz
    abort();
}

XServer startXorgDummy(const std::vector<std::string> &modes, const std::string &driverModules)
{
    if (geteuid() != 0) {
        fprintf(stderr, "Xorg with the dummy driver needs root here\n");
        return XServer();
    }
    if (access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0) {
        fprintf(stderr, "the dummy video driver (xserver-xorg-video-dummy) is not installed\n");
        return XServer();
    }
    std::string config;
    if (!driverModules.empty())
        config += "Section \"Files\"\n    ModulePath \"" + driverModules + "\"\n"
                  "    ModulePath \"/usr/lib/xorg/modules\"\nEndSection\n";
    config += "Section \"ServerFlags\"\n"
                         "    Option \"AutoAddDevices\" \"false\"\n"
                         "    Option \"DontVTSwitch\" \"true\"\n"
                         "EndSection\n"
                         "Section \"Device\"\n    Identifier \"dummy\"\n    Driver \"dummy\"\n"
                         "    VideoRam 64000\nEndSection\n"
                         "Section \"Monitor\"\n    Identifier \"monitor\"\n"
                         "    HorizSync 5.0-1000.0\n    VertRefresh 5.0-200.0\n";
    std::string modeNames;
    for (const std::string &mode : modes) {
        config += "    Modeline \"" + mode + "\" " + modeline(mode) + "\n";
        modeNames += " \"" + mode + "\"";
    }
    config += "EndSection\n"
              "Section \"Screen\"\n    Identifier \"screen\"\n    Device \"dummy\"\n"
              "    Monitor \"monitor\"\n    DefaultDepth 24\n"
              "    SubSection \"Display\"\n        Depth 24\n        Modes" + modeNames + "\n"
              "    EndSubSection\nEndSection\n";
    TempFolder files = makeTempFolder();
    writeFile(files / "xorg.conf", config);
    std::vector<std::string> argv = {"Xorg", "-config", files / "xorg.conf", "-logfile", files / "Xorg.log"};
    return startXServer(argv, std::move(files));
}

std::string currentVideoMode(const std::string &display)
{
    Display *connection = openDisplay(display);
    int dotClock = 0;
    XF86VidModeModeLine line;
    std::string mode = "unknown";
    if (XF86VidModeGetModeLine(connection, DefaultScreen(connection), &dotClock, &line)) {
        mode = std::to_string(line.hdisplay) + "x" + std::to_string(line.vdisplay);
        if (line.privsize)
            XFree(line.c_private);
    }
    XCloseDisplay(connection);
    return mode;
}

std::string currentOutputMode(const std::string &display)
{
    Display *connection = openDisplay(display);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    std::string mode = "none";
    for (int i = 0; resources && i < resources->ncrtc && mode == "none"; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(connection, resources, resources->crtcs[i]);
        if (crtc && crtc->mode != None)
            mode = std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "+" + std::to_string(crtc->x) +
                   "+" + std::to_string(crtc->y);
        if (crtc)
            XRRFreeCrtcInfo(crtc);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XCloseDisplay(connection);
    return mode;
}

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
    XSync(connection, False);
    XCloseDisplay(connection);
}

bool pointerIsBlank(const std::string &display)
{
    Display *connection = openDisplay(display);
    int eventBase, errorBase;
    XFixesCursorImage *cursor =
        XFixesQueryExtension(connection, &eventBase, &errorBase) ? XFixesGetCursorImage(connection) : nullptr;
    bool blank = cursor != nullptr;
    for (int i = 0; cursor && i < cursor->width * cursor->height && blank; i++)
        blank = (cursor->pixels[i] & 0xFF000000UL) == 0;
    if (cursor)
        XFree(cursor);
    XCloseDisplay(connection);
    return blank;
}

unsigned long findWindowNamed(const std::string &display, const std::string &name)
{
    Display *connection = openDisplay(display);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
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
        for (int x = 0; x < picture.width; x++)
            picture.pixels[(size_t)y * picture.width + x] = (uint32_t)(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    XCloseDisplay(connection);
    return picture;
}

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

std::vector<Span> runsInRow(const Picture &picture, int row, uint32_t colour)
{
    return spansAlong(picture.width, [&](int x) { return picture.at(x, row) == colour; });
}

std::vector<Span> runsInColumn(const Picture &picture, int column, uint32_t colour)
{
    return spansAlong(picture.height, [&](int y) { return picture.at(column, y) == colour; });
}

static std::string keysymNameFor(char c)
{
    switch (c) {
    case '+': return "plus";
    case '-': return "minus";
    case ' ': return "space";
    default: return std::string(1, c);
    }
}

static void pressAndRelease(Display *connection, const std::string &keysymName)
{
    KeySym keysym = XStringToKeysym(keysymName.c_str());
    KeyCode keycode = XKeysymToKeycode(connection, keysym);
    if (keysym == NoSymbol || keycode == 0) {
        fprintf(stderr, "no key for %s\n", keysymName.c_str());
        abort();
    }
    // A keysym that sits on the shifted level needs Shift held, as a typist would.
    bool shifted = XkbKeycodeToKeysym(connection, keycode, 0, 0) != keysym &&
                   XkbKeycodeToKeysym(connection, keycode, 0, 1) == keysym;
    KeyCode shift = XKeysymToKeycode(connection, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(connection, shift, True, 0);
    XTestFakeKeyEvent(connection, keycode, True, 0);
    XTestFakeKeyEvent(connection, keycode, False, 0);
    if (shifted)
        XTestFakeKeyEvent(connection, shift, False, 0);
}

void typeKey(const std::string &display, const std::string &keysymName)
{
    Display *connection = openDisplay(display);
    pressAndRelease(connection, keysymName);
    XSync(connection, False);
    XCloseDisplay(connection);
}

void typeKeysFast(const std::string &display, const std::vector<std::string> &keysymNames)
{
    Display *connection = openDisplay(display);
    for (size_t i = 0; i < keysymNames.size(); i++) {
        pressAndRelease(connection, keysymNames[i]);
        if (i % 64 == 63)
            XSync(connection, False);
    }
    XSync(connection, False);
    XCloseDisplay(connection);
}

void typeText(const std::string &display, const std::string &characters)
{
    for (char c : characters) {
        typeKey(display, keysymNameFor(c));
        sleepMs(5);
    }
}
