// A private virtual X server per test program, and what a viewer sees and
// types on it: screen captures and real key events through XTEST.
#pragma once

#include "process.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// An X server the test owns. Move-only: it is stopped (SIGTERM, SIGKILL only if
// it has not ended within five seconds) when it goes out of scope or by stop(),
// and its files go with it.
struct XServer {
    std::string display;  // ":N", the number it picked itself; empty where it did not start
    Child process;
    TempFolder files;     // its configuration and log, where it has any (Xorg)

    void stop();
};

// Starts Xvfb with one screen of the given size at 24 bits; waits until it
// accepts connections.
XServer startXvfb(int width, int height);

// Starts an X server (argv[0], looked up on PATH) that picks a display number
// no other server uses and writes it to the descriptor given after
// -displayfd, and waits until it does; the server takes files (its
// configuration, say) along. What startXvfb and startXorgDummy are made of.
XServer startXServer(std::vector<std::string> argv, TempFolder files = {});

// The screen as the viewer sees it. Rows run from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

const uint32_t WHITE = 0xFFFFFF;
const uint32_t BLACK = 0x000000;
const uint32_t RED = 0xFF0000;

Picture captureScreen(const std::string &display);

// The columns of one row that hold the colour, as runs [first, last].
struct Span {
    int first;
    int last;
    int length() const { return last - first + 1; }
};
std::vector<Span> runsInRow(const Picture &picture, int row, uint32_t colour);
std::vector<Span> runsInColumn(const Picture &picture, int column, uint32_t colour);

// Presses and releases the key that types the given character (or an X keysym
// name such as "Escape") on the display, as a keyboard would.
void typeKey(const std::string &display, const std::string &keysymName);
void typeText(const std::string &display, const std::string &characters);
// Types the keys one after another as fast as the server takes them, on one connection.
void typeKeysFast(const std::string &display, const std::vector<std::string> &keysymNames);

void sleepMs(int ms);

// Polls condition until it holds or timeoutMs have passed; returns whether it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Starts Xorg with the dummy video driver at the first of the given modes
// ("1024x768", ...), the others offered to switch to. The stock driver only
// pretends to switch; with driverModules, the folder that holds
// drivers/dummy_drv.so, that build of the driver is used instead. Its
// xorg.conf and Xorg.log are in the server's files. Needs root and
// xserver-xorg-video-dummy; returns a server with an empty display name (and
// says why on standard error) where it cannot run.
XServer startXorgDummy(const std::vector<std::string> &modes, const std::string &driverModules = "");

// The video mode the display is showing now, as "WIDTHxHEIGHT": as XF86VidMode
// tells it, and as RandR has it on the first output that shows anything, with
// the part of the screen that output shows ("800x600+0+0").
std::string currentVideoMode(const std::string &display);
std::string currentOutputMode(const std::string &display);

// The window that has the keyboard focus (None or PointerRoot where no window has).
unsigned long inputFocus(const std::string &display);
void setInputFocus(const std::string &display, unsigned long window);

// Whether the pointer shows no pixel at all where it stands (a blank cursor).
bool pointerIsBlank(const std::string &display);

// A top-level window by its name, or 0.
unsigned long findWindowNamed(const std::string &display, const std::string &name);
