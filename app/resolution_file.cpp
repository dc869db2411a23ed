// Reading the screen mode from README.txt. The file is taken as raw bytes: its
// text runs up to the last digit, and the width is everything before the first
// lower-case x after the first byte, summed as decimal digits.
#include "resolution_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char RESOLUTION_FILE_NAME[] = "README.txt";
static const char COLOUR_DEPTH_SUFFIX[] = ":32";

static size_t lengthUpToLastDigit(const char *bytes, size_t size)
{
    for (size_t i = size; i > 0; i--) {
        if (bytes[i - 1] >= '0' && bytes[i - 1] <= '9')
            return i;
    }
    return 0;
}

bool parseResolutionText(const char *bytes, size_t size, ResolutionSpec *spec)
{
    size_t textLength = lengthUpToLastDigit(bytes, size);
    if (textLength == 0)
        return false;

    // Every byte before the x enters the sum, digit or not, and the sum wraps
    // modulo 2^32. Byte textLength is the ':' of the suffix, never an x.
    uint32_t width = 0;
    size_t k = 0;
    for (;;) {
        width = width * 10u + (uint32_t)((signed char)bytes[k] - '0');
        if (k + 1 == textLength)
            return false;
        if (bytes[k + 1] == 'x')
            break;
        k++;
    }

    char *modeString = (char *)malloc(textLength + sizeof COLOUR_DEPTH_SUFFIX);
    if (!modeString)
        return false;
    memcpy(modeString, bytes, textLength);
    memcpy(modeString + textLength, COLOUR_DEPTH_SUFFIX, sizeof COLOUR_DEPTH_SUFFIX);
    spec->modeString = modeString;
    spec->screenWidth = width;
    return true;
}

static void failOpen()
{
    printf("no README.txt found\n");
    exit(-1);
}

static void failShortRead()
{
    exit(-2);
}

static void failFormat()
{
    printf("Format example: 1680x1050");
    exit(-1);
}

// A directory or a device can report a size that means nothing (a directory
// on ext4 claims the largest file offset), so the buffer grows with the bytes
// that really arrive instead of being allocated at that size up front.
static char *readWholeFile(FILE *file, size_t size)
{
    const size_t FIRST_CHUNK = 1 << 16;
    size_t capacity = size < FIRST_CHUNK ? size : FIRST_CHUNK;
    char *bytes = (char *)malloc(capacity + 1);
    size_t got = 0;
    while (bytes && got < size) {
        if (got == capacity) {
            capacity = capacity * 2 < size ? capacity * 2 : size;
            bytes = (char *)realloc(bytes, capacity + 1);
            if (!bytes)
                break;
        }
        size_t n = fread(bytes + got, 1, capacity - got, file);
        if (n == 0)
            break;
        got += n;
    }
    return got == size ? bytes : nullptr;
}

ResolutionSpec readResolutionFile()
{
    FILE *file = fopen(RESOLUTION_FILE_NAME, "rb");
    if (!file)
        failOpen();

    // A size that cannot be taken, or a buffer that cannot be had, ends the
    // same way as a read that comes up short.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0)
        failShortRead();
    char *bytes = readWholeFile(file, (size_t)size);
    if (!bytes)
        failShortRead();
    fclose(file);

    ResolutionSpec spec;
    if (!parseResolutionText(bytes, (size_t)size, &spec))
        failFormat();
    free(bytes);
    return spec;
}
