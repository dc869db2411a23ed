// README.txt in the working directory names the screen mode the demo runs in,
// written as width, lower-case x, height: for example 1680x1050.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ResolutionSpec {
    char *modeString;  // the file's text up to its last digit, then ":32"
    uint32_t screenWidth;
};

// No resolution file comes near this; a larger one is refused unread.
const size_t RESOLUTION_FILE_LIMIT = 64 * 1024;

// How reading README.txt ended.
enum ResolutionOutcome {
    RESOLUTION_READ,
    RESOLUTION_MISSING,
    RESOLUTION_UNOPENABLE,  // there, but stat or open failed (permissions, ...)
    RESOLUTION_FOLDER,
    RESOLUTION_FIFO,
    RESOLUTION_DEVICE,
    RESOLUTION_SPECIAL,     // a socket or anything else that is not a plain file
    RESOLUTION_TOO_LARGE,
    RESOLUTION_SHORT_READ,
    RESOLUTION_BAD_FORMAT,  // no width of digits followed by an x and a digit
    RESOLUTION_REFUSED,     // a text GLUT could not take as a screen mode
    RESOLUTION_MISREAD,     // one GLUT would take for another mode (a leading 0 reads as octal)
    RESOLUTION_BAD_WIDTH,   // a width of 0, or one past the largest GLUT reads (GLUT_WIDEST)
};

// GLUT reads the width into an int: a wider one would reach it wrapped, as
// another mode or none, while the demo counted its pixels in the file's.
const uint32_t GLUT_WIDEST = 2147483647u;

struct ResolutionReading {
    ResolutionOutcome outcome;
    int error;             // errno behind RESOLUTION_UNOPENABLE and RESOLUTION_SHORT_READ, else 0
    ResolutionSpec spec;   // filled for RESOLUTION_READ, _REFUSED, _MISREAD and _BAD_WIDTH (a fresh heap
                           // string); a width past GLUT_WIDEST is GLUT_WIDEST + 1
    size_t textLength;     // bytes of text in spec.modeString, which may hold NUL bytes
};

// Reads the mode from the bytes of a resolution file: a UTF-8 byte-order
// mark is skipped, UTF-16 with its mark is read as the same text, and so is
// white space before the width. The outcome is RESOLUTION_READ,
// RESOLUTION_BAD_FORMAT, RESOLUTION_REFUSED, RESOLUTION_MISREAD or
// RESOLUTION_BAD_WIDTH.
ResolutionReading parseResolutionText(const char *bytes, size_t size);

// Reads README.txt from the working directory without ever blocking on it,
// taking only a regular file of at most RESOLUTION_FILE_LIMIT bytes. Where
// /proc is mounted, nothing else of that name is ever opened for reading, so
// a FIFO's waiting writer is never released; without /proc, one swapped in
// between the look and the opening is opened without blocking and closed.
ResolutionReading loadResolutionFile();

// The line (without its line break) that tells the user what went wrong, for
// the outcomes that have no message of their own on standard output; every
// byte of it is printable ASCII.
void describeResolutionFailure(const ResolutionReading &reading, char *line, size_t size);

// Reads README.txt. On any failure it prints what is wrong (where there are
// words for it) and ends the process.
ResolutionSpec readResolutionFile();
