// Private X servers, and keys typed on them through XTEST.
#include "harness/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

// Runs X servers as child processes and feeds them key events. startXServer forks the server with
// a pipe to it and returns once the display number has come through or the pipe has closed without
// one; that number, as ":N", is all the typing functions need. They share no connection: typeKey
// and typeKeysFast open their own by name and close it again. Both send keys through
// pressAndRelease, which only queues requests, so its caller has to call XSync.
void sleepMs(int ms)
{
    // tv_nsec has to stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// The time the condition takes counts: a check that takes a second under
// load (a screen cast, a capture) must not stretch a 15 s wait into hours.
// Yet a check slower than the bound still has its few tries, as a change
// (a key's effect) shows only in a check after it.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const int FEWEST_CHECKS = 3;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long long deadline = start.tv_sec * 1000LL + start.tv_nsec / 1000000 + timeoutMs;
    for (int checks = 1; !condition(); checks++) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline && checks >= FEWEST_CHECKS)
            return false;
        sleepMs(20);
    }
    return true;
}

Display *openDisplay(const std::string &display)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) {
        fprintf(stderr, "cannot open display %s\n", display.c_str());
        abort();
    }
    return connection;
}

static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

void ignoringXErrors(const std::function<void()> &body)
{
    XErrorHandler before = XSetErrorHandler(ignoreXError);
    body();
    XSetErrorHandler(before);
}

// What a server that did not start said last: the line after its "Fatal
// server error:", or else its last line that says anything.
static std::string whyNotStarted(const std::string &log)
{
    std::string text = readFile(log), reason, last, line;
    bool fatal = false;
    for (size_t at = 0; at < text.size(); at += line.size() + 1) {
        // For a last line without a newline, find gives npos; the length is then still too large,
        // and substr cuts it at the end of the text.
        line = text.substr(at, text.find('\n', at) - at);
        std::string said = line.compare(0, 4, "(EE)") == 0 ? line.substr(4) : line;
        said.erase(0, said.find_first_not_of(" \t"));
        // Tested before fatal is updated, so the heading is not taken for its own reason. A blank
        // line after it leaves reason empty, and the next line is tried.
        if (fatal && reason.empty())
            reason = said;
        fatal = fatal || line == "Fatal server error:";
        if (!said.empty())
            last = said;
    }
    return !reason.empty() ? reason : !last.empty() ? last : "it printed nothing";
}

XServer startXServer(std::vector<std::string> argv, TempFolder files)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    // -noreset keeps the server from resetting when its last client leaves, which happens after
    // each typeKey.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset"});
    XServer server;
    server.files = files.path().empty() ? makeTempFolder() : std::move(files);
    const std::string log = server.files / "server.log";
    server.process = startFunction(
        [&] {
            // Gently should the test die, so that it takes its lock file along.
            endWithTheTest(SIGTERM);
            // Cleared in the child alone: the server needs the write end after exec, under the
            // same number that -displayfd names.
            fcntl(fds[1], F_SETFD, 0);
            unsetenv("LD_PRELOAD");  // whatever the tests preload is for the demo, not the server
            int devNull = open("/dev/null", O_WRONLY);
            int said = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(said >= 0 ? said : devNull, STDERR_FILENO);
            dup2(devNull, STDOUT_FILENO);
            std::vector<char *> args;
            for (std::string &arg : argv)
                args.push_back(&arg[0]);
            args.push_back(nullptr);
            execvp(args[0], args.data());
            fprintf(stderr, "%s cannot be started: %s\n", args[0], strerror(errno));
            // Not exit(), which would run the test's exit handlers and flush its copied stdio
            // buffers a second time.
            _exit(127);
        },
        "/");
    server.process.endsWith(SIGTERM, 5000);
    // While this copy of the write end is open, the read below would never see the pipe close if
    // the server died, and would block for good.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        // Ended before its log is read, so that its last words are in it.
        server.process.end();
        fprintf(stderr, "%s did not start: %s\n", argv[0].c_str(), whyNotStarted(log).c_str());
        return server;
    }
    server.display = ":" + number;
    return server;
}

void XServer::stop()
{
    // Does nothing to a process already waited for. The empty name then marks the server as not
    // running, just like a failed start.
    process.end();
    display.clear();
}

std::string xSocketPath(const std::string &display)
{
    return "/tmp/.X11-unix/X" + display.substr(1);
}

// A server that picks its own number (-displayfd) writes no lock file: the
// socket is stale where nobody answers on it, and a server that takes the
// number next replaces it with its own.
bool xSocketLeftStale(const std::string &display)
{
    const std::string path = xSocketPath(display);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool stale = probe >= 0 && connect(probe, (const sockaddr *)&address, sizeof address) != 0 && errno == ECONNREFUSED;
    if (probe >= 0)
        close(probe);
    return stale;
}

void killXServer(XServer &server)
{
    const pid_t pid = server.process.pid();
    if (pid <= 0 || server.display.empty())
        return;
    kill(pid, SIGKILL);
    server.process.wait(10000);
    if (xSocketLeftStale(server.display))
        unlink(xSocketPath(server.display).c_str());
}

XServer startXvfb(int width, int height)
{
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    return startXServer({"Xvfb", "-screen", "0", screen});
}

static std::string keysymNameFor(char c)
{
    // Letters and digits are their own keysym names. Other punctuation is not: '.' would be looked
    // up as "." and abort in pressAndRelease.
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
    // Shift must enclose the key: for "plus" on a US layout, where it shares a key with "equal",
    // the order is Shift down, key down, key up, Shift up.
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
        // Waits for the server after each 64 keys, which bounds the backlog: 100 keys sync after
        // the 64th and once at the end.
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
