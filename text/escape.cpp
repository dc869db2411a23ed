// Escaping text from outside for the program's messages; the demo's README.txt
// messages and ghostrail-pacing's share it, so that both show a text alike.
#include "escape.h"

#include <stdio.h>
#include <string.h>

void escapeText(const char *text, size_t length, char *out, size_t limit)
{
    size_t shown = length < limit ? length : limit;
    for (size_t i = 0; i < shown; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = (char)c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            *out++ = '\\';
            *out++ = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (c < 0x20 || c >= 0x7F) {
            out += sprintf(out, "\\x%02x", c);
        } else {
            *out++ = (char)c;
        }
    }
    strcpy(out, shown < length ? "..." : "");
}
