// README.txt's texts as editors save them, and the demo's words about them.
#include "readme_text.h"

// Builds both halves of a README.txt case: the bytes to store in the file, and the exact line,
// newline included, expected for a text that is refused. The message builders insert their
// arguments unchanged, so any escaping has to be done before the call.
std::string utf16(const std::u16string &text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        // u'1' (0x0031) splits into 00 and 31, appended as 31 00 when little-endian; the braces
        // make a two-character string, so the zero byte is kept.
        char high = (char)(unit >> 8), low = (char)(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::string refused(const std::string &shown)
{
    return "README.txt holds \"" + shown + "\", which GLUT cannot take as a screen mode such as 1680x1050\n";
}

std::string misread(const std::string &shown, const std::string &glutsMode)
{
    return "README.txt holds \"" + shown + "\", which GLUT would take for " + glutsMode +
           ": write the mode in plain decimal digits, such as 1680x1050\n";
}

std::string badWidth(const std::string &shown, const std::string &rule)
{
    return "README.txt holds \"" + shown + "\": the width must be " + rule + "\n";
}

std::string badRate(const std::string &shown)
{
    return "README.txt holds \"" + shown +
           "\": the rate after the @ must be whole hertz from 1 to 32767 in plain decimal digits, such as 1920x1080@60\n";
}
