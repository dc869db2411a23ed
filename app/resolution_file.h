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
    RESOLUTION_BAD_WIDTH,   // a width of 0, or one past MODE_NUMBER_LIMIT
    RESOLUTION_BAD_RATE,    // a rate after the @ that is not plain decimal digits up to MODE_NUMBER_LIMIT
};

// No X11 or Windows screen is wider than 32767 (X's coordinates are 16-bit),
// and no monitor runs at more hertz: a larger width or rate is a mistake.
const uint32_t MODE_NUMBER_LIMIT = 32767u;

struct ResolutionReading {
    ResolutionOutcome outcome;
    int error;             // errno behind RESOLUTION_UNOPENABLE and RESOLUTION_SHORT_READ, else 0
    ResolutionSpec spec;   // filled for RESOLUTION_READ, _REFUSED, _MISREAD, _BAD_WIDTH and _BAD_RATE (a
                           // fresh heap string); a width past MODE_NUMBER_LIMIT is MODE_NUMBER_LIMIT + 1
    size_t textLength;     // bytes of text in spec.modeString, which may hold NUL bytes
};

// Reads the mode from the bytes of a resolution file: a UTF-8 byte-order
// mark is skipped, UTF-16 with its mark is read as the same text, and so is
// white space before the width. The outcome is RESOLUTION_READ,
// RESOLUTION_BAD_FORMAT, RESOLUTION_REFUSED, RESOLUTION_MISREAD,
// RESOLUTION_BAD_WIDTH or RESOLUTION_BAD_RATE.
ResolutionReading parseResolutionText(const char *bytes, size_t size);

// Reads README.txt from the working directory without ever blocking on it,
// taking only a regular file of at most RESOLUTION_FILE_LIMIT bytes. Where
// /proc is mounted, nothing else of that name is ever opened for reading, so
// a FIFO's waiting writer is never released; without /proc, one swapped in
// between the look and the opening is opened without blocking and closed.
ResolutionReading loadResolutionFile();

// Where a failed reading's message goes.
enum MessageStream { TO_STANDARD_OUTPUT, TO_STANDARD_ERROR };

// What readResolutionFile prints for a reading that failed, and the status it
// ends the process with. The two messages on standard output are as they
// always were (the format example without a line break); every other cause is
// told in one line of printable ASCII on standard error.
struct ResolutionMessage {
    char text[320];        // as printed, its line break included
    MessageStream stream;
    int exitStatus;        // as handed to exit: -2 for a short read, else -1
};
ResolutionMessage resolutionMessage(const ResolutionReading &reading);

// Reads README.txt. On any failure it prints its message and ends the
// process with its status.
ResolutionSpec readResolutionFile();
