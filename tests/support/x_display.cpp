// Virtual X servers, captures and key events for the tests.
#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

void sleepMs(int ms)
{
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

XServer startXvfb(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(fds[1]);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        dup2(devNull, STDOUT_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    XServer server;
    server.pid = pid;
    if (number.empty()) {
        fprintf(stderr, "Xvfb did not start (is it installed?)\n");
        waitpid(pid, nullptr, 0);
        server.pid = -1;
        return server;
    }
    server.display = ":" + number;
    return server;
}

void stopXServer(XServer &server)
{
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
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

void typeKey(const std::string &display, const std::string &keysymName)
{
    Display *connection = openDisplay(display);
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

void screenSize(const std::string &display, int *width, int *height)
{
    Display *connection = openDisplay(display);
    *width = DisplayWidth(connection, DefaultScreen(connection));
    *height = DisplayHeight(connection, DefaultScreen(connection));
    XCloseDisplay(connection);
}
