// README.txt's texts as users' editors save them, and the demo's words about
// a text it refuses: for the table of README.txt cases and the fuzzer.
#pragma once

#include <string>

// The text as Windows' editors save "Unicode": a mark, then UTF-16 code units.
std::string utf16(const std::u16string &text, bool bigEndian);

// The line on standard error for a text GLUT cannot take as a mode, for one it
// would take for another mode (glutsMode, "416x480"), and for a width of 0 or
// one wider than any screen (rule, "1 or more"); shown is the text as escaped there.
std::string refused(const std::string &shown);
std::string misread(const std::string &shown, const std::string &glutsMode);
std::string badWidth(const std::string &shown, const std::string &rule);
// The line for a rate after the @ that is not whole hertz in plain decimal digits.
std::string badRate(const std::string &shown);
