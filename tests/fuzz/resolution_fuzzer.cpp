// libFuzzer target for the reading of README.txt's bytes, the code the demo
// runs on the file it has read. Its seeds are the contents of the table of
// README.txt cases (tests/data), written out when the fuzzer is built. Besides
// the sanitizers' findings it checks what a reading promises:
// - a mode's text ends with a digit and is followed by ":32"; it begins with a
//   width made only of digits, then an x, and the width is that number;
// - the text is the file's own bytes, unchanged up to its last digit, with no
//   more than a byte-order mark and white space before it;
// - a plain ASCII file reads the same after a UTF-8 mark, after white space,
//   and as UTF-16 LE or BE with its mark;
// - every failure's words are one line of printable ASCII naming README.txt.
#include "app/resolution_file.h"
#include "support/readme_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static void require(bool promise, const char *what)
{
    if (!promise) {
        fprintf(stderr, "broken promise: %s\n", what);
        abort();
    }
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool hasMode(const ResolutionReading &reading)
{
    return reading.outcome == RESOLUTION_READ || reading.outcome == RESOLUTION_REFUSED ||
           reading.outcome == RESOLUTION_MISREAD || reading.outcome == RESOLUTION_BAD_WIDTH ||
           reading.outcome == RESOLUTION_BAD_RATE;
}

static void checkMode(const ResolutionReading &reading)
{
    const char *text = reading.spec.modeString;
    size_t length = reading.textLength;
    require(length > 0 && isDigit(text[length - 1]), "the text ends with a digit");
    require(memcmp(text + length, ":32", 4) == 0, "the text is followed by \":32\"");
    size_t digits = 0;
    while (digits < length && isDigit(text[digits]))
        digits++;
    require(digits > 0 && digits < length && text[digits] == 'x', "a width of digits, then an x");
    if (digits <= 9) {
        unsigned long written = strtoul(std::string(text, digits).c_str(), nullptr, 10);
        require(reading.spec.screenWidth == (written > MODE_NUMBER_LIMIT ? MODE_NUMBER_LIMIT + 1 : written),
                "the width is the number its digits write, or one past the limit");
    }
    require(reading.outcome != RESOLUTION_READ ||
                (reading.spec.screenWidth >= 1 && reading.spec.screenWidth <= MODE_NUMBER_LIMIT),
            "a width that is read is one GLUT reads the same");
}

static void checkWords(const ResolutionReading &reading)
{
    ResolutionMessage message = resolutionMessage(reading);
    size_t end = strlen(message.text);
    if (end > 0 && message.text[end - 1] == '\n')
        message.text[--end] = '\0';
    const char *line = message.text;
    for (const char *c = line; *c; c++)
        require(*c >= 0x20 && *c < 0x7F, "the words are one line of printable ASCII");
    if (reading.outcome == RESOLUTION_REFUSED || reading.outcome == RESOLUTION_MISREAD) {
        size_t length = strlen(line);
        require(strncmp(line, "README.txt holds \"", 18) == 0 && length > 9 &&
                    strcmp(line + length - 9, "1680x1050") == 0,
                "a refused text is told whole in one line naming README.txt");
    }
    if (reading.outcome == RESOLUTION_BAD_WIDTH)
        require(strncmp(line, "README.txt holds \"", 18) == 0 && strstr(line, "\": the width must be "),
                "a refused width is told in one line naming README.txt");
    if (reading.outcome == RESOLUTION_BAD_RATE)
        require(strncmp(line, "README.txt holds \"", 18) == 0 && strstr(line, "\": the rate after the @ must be "),
                "a refused rate is told in one line naming README.txt");
}

// The text is a piece of the file ending at the file's last digit, after at
// most a UTF-8 mark and white space.
static void checkTextIsTheFiles(const std::string &contents, const ResolutionReading &reading)
{
    size_t end = contents.size();
    while (end > 0 && !isDigit(contents[end - 1]))
        end--;
    require(end >= reading.textLength, "the text fits in the file");
    size_t start = end - reading.textLength;
    require(contents.compare(start, reading.textLength, reading.spec.modeString, reading.textLength) == 0,
            "the text is the file's bytes up to its last digit");
    size_t before = contents.compare(0, 3, "\xEF\xBB\xBF") == 0 && start >= 3 ? 3 : 0;
    for (size_t i = before; i < start; i++)
        require(isSpace(contents[i]), "only a mark and white space come before the text");
}

static bool sameReading(const ResolutionReading &a, const ResolutionReading &b)
{
    if (a.outcome != b.outcome)
        return false;
    if (!hasMode(a))
        return true;
    return a.spec.screenWidth == b.spec.screenWidth && a.textLength == b.textLength &&
           memcmp(a.spec.modeString, b.spec.modeString, a.textLength + 4) == 0;
}

static void release(ResolutionReading &reading)
{
    if (hasMode(reading))
        free(reading.spec.modeString);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string contents((const char *)data, size);
    ResolutionReading reading = parseResolutionText(contents.data(), contents.size());
    require(reading.outcome == RESOLUTION_READ || reading.outcome == RESOLUTION_BAD_FORMAT ||
                reading.outcome == RESOLUTION_REFUSED || reading.outcome == RESOLUTION_MISREAD ||
                reading.outcome == RESOLUTION_BAD_WIDTH || reading.outcome == RESOLUTION_BAD_RATE,
            "the text is read, or refused for what it holds");
    checkWords(reading);
    if (hasMode(reading))
        checkMode(reading);
    bool markedUtf16 = contents.compare(0, 2, "\xFF\xFE") == 0 || contents.compare(0, 2, "\xFE\xFF") == 0;
    if (hasMode(reading) && !markedUtf16)
        checkTextIsTheFiles(contents, reading);

    bool ascii = true;
    for (char c : contents)
        ascii = ascii && (unsigned char)c < 0x80;
    if (ascii) {
        std::u16string units(contents.begin(), contents.end());
        for (const std::string &same :
             {"\xEF\xBB\xBF" + contents, " \t\r\n" + contents, utf16(units, false), utf16(units, true)}) {
            ResolutionReading other = parseResolutionText(same.data(), same.size());
            require(sameReading(reading, other), "a mark, white space first or UTF-16 gives the same reading");
            release(other);
        }
    }
    release(reading);
    return 0;
}
