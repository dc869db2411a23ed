// The monitors of an X server as RandR has them, for tests that judge a
// display change on the whole layout, and the layouts they set up on the
// dummy driver's outputs (it has sixteen, DUMMY0 to DUMMY15).
#pragma once

#include "x_display.h"

#include <string>
#include <vector>

struct CrtcState {
    unsigned long id = 0;
    std::string mode;  // the mode's name, empty where the CRTC is off
    unsigned long modeId = 0;
    double refresh = 0.0;
    int x = 0;
    int y = 0;
    int width = 0;  // on the screen, rotation applied
    int height = 0;
    int rotation = 0;
    std::vector<std::string> outputs;
};
bool operator==(const CrtcState &a, const CrtcState &b);

// Read afresh through a connection of its own: a connection keeps the screen's
// size in millimetres as it was when it opened.
struct ScreenState {
    int width = 0;
    int height = 0;
    int mmWidth = 0;
    int mmHeight = 0;
    std::string primary;  // empty where no output is primary
    std::vector<CrtcState> crtcs;

    // The CRTC that drives the output; a CRTC that is off where none does.
    CrtcState crtcOf(const std::string &output) const;
};
bool operator==(const ScreenState &a, const ScreenState &b);
bool operator!=(const ScreenState &a, const ScreenState &b);

ScreenState readScreenState(const std::string &display);
// For failure messages: the screen and every CRTC that shows something.
std::string describe(const ScreenState &state);

// What `xrandr --verbose` prints, less its time stamps, which count every change.
std::string xrandrVerbose(const std::string &display);

// One monitor of a layout: the output, the mode it shows and where, and the
// other modes it offers. Modes are named as in modelineFor.
struct MonitorSetup {
    std::string output;
    std::string mode;
    int x = 0;
    int y = 0;
    bool primary = false;
    std::vector<std::string> otherModes;
};

// The timings of the modes the tests use by name ("1280x1024", "800x600_75",
// ...), as xrandr --newmode takes them.
std::string modelineFor(const std::string &mode);

// Gives the outputs the modes (creating those the server lacks), then lays the
// monitors out with xrandr; returns what went wrong, or nothing.
std::string arrangeMonitors(const std::string &display, const std::vector<MonitorSetup> &monitors);

// The part of the screen a CRTC shows: what the viewer sees on that monitor.
Picture shownBy(const Picture &screen, const CrtcState &crtc);
