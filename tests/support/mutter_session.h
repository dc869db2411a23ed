// GNOME's compositor, mutter, as its own D-Bus interfaces let a program use
// it: keys typed through its remote-desktop interface, which reach the window
// mutter gives the keyboard as a keyboard's keys do, and what a monitor shows,
// read back through its screen-cast interface and PipeWire (gst-launch-1.0
// takes one frame).
#pragma once

#include "x_display.h"

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

// One connection to the session bus with a remote-desktop session on it;
// mutter ends the session when the connection goes, which the destructor
// closes. Neither copied nor moved: a test holds one.
class MutterSession {
public:
    MutterSession() = default;
    MutterSession(const MutterSession &) = delete;
    MutterSession &operator=(const MutterSession &) = delete;
    ~MutterSession();

    // Connects to the bus at the address and starts the remote-desktop
    // session; says why where it cannot.
    bool open(const std::string &busAddress, std::string *problem);

    // Presses and releases each key in turn (X keysym names: "Escape", "d").
    void type(const std::vector<std::string> &keysymNames);

    // One frame of what the monitor (by its connector, "Meta-0") shows, as
    // width x height pixels; an empty picture where none came. The
    // environment lets gst-launch-1.0 find PipeWire and keep its cache in the
    // test's folders.
    Picture capture(const std::string &connector, int width, int height, const std::vector<std::string> &environment);

private:
    GDBusConnection *bus_ = nullptr;
    std::string remoteDesktop_;  // the session's object path
};

// Rows of packed 8-bit RGB, as grim's PPM and GStreamer's RGB frames hold them.
Picture pictureFromRgb(const std::string &rgb, int width, int height);
