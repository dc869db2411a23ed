// What the display tests check on a real server, shared by every test that
// judges the display: the whole layout recorded and found back, the primary
// monitor switched alone, and the picture as the viewer sees it on one
// monitor (picture_checks.h judges the picture). For test programs with
// GoogleTest; the checks report through it.
#pragma once

#include "demo_run.h"
#include "desktop.h"

#include <gtest/gtest.h>

// Starts the desktop of a layout of monitors under a window manager, or skips
// the test where this machine cannot.
#define START_DESKTOP(desktop, layout, manager)                                                        \
    std::string problem;                                                                              \
    Desktop desktop = startDesktop((layout).monitors, manager, &problem);                             \
    ASSERT_EQ(desktop.failure, "");                                                                   \
    if (desktop.display().empty())                                                                    \
        GTEST_SKIP() << problem;


// The whole layout as it was, read both through RandR and as xrandr prints it.
struct LayoutRecord {
    ScreenState state;
    std::string verbose;
};

LayoutRecord recordLayout(const std::string &display);

// Waits until the layout reads as recorded, and says what differs where it does not.
void expectLayoutBack(const std::string &display, const LayoutRecord &before);

// During the run: the primary monitor shows the mode at its own place, turned
// as it was, and nothing else of the layout has changed; returns its CRTC.
CrtcState expectOnlyThePrimarySwitched(const std::string &display, const ScreenState &before, int width,
                                       int height, const std::string &mode = "");

// The part of the screen a CRTC shows: what the viewer sees on that monitor.
Picture shownBy(const Picture &screen, const CrtcState &crtc);

// What the viewer sees on one monitor, and the bars in a row of it below the overlay.
Picture onMonitor(const std::string &display, const CrtcState &monitor);
std::vector<Span> barsOn(const std::string &display, const CrtcState &monitor);

// How far from the monitor's centre the crosshair's picture is judged: its
// arms reach 40 pixels sideways and 30 up and down, and the pixels just
// beyond them must stay black.
const int CROSSHAIR_REACH = 45;

// Waits until the demo's window stands over the whole monitor on its own,
// with no window manager's frame around it; where it does not within the
// time, *where says where it is.
bool demoWindowComesOver(const std::string &display, const CrtcState &monitor, int timeoutMs, std::string *where);

// The picture as README.txt's mode draws it, on the monitor that shows it: a
// bar of 5 pixels from the 0.75 line to the bottom row, the overlay from the
// top-left pixel, nothing on top of it. The bar is left standing in the left
// half, clear of the columns the crosshair is judged by.
void expectExactPicture(const std::string &display, const CrtcState &monitor);

// The monitors the picture is not on show nothing of it.
void expectNothingElsewhere(const std::string &display, const ScreenState &layout, const CrtcState &monitor);

void expectCrosshairInTheCentre(const std::string &display, const CrtcState &monitor);
