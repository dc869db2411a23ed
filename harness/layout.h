// The monitors of an X server as RandR has them, for the tests that judge a
// display change on the whole layout and for the display benchmark, and the
// layouts they set up on the dummy driver's outputs (it has sixteen, DUMMY0 to
// DUMMY15).
#pragma once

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
// The same screen and the same CRTCs showing the same, where a CRTC that is
// off may stand anywhere: the server keeps the place it was turned off at.
bool sameLitLayout(const ScreenState &a, const ScreenState &b);

ScreenState readScreenState(const std::string &display);
// For failure messages: the screen and every CRTC that shows something.
std::string describe(const ScreenState &state);

// What `xrandr --verbose` prints, less its time stamps, which count every change.
std::string xrandrVerbose(const std::string &display);

// One monitor of a layout: the output, the mode it shows and where, and the
// other modes it offers. Modes are named as in modelineFor (harness/modes.h).
struct MonitorSetup {
    MonitorSetup(std::string output, std::string mode, int x = 0, int y = 0, bool primary = false,
                 std::vector<std::string> otherModes = {}, std::string rotation = "normal", double scale = 1.0,
                 std::string panning = "")
        : output(std::move(output)), mode(std::move(mode)), x(x), y(y), primary(primary),
          otherModes(std::move(otherModes)), rotation(std::move(rotation)), scale(scale),
          panning(std::move(panning))
    {
    }

    std::string output;
    std::string mode;
    int x;
    int y;
    bool primary;
    std::vector<std::string> otherModes;
    std::string rotation;  // as xrandr --rotate takes it: normal, left, inverted, right
    double scale;          // as xrandr --scale takes it, the same both ways
    std::string panning;   // as xrandr --panning takes it ("2048x1536"); none where empty
};

// A layout of monitors the tests share: the display tests set it up on the
// server, the plan's tables read the same one as plain data.
struct Layout {
    const char *name;
    std::vector<MonitorSetup> monitors;
};

// README.txt's 800x600 is offered by each primary monitor; the second layout
// runs its primary at 75 Hz, so its 800x600 is the one at 75 Hz.
extern const Layout ONE_MONITOR;
extern const Layout TWO_MONITORS;
extern const Layout THREE_MONITORS;
// A laptop at 1024x768 with a 1920x1080 monitor to its right, the laptop
// primary; it offers 1280x1024, wider and taller than it is.
extern const Layout LAPTOP_AND_MONITOR;
// The laptop scaled 2x2 (it covers 2048x1536), and the monitor to its right.
extern const Layout SCALED_LAPTOP_AND_MONITOR;
// The laptop turned left (it shows 768x1024), and the monitor to its right.
extern const Layout TURNED_LAPTOP_AND_MONITOR;
// A laptop panel scaled 1.25 (it covers 1280x960) with the monitor to its
// right; the panel offers 1920x1080, which the monitor shows, and the monitor
// 1280x1024.
extern const Layout SCALED_PANEL_AND_MONITOR;
// An L of three: the laptop, the monitor to its right, and a monitor below it;
// the laptop offers 1280x1024.
extern const Layout L_OF_THREE;
// A 1024x768 monitor panning over 1920x1080; it offers 1920x1080.
extern const Layout PANNED_MONITOR;

// Where a monitor of the setup stands on the screen, its size as the viewer
// sees it: rotation and scale applied.
int shownWidth(const MonitorSetup &monitor);
int shownHeight(const MonitorSetup &monitor);

// Runs xrandr on the display, as another program changes the layout; returns
// what went wrong, or nothing.
std::string runXrandr(const std::string &display, const std::vector<std::string> &arguments);

// Gives the outputs the modes (creating those the server lacks), then lays the
// monitors out with xrandr; returns what went wrong, or nothing.
std::string arrangeMonitors(const std::string &display, const std::vector<MonitorSetup> &monitors);
