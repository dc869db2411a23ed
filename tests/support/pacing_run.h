// ghostrail-pacing started around the real binary for the pacing tests, with
// the stand-in driver (swap_control_interposer) preloaded: swaps counted by
// marks the driver leaves, the run ended as the test says, and what the
// wrapper reported, the driver logged and the folder held afterwards.
#pragma once

#include "demo_run.h"

#include <sys/types.h>

// The wrapper under test: the one built here, or another (an installed one)
// named in GHOSTRAIL_PACING.
const char *pacingBinary();

// The run while it goes on, as the end of a PacingStart sees it.
struct Running {
    pid_t wrapper;
    std::string display;
    std::function<bool(int frames)> reached;  // waits for one of the start's marks
};

struct PacingStart {
    std::string readme = "640x480\n";  // empty for no README.txt at all
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int frames = 10;                     // swaps to wait for before ending it; 0 not to wait
    std::vector<int> marks;              // more numbers of swaps the end can wait for
    std::function<void(const Running &)> end;  // Escape when null
    std::vector<std::string> before;     // in front of the wrapper: taskset and its CPUs
    std::string wrapper = pacingBinary();
    std::function<void(const std::string &folder)> prepare;  // more in the working folder
};

struct PacingRun {
    ProcessResult result;
    std::string report;     // the wrapper's standard error, the demo's included
    std::string driverLog;  // the stand-in driver's
    std::string swapLog;    // and its line per swap
    TempFolder folder;      // the working folder, as the run left it
};

// Runs ghostrail-pacing with the stand-in driver preloaded, in a folder
// holding README.txt, until the demo has swapped `frames` times, then ends it.
PacingRun runPacing(const std::string &display, const PacingStart &start);

// The rest of the report's first line that starts, after "ghostrail-pacing: ",
// with what the pattern `start` matches; "(no line)" where there is none.
std::string reportLine(const std::string &report, const std::string &start);

// The one child of a process (the demo under the wrapper), -1 for none.
pid_t onlyChildOf(pid_t parent);

// Only ever one process: a pid of 0 or -1 would signal a whole group, or,
// as root, every process there is.
void signalOne(pid_t pid, int signal);

// Whether the folder holds a file whose name starts so.
bool holdsFileStarting(const std::string &folder, const std::string &start);
