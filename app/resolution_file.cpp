// Reading the screen mode from README.txt. The file's text, once a byte-order
// mark and leading white space are set aside, runs up to its last digit; the
// width is the digits before the first x. Only a plain file of bounded size is
// read, and a text GLUT could not use is stopped here with the demo's own
// words, so that no byte of the file reaches the terminal unescaped.
#include "resolution_file.h"

#include "text/escape.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

static const char RESOLUTION_FILE_NAME[] = "README.txt";
static const char COLOUR_DEPTH_SUFFIX[] = ":32";

#ifdef _WIN32
// Windows has no FIFOs to block on and no controlling terminal to take.
static const int OPEN_FLAGS = O_RDONLY | O_BINARY;
#ifndef S_ISREG
// MSVC's C library names only the file types' bits; it has no block devices.
#define S_ISREG(mode) (((mode) & _S_IFMT) == _S_IFREG)
#define S_ISDIR(mode) (((mode) & _S_IFMT) == _S_IFDIR)
#define S_ISFIFO(mode) (((mode) & _S_IFMT) == _S_IFIFO)
#define S_ISCHR(mode) (((mode) & _S_IFMT) == _S_IFCHR)
#define S_ISBLK(mode) false
#endif
#else
// A FIFO that takes the name between the look and the opening must not hang
// the demo, and a terminal must not become its controlling one.
static const int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static size_t lengthUpToLastDigit(const char *bytes, size_t size)
{
    for (size_t i = size; i > 0; i--) {
        if (isDigit(bytes[i - 1]))
            return i;
    }
    return 0;
}

static ResolutionReading readingOf(ResolutionOutcome outcome, int error)
{
    ResolutionReading reading = {};
    reading.outcome = outcome;
    reading.error = error;
    return reading;
}

