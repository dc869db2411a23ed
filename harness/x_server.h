// Private X servers, and keys typed on them as a keyboard would: what the
// tests and the frame-cost benchmark start the demo on and end it with.
#pragma once

#include "harness/process.h"

#include <functional>
#include <string>
#include <vector>

// Xlib's connection, without Xlib's macros in every file that includes this.
typedef struct _XDisplay Display;

// An X server the test owns. Move-only: it is stopped (SIGTERM, SIGKILL only if
// it has not ended within five seconds) when it goes out of scope or by stop(),
// and its files go with it.
struct XServer {
    std::string display;  // ":N", the number it picked itself; empty where it did not start
    Child process;
    TempFolder files;     // what it said (server.log), and its configuration and log, where it has any (Xorg)

    void stop();
};

// Starts Xvfb with one screen of the given size at 24 bits; waits until it
// accepts connections. A server that does not start is told on standard
// error with its reason, and returned with an empty display name.
XServer startXvfb(int width, int height);

// Starts an X server (argv[0], looked up on PATH) that picks a display number
// no other server uses and writes it to the descriptor given after
// -displayfd, and waits until it does; the server takes files (its
// configuration, say) along. What startXvfb and startXorgDummy are made of.
XServer startXServer(std::vector<std::string> argv, TempFolder files = {});

// Kills the server at once, as a crash would (SIGKILL), waits for it to end,
// and removes the socket in /tmp/.X11-unix that it leaves behind, unless
// another server has taken its display number since.
void killXServer(XServer &server);

// Where a server keeps the socket of the display ":N".
std::string xSocketPath(const std::string &display);
// Whether the socket of the display ":N" is there with no server answering on
// it, as a killed server leaves it.
bool xSocketLeftStale(const std::string &display);

// A connection to the display; aborts where there is none.
Display *openDisplay(const std::string &display);

// Runs body with X errors ignored, where Xlib would end the process: for walks
// of the window tree, whose windows may be gone before they are read. The
// body syncs its connection before it returns.
void ignoringXErrors(const std::function<void()> &body);

// Presses and releases the key that types the given character (or an X keysym
// name such as "Escape") on the display, as a keyboard would.
void typeKey(const std::string &display, const std::string &keysymName);
void typeText(const std::string &display, const std::string &characters);
// Types the keys one after another as fast as the server takes them, on one connection.
void typeKeysFast(const std::string &display, const std::vector<std::string> &keysymNames);

void sleepMs(int ms);

// Polls condition until it holds or timeoutMs have passed on the clock, the
// condition's own time included, and it was checked three times at least;
// returns whether it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
