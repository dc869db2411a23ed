// README.txt in the working directory names the screen mode the demo runs in,
// written as width, lower-case x, height: for example 1680x1050.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ResolutionSpec {
    char *modeString;  // the file's text up to its last digit, then ":32"
    uint32_t screenWidth;
};

// Reads the mode from the bytes of a resolution file. Returns false when they
// hold no width followed by an x; spec is then left untouched. On success
// spec->modeString is a fresh heap string.
bool parseResolutionText(const char *bytes, size_t size, ResolutionSpec *spec);

// Reads README.txt. On a missing, unreadable or malformed file it prints the
// reason (where there is one) and ends the process.
ResolutionSpec readResolutionFile();
