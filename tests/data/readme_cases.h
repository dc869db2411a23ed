// The README.txt cases, in one table for every test that reads README.txt:
// the unit test reads each case in process, the binary and Windows tests start
// the real program on the cases marked for them, and the fuzzer's seeds are
// written from the contents of the cases.
#pragma once

#include "app/resolution_file.h"

#include <stdint.h>

#include <string>
#include <vector>

// Where a case runs. The binary test starts the demo on a 640x480 screen, so
// a case it runs that starts the demo names a width of 640.
enum ReadmeRuns : unsigned {
    IN_PROCESS = 1,    // read by the unit test through loadResolutionFile
    BINARY = 2,        // the real binary: the streams, the status, the bar, the peak memory
    WINDOWS = 4,       // the Windows program under Wine
    AS_NOBODY = 8,     // the real binary run by a user without privilege
};

struct ReadmeCase {
    const char *name;
    std::string contents;  // README.txt's bytes, where make is null
    // Makes README.txt at the path given as something other than a file of
    // contents; returns why it could not, or "" once it is made.
    std::string (*make)(const std::string &readme);
    // A reading: the mode string GLUT is given (":32" included) and the width.
    std::string modeString;
    uint32_t width;
    // A failure: what is printed (as on Linux), where, and the status as a shell sees it.
    std::string message;
    MessageStream stream;
    int exitStatus;
    unsigned runs;

    bool reads() const { return !modeString.empty(); }
};

extern const std::vector<ReadmeCase> README_CASES;

// Makes README.txt at the path given as the case says: the contents, or make's.
std::string makeReadme(const ReadmeCase &c, const std::string &readme);
