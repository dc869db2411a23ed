// Text from outside the program (a file's bytes, an argument, a path, a name
// another process wrote) as the program shows it in its messages: printable
// ASCII only, so that no byte of it can act on the terminal.
#pragma once

#include <stddef.h>

// A text is shown up to this many bytes unless told otherwise, so that its
// message stays one line.
const size_t SHOWN_TEXT_LIMIT = 40;

// The room escapeText needs for a text shown up to `limit` bytes, its NUL included.
constexpr size_t escapedSize(size_t limit)
{
    return limit * 4 + sizeof "...";
}

// Writes the first `limit` bytes of text to out as printable ASCII: C escapes
// for quotes, backslashes and line ends, \xHH for every other byte outside
// space to tilde, and "..." where the text was cut. out holds
// escapedSize(limit) bytes.
void escapeText(const char *text, size_t length, char *out, size_t limit = SHOWN_TEXT_LIMIT);