static size_t putUtf8(uint32_t codePoint, char *out)
{
    if (codePoint < 0x80) {
        out[0] = (char)codePoint;
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = (char)(0xC0 | codePoint >> 6);
        out[1] = (char)(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = (char)(0xE0 | codePoint >> 12);
        out[1] = (char)(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = (char)(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | codePoint >> 18);
    out[1] = (char)(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = (char)(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = (char)(0x80 | (codePoint & 0x3F));
    return 4;
}

// UTF-16 after its mark, as the UTF-8 the same text saved by another editor
// would be. Half a surrogate pair becomes U+FFFD; an odd last byte, which no
// editor writes, is dropped. Each code unit takes at most three bytes.
static size_t decodeUtf16(const unsigned char *bytes, size_t size, bool bigEndian, char *out)
{
    size_t units = size / 2;
    size_t length = 0;
    for (size_t i = 0; i < units; i++) {
        const unsigned char *unit = bytes + 2 * i;
        uint32_t codePoint = bigEndian ? unit[0] << 8 | unit[1] : unit[1] << 8 | unit[0];
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && i + 1 < units) {
            const unsigned char *next = unit + 2;
            uint32_t low = bigEndian ? next[0] << 8 | next[1] : next[1] << 8 | next[0];
            if (low >= 0xDC00 && low < 0xE000) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (codePoint >= 0xD800 && codePoint < 0xE000)
            codePoint = 0xFFFD;
        length += putUtf8(codePoint, out + length);
    }
    return length;
}

static bool startsWith(const char *bytes, size_t size, const char *mark, size_t markSize)
{
    return size >= markSize && memcmp(bytes, mark, markSize) == 0;
}

// GLUT tries its forms of a mode string in turn; every one that can begin
// with a digit begins with width x height, so the text is usable exactly when
// that much of it reads as two integers, by the same scanf GLUT calls. That
// scanf takes a leading 0 for octal and 0x for hexadecimal, and then asks for
// another mode than the file names.
static ResolutionOutcome glutReadingOf(const char *modeString)
{
    int width, height, decimalWidth, decimalHeight;
    if (sscanf(modeString, "%ix%i", &width, &height) != 2)
        return RESOLUTION_REFUSED;
    if (sscanf(modeString, "%dx%d", &decimalWidth, &decimalHeight) != 2 || width != decimalWidth ||
        height != decimalHeight)
        return RESOLUTION_MISREAD;
    return RESOLUTION_READ;
}

// GLUT reads a rate after an @ that follows the height, or the height and a
// depth, with the same scanf: a leading 0 would make it octal, and it stops at
// the first byte that is no digit, so "@1e9" asks for 1 Hz. The rate is
// therefore sound only as decimal digits up to white space, a colon or the
// end of the text (or of GLUT's string, at a NUL byte), without a leading 0,
// from 1 to MODE_NUMBER_LIMIT.
static bool rateIsSound(const char *modeString, size_t textLength)
{
    int at = -1;
    sscanf(modeString, "%*ix%*i:%*i@%n", &at);
    if (at < 0)
        sscanf(modeString, "%*ix%*i@%n", &at);
    if (at < 0 || (size_t)at > textLength)
        return true;  // no rate asked for
    size_t k = (size_t)at;
    while (k < textLength && isSpace(modeString[k]))
        k++;
    uint32_t rate = 0;
    size_t start = k;
    for (; k < textLength && !isSpace(modeString[k]) && modeString[k] != ':' && modeString[k] != '\0'; k++) {
        if (!isDigit(modeString[k]) || (k == start && modeString[k] == '0'))
            return false;
        rate = rate * 10u + (uint32_t)(modeString[k] - '0');
        if (rate > MODE_NUMBER_LIMIT)
            return false;
    }
    return k > start;
}

// text is the file's text without its mark and leading white space.
static ResolutionReading parseText(const char *text, size_t size)
{
    size_t textLength = lengthUpToLastDigit(text, size);
    if (textLength == 0)
        return readingOf(RESOLUTION_BAD_FORMAT, 0);

    // The sum stops just past MODE_NUMBER_LIMIT, however many digits follow.
    // An x in the first place is no separator.
    uint64_t width = 0;
    for (size_t k = 0;; k++) {
        if (!isDigit(text[k]) || k + 1 == textLength)
            return readingOf(RESOLUTION_BAD_FORMAT, 0);
        width = width * 10u + (uint64_t)(text[k] - '0');
        if (width > MODE_NUMBER_LIMIT)
            width = MODE_NUMBER_LIMIT + 1ull;
        if (text[k + 1] == 'x')
            break;
    }

    char *modeString = (char *)malloc(textLength + sizeof COLOUR_DEPTH_SUFFIX);
    if (!modeString)
        return readingOf(RESOLUTION_SHORT_READ, ENOMEM);
    memcpy(modeString, text, textLength);
    memcpy(modeString + textLength, COLOUR_DEPTH_SUFFIX, sizeof COLOUR_DEPTH_SUFFIX);
    // A width of 0 draws no bar, and one wider than any screen none either
    // (or reaches GLUT wrapped, as another mode).
    ResolutionOutcome outcome = glutReadingOf(modeString);
    if (outcome != RESOLUTION_REFUSED && (width == 0 || width > MODE_NUMBER_LIMIT))
        outcome = RESOLUTION_BAD_WIDTH;
    else if (outcome == RESOLUTION_READ && !rateIsSound(modeString, textLength))
        outcome = RESOLUTION_BAD_RATE;
    ResolutionReading reading = readingOf(outcome, 0);
    reading.spec.modeString = modeString;
    reading.spec.screenWidth = (uint32_t)width;
    reading.textLength = textLength;
    return reading;
}

ResolutionReading parseResolutionText(const char *bytes, size_t size)
{
    static const char UTF8_MARK[] = "\xEF\xBB\xBF";
    static const char UTF16_LE_MARK[] = "\xFF\xFE";
    static const char UTF16_BE_MARK[] = "\xFE\xFF";
    bool littleEndian = startsWith(bytes, size, UTF16_LE_MARK, 2);
    char *decoded = nullptr;
    if (littleEndian || startsWith(bytes, size, UTF16_BE_MARK, 2)) {
        decoded = (char *)malloc((size - 2) / 2 * 3 + 1);
        if (!decoded)
            return readingOf(RESOLUTION_SHORT_READ, ENOMEM);
        size = decodeUtf16((const unsigned char *)bytes + 2, size - 2, !littleEndian, decoded);
        bytes = decoded;
    } else if (startsWith(bytes, size, UTF8_MARK, 3)) {
        bytes += 3;
        size -= 3;
    }
    while (size > 0 && isSpace(*bytes)) {
        bytes++;
        size--;
    }
    ResolutionReading reading = parseText(bytes, size);
    free(decoded);
    return reading;
}

static ResolutionOutcome outcomeForFileType(unsigned mode)
{
    if (S_ISREG(mode))
        return RESOLUTION_READ;
    if (S_ISDIR(mode))
        return RESOLUTION_FOLDER;
    if (S_ISFIFO(mode))
        return RESOLUTION_FIFO;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return RESOLUTION_DEVICE;
    return RESOLUTION_SPECIAL;
}

static ResolutionReading failedToOpen(int error)
{
    return error == ENOENT ? readingOf(RESOLUTION_MISSING, 0) : readingOf(RESOLUTION_UNOPENABLE, error);
}

static ResolutionReading readOpenFile(int file)
{
    // Looked at again through the descriptor: the name may have been given to
    // something else since it was first looked at.
    struct stat info;
    if (fstat(file, &info) != 0)
        return readingOf(RESOLUTION_SHORT_READ, errno);
    ResolutionOutcome type = outcomeForFileType(info.st_mode);
    if (type != RESOLUTION_READ)
        return readingOf(type, 0);
    if (info.st_size > (off_t)RESOLUTION_FILE_LIMIT)
        return readingOf(RESOLUTION_TOO_LARGE, 0);

    size_t size = (size_t)info.st_size;
    char *bytes = (char *)malloc(size + 1);
    if (!bytes)
        return readingOf(RESOLUTION_SHORT_READ, ENOMEM);
    for (size_t got = 0; got < size;) {
        long n = read(file, bytes + got, (unsigned)(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : 0;
            free(bytes);
            return readingOf(RESOLUTION_SHORT_READ, error);
        }
        got += (size_t)n;
    }
    ResolutionReading reading = parseResolutionText(bytes, size);
    free(bytes);
    return reading;
}

#ifdef O_PATH
// The file the name leads to, held without opening it, is looked at and then
// opened for reading through /proc, so that only that plain file is ever
// opened: a FIFO that takes the name meanwhile is never opened, and a writer
// waiting on it stays waiting. -1 with *refusal set where the file is refused,
// and with *refusal left alone where /proc is missing.
static int openLookedAt(ResolutionReading *refusal)
{
    int held = open(RESOLUTION_FILE_NAME, O_PATH | O_CLOEXEC);
    if (held < 0) {
        *refusal = failedToOpen(errno);
        return -1;
    }
    struct stat info;
    ResolutionReading looked = fstat(held, &info) != 0 ? readingOf(RESOLUTION_SHORT_READ, errno)
                                                       : readingOf(outcomeForFileType(info.st_mode), 0);
    if (looked.outcome != RESOLUTION_READ) {
        close(held);
        *refusal = looked;
        return -1;
    }
    char path[sizeof "/proc/self/fd/" + 12];
    snprintf(path, sizeof path, "/proc/self/fd/%d", held);
    int file = open(path, OPEN_FLAGS);
    int error = errno;
    close(held);
    if (file < 0 && error != ENOENT)
        *refusal = failedToOpen(error);
    return file;
}
#endif

// Looked at by name, then opened without blocking: a FIFO swapped in between
// is opened, and closed again once it is seen through the descriptor.
static int openByName(ResolutionReading *refusal)
{
    struct stat info;
    if (stat(RESOLUTION_FILE_NAME, &info) != 0) {
        *refusal = failedToOpen(errno);
        return -1;
    }
    ResolutionOutcome type = outcomeForFileType(info.st_mode);
    if (type != RESOLUTION_READ) {
        *refusal = readingOf(type, 0);
        return -1;
    }
    int file = open(RESOLUTION_FILE_NAME, OPEN_FLAGS);
    if (file < 0)
        *refusal = failedToOpen(errno);
    return file;
}

ResolutionReading loadResolutionFile()
{
    ResolutionReading refusal = readingOf(RESOLUTION_READ, 0);
    int file = -1;
#ifdef O_PATH
    file = openLookedAt(&refusal);
    if (file < 0 && refusal.outcome == RESOLUTION_READ)  // no /proc
#endif
        file = openByName(&refusal);
    if (file < 0)
        return refusal;
    ResolutionReading reading = readOpenFile(file);
    close(file);
    return reading;
}

// The words of the outcomes that need no details.
static const char *fixedWords(ResolutionOutcome outcome)
{
    switch (outcome) {
    case RESOLUTION_MISSING: return "no README.txt found";
    case RESOLUTION_FOLDER: return "README.txt is a folder, not a file";
    case RESOLUTION_FIFO: return "README.txt is a FIFO (named pipe), not a file";
    case RESOLUTION_DEVICE: return "README.txt is a device, not a file";
    case RESOLUTION_SPECIAL: return "README.txt is not a regular file";
    case RESOLUTION_BAD_FORMAT: return "Format example: 1680x1050";
    default: return "";
    }
}

// The line (without its line break) that tells the user what went wrong.
static void describeFailure(const ResolutionReading &reading, char *line, size_t size)
{
    char shown[escapedSize(SHOWN_TEXT_LIMIT)];
    switch (reading.outcome) {
    case RESOLUTION_UNOPENABLE:
        snprintf(line, size, "README.txt cannot be opened: %s", strerror(reading.error));
        return;
    case RESOLUTION_TOO_LARGE:
        snprintf(line, size, "README.txt is larger than %u KiB: it should hold only a screen mode such as 1680x1050",
                 (unsigned)(RESOLUTION_FILE_LIMIT / 1024));
        return;
    case RESOLUTION_SHORT_READ:
        if (reading.error)
            snprintf(line, size, "README.txt could not be read whole: %s", strerror(reading.error));
        else
            snprintf(line, size, "README.txt came up short: fewer bytes arrived than its size");
        return;
    case RESOLUTION_REFUSED:
        escapeText(reading.spec.modeString, reading.textLength, shown);
        snprintf(line, size, "README.txt holds \"%s\", which GLUT cannot take as a screen mode such as 1680x1050",
                 shown);
        return;
    case RESOLUTION_MISREAD: {
        int width = 0, height = 0;
        sscanf(reading.spec.modeString, "%ix%i", &width, &height);
        escapeText(reading.spec.modeString, reading.textLength, shown);
        snprintf(line, size,
                 "README.txt holds \"%s\", which GLUT would take for %dx%d: write the mode in plain decimal "
                 "digits, such as 1680x1050",
                 shown, width, height);
        return;
    }
    case RESOLUTION_BAD_WIDTH:
        escapeText(reading.spec.modeString, reading.textLength, shown);
        if (reading.spec.screenWidth == 0)
            snprintf(line, size, "README.txt holds \"%s\": the width must be 1 or more", shown);
        else
            snprintf(line, size, "README.txt holds \"%s\": the width must be at most %u", shown,
                     (unsigned)MODE_NUMBER_LIMIT);
        return;
    case RESOLUTION_BAD_RATE:
        escapeText(reading.spec.modeString, reading.textLength, shown);
        snprintf(line, size,
                 "README.txt holds \"%s\": the rate after the @ must be whole hertz from 1 to %u in plain decimal "
                 "digits, such as 1920x1080@60",
                 shown, (unsigned)MODE_NUMBER_LIMIT);
        return;
    default:
        snprintf(line, size, "%s", fixedWords(reading.outcome));
        return;
    }
}

ResolutionMessage resolutionMessage(const ResolutionReading &reading)
{
    ResolutionMessage message;
    describeFailure(reading, message.text, sizeof message.text - 1);
    bool onOutput = reading.outcome == RESOLUTION_MISSING || reading.outcome == RESOLUTION_BAD_FORMAT;
    if (reading.outcome != RESOLUTION_BAD_FORMAT)
        strcat(message.text, "\n");
    message.stream = onOutput ? TO_STANDARD_OUTPUT : TO_STANDARD_ERROR;
    message.exitStatus = reading.outcome == RESOLUTION_SHORT_READ ? -2 : -1;
    return message;
}

ResolutionSpec readResolutionFile()
{
    ResolutionReading reading = loadResolutionFile();
    if (reading.outcome == RESOLUTION_READ)
        return reading.spec;
    ResolutionMessage message = resolutionMessage(reading);
    fputs(message.text, message.stream == TO_STANDARD_OUTPUT ? stdout : stderr);
    exit(message.exitStatus);
}
