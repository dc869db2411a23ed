// libFuzzer target for the reading of README.txt's bytes. Besides the
// sanitizers' findings it checks what a successful read promises: the mode
// string is the input up to its last digit followed by ":32", and the width
// is followed by an x inside that text.
#include "app/resolution_file.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = (const char *)data;
    ResolutionSpec spec;
    if (!parseResolutionText(bytes, size, &spec))
        return 0;

    size_t textLength = size;
    while (textLength > 0 && !(bytes[textLength - 1] >= '0' && bytes[textLength - 1] <= '9'))
        textLength--;
    if (textLength == 0 || memcmp(spec.modeString, bytes, textLength) != 0 ||
        memcmp(spec.modeString + textLength, ":32", 4) != 0)
        abort();
    if (!memchr(bytes + 1, 'x', textLength - 1))
        abort();
    free(spec.modeString);
    return 0;
}
