// Xorg with the dummy video driver, for the tests and the display benchmark:
// a real X server whose RandR outputs (sixteen, DUMMY0 to DUMMY15) can be
// laid out as monitors and, with the switching build of the driver that the
// test command makes, really switch modes.
#pragma once

#include "harness/layout.h"
#include "harness/x_server.h"

// Starts Xorg with the dummy video driver at the first of the given modes
// ("1024x768", ...; harness/modes.h), the others offered to switch to. The
// stock driver only pretends to switch; with driverModules, the folder that
// holds drivers/dummy_drv.so, that build of the driver is used instead. Its
// xorg.conf and Xorg.log are in the server's files. Needs root and
// xserver-xorg-video-dummy; returns a server with an empty display name (and
// says why on standard error) where it cannot run.
XServer startXorgDummy(const std::vector<std::string> &modes, const std::string &driverModules = "");

// The switching build of the dummy driver that the test command makes
// (GHOSTRAIL_SWITCHING_DUMMY), or nothing.
std::string switchingDriverModules();

// Starts Xorg with the switching build of the driver and lays out the
// monitors (the first one starts at 1024x768, which the server's own modes
// include with 800x600). Where it cannot, the server's display is empty, and
// *problem says what this machine lacks, or *failure what went wrong.
XServer startSwitchingXorg(const std::vector<MonitorSetup> &monitors, std::string *problem, std::string *failure);
