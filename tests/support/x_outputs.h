// More monitors on a test's X server, and another mode on one: the dummy
// driver has sixteen outputs, of which only the first is lit at start.
#pragma once

#include <string>

// Lights the output (say "DUMMY1") in the mode of that name, one of the
// server's, to the right of everything lit so far, growing the screen to
// hold it. False, with the reason on standard error, where it cannot.
bool addOutputOnTheRight(const std::string &display, const std::string &output, const std::string &mode);

// Shows the mode of that name on the lit output, where it stands, as another
// program (xrandr --output OUTPUT --mode MODE) would. False, with the reason on
// standard error, where it cannot.
bool showMode(const std::string &display, const std::string &output, const std::string &mode);
