// More monitors on a test's X server: the dummy driver has sixteen outputs,
// of which only the first is lit at start.
#pragma once

#include <string>

// Lights the output (say "DUMMY1") in the mode of that name, one of the
// server's, to the right of everything lit so far, growing the screen to
// hold it. False, with the reason on standard error, where it cannot.
bool addOutputOnTheRight(const std::string &display, const std::string &output, const std::string &mode);
