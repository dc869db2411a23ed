// The tests' layouts of monitors (harness/layout.h) as the plain data the display
// layer's decisions take, and what to check of a planned layout. For the
// in-process tables; the display tests set the same layouts up on a server.
#pragma once

#include "display/display_plan.h"
#include "harness/layout.h"

#include <string>

// A mode of the tests by name (harness/modes.h), with the id a server might give it.
ModeLine modeLineFor(const std::string &mode, unsigned long id);

// The layout as RandR would read it once the monitors were arranged: CRTC
// i + 1 drives output 101 + i, monitor i of the layout. The screen is the
// smallest that holds them, at 96 dots per inch.
ScreenLayout planLayoutOf(const Layout &layout);

// The CRTC of a layout's monitor by its output's name, in a layout made by planLayoutOf.
unsigned long crtcOf(const Layout &layout, const std::string &output);

// Every pair of lit CRTCs that overlaps in `after` but did not in `before`,
// described; empty where there is none.
std::string newOverlaps(const ScreenLayout &before, const ScreenLayout &after);

// For failure messages: the screen and every CRTC.
std::string describe(const ScreenLayout &layout);
