// The README.txt cases: each file as users save it, or a special file in its
// place, against the mode string and width it yields, or the failure it ends
// in. POSIX calls only, so that the fuzzer's build can write its seeds from it.
#include "readme_cases.h"

#include "support/readme_text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char OPEN_FAILURE[] = "no README.txt found\n";
const char FORMAT_FAILURE[] = "Format example: 1680x1050";
// The size is spelled out here, while asLargeAsAllowed and oneByteTooLarge count from
// RESOLUTION_FILE_LIMIT, so a change of that limit has to change this text as well.
const char TOO_LARGE[] = "README.txt is larger than 64 KiB: it should hold only a screen mode such as 1680x1050\n";

// A case that ends in a reading. The mode string must not be empty, since ReadmeCase::reads()
// tells a reading from a failure by that alone.
ReadmeCase reads(const char *name, const std::string &contents, const std::string &modeString, uint32_t width,
                 unsigned runs = IN_PROCESS)
{
    // Filled by position, so the order follows the fields of ReadmeCase. For a reading, the empty
    // message and the stream are only fillers.
    return {name, contents, nullptr, modeString, width, "", TO_STANDARD_OUTPUT, 0, runs};
}

// A case that ends in a failure: the mode string is empty and the width 0, so that reads() is
// false. The status is 255 unless a case names another, as the file that comes up short does with
// 254.
ReadmeCase fails(const char *name, const std::string &contents, const std::string &message, MessageStream stream,
                 unsigned runs = IN_PROCESS, int exitStatus = 255)
{
    return {name, contents, nullptr, "", 0, message, stream, exitStatus, runs};
}

ReadmeCase malformed(const char *name, const std::string &contents, unsigned runs = IN_PROCESS)
{
    return fails(name, contents, FORMAT_FAILURE, TO_STANDARD_OUTPUT, runs);
}

// Like malformed, but each case brings its own wording, which is expected on standard error; the
// status stays at the default of 255.
ReadmeCase refusedOnErrors(const char *name, const std::string &contents, const std::string &message,
                           unsigned runs = IN_PROCESS)
{
    return fails(name, contents, message, TO_STANDARD_ERROR, runs);
}

// The case, made by make instead of from contents.
ReadmeCase madeBy(std::string (*make)(const std::string &readme), ReadmeCase c)
{
    c.make = make;
    return c;
}

// Returns "" when the whole text is in the file and otherwise the reason, the convention that all
// the make functions share and makeReadme passes on.
std::string written(const std::string &path, const std::string &contents)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The && keeps write from being called on -1. Comparing with the full size makes a partial
    // write a failure, and empty contents pass, as 0 bytes written equal a size of 0.
    bool whole = file >= 0 && write(file, contents.data(), contents.size()) == (ssize_t)contents.size();
    if (file >= 0)
        close(file);
    return whole ? "" : "cannot write " + path + ": " + strerror(errno);
}

// Turns the outcome of a system call into the same convention: "" for true, and for a failed call
// a text such as "mkdir: File exists". It reads errno, so no other call may come between the two.
std::string madeIf(bool made, const std::string &what)
{
    return made ? "" : what + ": " + strerror(errno);
}

// The path up to its last slash: "/tmp/a/README.txt" gives "/tmp/a", and a second application
// gives "/tmp". With no slash rfind returns npos and the path comes back whole.
std::string folder(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

std::string nothing(const std::string &) { return ""; }
// symlink does not look at its target, so it succeeds although gone.txt does not exist; opening
// the link then fails as a missing file does.
std::string linkToNothing(const std::string &readme) { return madeIf(symlink("gone.txt", readme.c_str()) == 0, "symlink"); }
std::string linkToPlainFile(const std::string &readme)
{
    std::string why = written(readme + ".real", "800x600\n");
    // The target is relative and so is resolved in the link's own folder. It finds the file just
    // written only because readme ends in README.txt.
    return why.empty() ? madeIf(symlink("README.txt.real", readme.c_str()) == 0, "symlink") : why;
}
// One folder up: the test's own folder holds the case's.
std::string onlyOneFolderUp(const std::string &readme) { return written(folder(folder(readme)) + "/README.txt", "1680x1050"); }
std::string aFolder(const std::string &readme) { return madeIf(mkdir(readme.c_str(), 0700) == 0, "mkdir"); }
// Nobody opens the other end, so a reader that opened it in the ordinary blocking way would hang
// here instead of refusing it.
std::string aFifo(const std::string &readme) { return madeIf(mkfifo(readme.c_str(), 0600) == 0, "mkfifo"); }
std::string linkToDevice(const std::string &readme) { return madeIf(symlink("/dev/null", readme.c_str()) == 0, "symlink"); }
std::string aSocket(const std::string &readme)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, 108 bytes on Linux, and the copy below needs one of them
    // for the closing NUL: a path of 107 bytes fits, one of 108 is turned down with a reason.
    if (readme.size() >= sizeof address.sun_path)
        return "the path is too long for a socket: " + readme;
    memcpy(address.sun_path, readme.c_str(), readme.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = listener >= 0 && bind(listener, (sockaddr *)&address, sizeof address) == 0;
    // Worded before the close below, which could overwrite errno.
    std::string why = madeIf(bound, "bind");
    // Closing the descriptor leaves the socket file in place, as a bound name lasts until it is
    // unlinked.
    if (listener >= 0)
        close(listener);
    return why;
}
std::string asLargeAsAllowed(const std::string &readme)
{
    // "640x480\n" is 8 bytes, so the file is exactly RESOLUTION_FILE_LIMIT long: with a limit of
    // 65536, 65528 spaces and then the mode. The spaces count towards the size but are skipped by
    // the reading.
    return written(readme, std::string(RESOLUTION_FILE_LIMIT - 8, ' ') + "640x480\n");
}
std::string oneByteTooLarge(const std::string &readme)
{
    // One space more than asLargeAsAllowed writes, which makes limit - 7 + 8, one byte over.
    return written(readme, std::string(RESOLUTION_FILE_LIMIT - 7, ' ') + "640x480\n");
}
std::string sparseGigabyte(const std::string &readme)
{
    std::string why = written(readme, "");
    // truncate lengthens the empty file to 2^30 bytes without writing any data, so the case takes
    // next to no disk space while stat reports a gigabyte.
    return why.empty() ? madeIf(truncate(readme.c_str(), 1 << 30) == 0, "truncate") : why;
}
// Open to the user without privilege but for the file itself.
std::string unreadable(const std::string &readme)
{
    // Written first, as mode 0 below would keep an unprivileged user from opening it again. The
    // case is marked AS_NOBODY and not IN_PROCESS, because root reads a file whatever its mode.
    std::string why = written(readme, "640x480\n");
    // The other user must get into the folder, or the refusal would come from the folder and not
    // from the file.
    if (why.empty() && chmod(folder(readme).c_str(), 0755) != 0)
        why = madeIf(false, "chmod");
    return why.empty() ? madeIf(chmod(readme.c_str(), 0) == 0, "chmod") : why;
}
// sysfs gives every file the size of a page and returns only its text.
std::string shorterThanItsSize(const std::string &readme)
{
    const char shortFile[] = "/sys/devices/system/cpu/online";
    struct stat info;
    char text[64];
    int file = open(shortFile, O_RDONLY | O_CLOEXEC);
    long got = file >= 0 ? read(file, text, sizeof text) : -1;
    if (file >= 0)
        close(file);
    // Checks that the file suits the case on this machine: a text of "0-7\n" gives 4 bytes against
    // a size of 4096, which passes. If it cannot be read, or its size is no larger than what was
    // read, the reason is returned and no link is made.
    if (stat(shortFile, &info) != 0 || got < 0 || info.st_size <= (off_t)got)
        return std::string(shortFile) + " is missing or as long as its size here";
    return madeIf(symlink(shortFile, readme.c_str()) == 0, "symlink");
}

}  // namespace

// A reading's mode string ends in ":32", as "  640x480" gives "640x480:32". Texts with a NUL
// inside are built with an explicit length, as they would otherwise end at the NUL, and literals
// are split after a hex escape whose next character would be taken for another hex digit. The
// octal misreadings follow from the digits: 0640 is 6 * 64 + 4 * 8 = 416. The vector is filled at
// program start, so a global initialiser in another file must not count on it.
const std::vector<ReadmeCase> README_CASES = {
    reads("plain", "1680x1050", "1680x1050:32", 1680),
    reads("CR LF dropped", "1680x1050\r\n", "1680x1050:32", 1680),
    reads("trailing words", "1680x1050\nthe monitor on the left\n", "1680x1050:32", 1680),
    reads("small mode", "640x480\n", "640x480:32", 640),
    reads("refresh rate passes through", "1920x1080@144\n", "1920x1080@144:32", 1920),
    reads("the widest width a screen has", "32767x1", "32767x1:32", 32767u),
    reads("rate after a depth", "1680x1050:32@60", "1680x1050:32@60:32", 1680),
    reads("rate, then words", "1920x1080@144 Hz\n", "1920x1080@144:32", 1920),
    reads("the highest rate", "640x480@32767", "640x480@32767:32", 640),
    reads("NUL after the rate, where GLUT's string ends", std::string("640x480@60\0" "1", 12),
          std::string("640x480@60\0" "1:32", 15), 640),
    reads("NUL after the height stays in the text", std::string("800x600\0" "1", 9),
          std::string("800x600\0" "1:32", 12), 800),
    // Both lines reach GLUT, which takes the first, and the width comes from it.
    reads("two lines", "640x480\n800x600\n", "640x480\n800x600:32", 640, IN_PROCESS | BINARY),
    // GLUT gets the second line too, and must not echo it to the terminal.
    reads("escape bytes in a second line", "640x480\n\x1b]0;PWNED\x07\x1b[2J 60\n",
          "640x480\n\x1b]0;PWNED\x07\x1b[2J 60:32", 640, IN_PROCESS | BINARY),
    // As editors save it.
    reads("UTF-8 byte-order mark", "\xEF\xBB\xBF" "640x480\r\n", "640x480:32", 640),
    reads("UTF-16 LE with its mark", utf16(u"640x480\r\n", false), "640x480:32", 640),
    reads("UTF-16 BE with its mark", utf16(u"640x480\r\n", true), "640x480:32", 640),
    reads("UTF-16 beyond ASCII becomes UTF-8", utf16(u"640x480\r\n\u00c9cran \U0001F5B5 2", false),
          "640x480\r\n\xC3\x89" "cran \xF0\x9F\x96\xB5 2:32", 640),
    reads("UTF-16 odd last byte dropped", utf16(u"640x480", false) + "7", "640x480:32", 640),
    reads("UTF-16 half a surrogate pair", utf16(u"640x480 \xD800 1", true), "640x480 \xEF\xBF\xBD 1:32", 640),
    reads("leading spaces", "  640x480", "640x480:32", 640),
    reads("leading tabs and line breaks", "\t\r\n\n 640x480\n", "640x480:32", 640),
    reads("mark, then spaces", "\xEF\xBB\xBF  640x480", "640x480:32", 640),
    reads("UTF-16 with leading spaces", utf16(u"  640x480", false), "640x480:32", 640),
    // No width of digits followed by an x.
    malformed("letters in the width", "12a0x720"),
    malformed("spaces around the x", "1280 x 720"),
    malformed("sign before the width", "+640x480"),
    malformed("upper-case X", "1680X1050\r\n", IN_PROCESS | BINARY | WINDOWS),
    malformed("empty", "", IN_PROCESS | WINDOWS),
    malformed("mark only", "\xEF\xBB\xBF"),
    malformed("UTF-16 mark only", "\xFF\xFE"),
    malformed("no digits", "wide screen\n"),
    malformed("no height", "1680x"),
    malformed("no height, line break", "1680x\n"),
    malformed("x first", "x1050", IN_PROCESS | WINDOWS),
    malformed("spaces, then x first", "  x1050"),
    malformed("x only after the last digit", "1680 by 1050 x"),
    // A text GLUT could not read as a mode is told on standard error, escaped.
    refusedOnErrors("zero width, which GLUT reads as hexadecimal", "0x0\n", refused("0x0")),
    refusedOnErrors("escape bytes in the height", "640x\x1b]0;PWNED\x07\x1b[2J480\n",
                    refused("640x\\x1b]0;PWNED\\x07\\x1b[2J480"), IN_PROCESS | BINARY),
    refusedOnErrors("NUL after the x, where GLUT's string ends", std::string("640x\0" "480", 8),
                    refused("640x\\x00480")),
    refusedOnErrors("colon where the height should be", "1280x:0", refused("1280x:0")),
    refusedOnErrors("bytes beyond ASCII and quotes", "640x\"\xC3\x89\\\x7f\t1",
                    refused("640x\\\"\\xc3\\x89\\\\\\x7f\\t1")),
    refusedOnErrors("long text cut", "640x" + std::string(100, 'y') + "1",
                    refused("640x" + std::string(36, 'y') + "...")),
    // One GLUT would read as another mode than the file names.
    refusedOnErrors("leading zero, which GLUT reads as octal", "0640x480\n", misread("0640x480", "416x480")),
    refusedOnErrors("leading zero in the height", "1680x01050", misread("1680x01050", "1680x552")),
    refusedOnErrors("hexadecimal height", "640x0x1E0", misread("640x0x1E0", "640x480")),
    // A width that would draw no bar, or reach GLUT wrapped as another mode.
    refusedOnErrors("zero width in two digits", "00x480\n", badWidth("00x480", "1 or more")),
    refusedOnErrors("width 2^32, which wraps to 0", "4294967296x720", badWidth("4294967296x720", "at most 32767")),
    refusedOnErrors("width 2^32 + 640, which wraps to 640", "4294967936x480\n",
                    badWidth("4294967936x480", "at most 32767")),
    refusedOnErrors("width 2^32 + 800, which wraps to 800", "4294968096x600\n",
                    badWidth("4294968096x600", "at most 32767")),
    refusedOnErrors("width 2^32 + 1024, which wraps to 1024", "4294968320x768",
                    badWidth("4294968320x768", "at most 32767")),
    refusedOnErrors("width 2^32 + 1, which wraps to 1", "4294967297x1", badWidth("4294967297x1", "at most 32767")),
    refusedOnErrors("width past GLUT's int", "2147483648x1", badWidth("2147483648x1", "at most 32767")),
    refusedOnErrors("the widest width GLUT reads, which draws no bar", "2147483647x720",
                    badWidth("2147483647x720", "at most 32767"), IN_PROCESS | BINARY),
    refusedOnErrors("width one past any screen", "32768x480", badWidth("32768x480", "at most 32767")),
    // A rate GLUT would read as another than the file names, or none at all.
    refusedOnErrors("rate with a leading zero, which GLUT reads as octal", "640x480@060\n", badRate("640x480@060"),
                    IN_PROCESS | BINARY),
    refusedOnErrors("rate in exponent form, which GLUT reads as 1", "640x480@1e9", badRate("640x480@1e9")),
    refusedOnErrors("rate with decimals, which GLUT cuts", "1920x1080@59.94", badRate("1920x1080@59.94")),
    refusedOnErrors("rate past 32 bits", "1280x720@99999999999999", badRate("1280x720@99999999999999")),
    refusedOnErrors("rate one past the highest", "1280x720@32768", badRate("1280x720@32768")),
    refusedOnErrors("rate of 0", "1280x720@0", badRate("1280x720@0")),
    refusedOnErrors("rate with a sign", "1280x720@+60", badRate("1280x720@+60")),
    refusedOnErrors("hexadecimal rate", "1280x720@0x3C", badRate("1280x720@0x3")),
    refusedOnErrors("rate with a leading zero after a depth", "1680x1050:32@060", badRate("1680x1050:32@060")),
    refusedOnErrors("width past 32 bits", "99999999999x480\n", badWidth("99999999999x480", "at most 32767")),
    refusedOnErrors("width of twenty digits, past 64 bits", "99999999999999999999x480",
                    badWidth("99999999999999999999x480", "at most 32767")),
    // Only a plain file of bounded size in the working folder is read.
    madeBy(nothing, fails("missing", "", OPEN_FAILURE, TO_STANDARD_OUTPUT, IN_PROCESS | BINARY | WINDOWS)),
    madeBy(linkToNothing, fails("link to nothing", "", OPEN_FAILURE, TO_STANDARD_OUTPUT)),
    madeBy(onlyOneFolderUp, fails("only one folder up", "", OPEN_FAILURE, TO_STANDARD_OUTPUT)),
    madeBy(linkToPlainFile, reads("link to a plain file", "", "800x600:32", 800)),
    madeBy(aFolder, refusedOnErrors("folder", "", "README.txt is a folder, not a file\n", IN_PROCESS | BINARY)),
    madeBy(aFifo, refusedOnErrors("FIFO with no writer", "", "README.txt is a FIFO (named pipe), not a file\n",
                                  IN_PROCESS | BINARY)),
    madeBy(linkToDevice, refusedOnErrors("link to /dev/null", "", "README.txt is a device, not a file\n",
                                         IN_PROCESS | BINARY)),
    madeBy(aSocket, refusedOnErrors("socket", "", "README.txt is not a regular file\n")),
    madeBy(asLargeAsAllowed, reads("as large as allowed", "", "640x480:32", 640)),
    madeBy(oneByteTooLarge, refusedOnErrors("one byte too large", "", TOO_LARGE)),
    // Refused unread: the peak memory stays far below the file's size.
    madeBy(sparseGigabyte, refusedOnErrors("a gigabyte, sparse", "", TOO_LARGE, IN_PROCESS | BINARY)),
    madeBy(unreadable, refusedOnErrors("a file this user may not read", "",
                                       "README.txt cannot be opened: Permission denied\n", BINARY | AS_NOBODY)),
    madeBy(shorterThanItsSize,
           fails("shorter than its size", "", "README.txt came up short: fewer bytes arrived than its size\n",
                 TO_STANDARD_ERROR, IN_PROCESS | BINARY, 254)),
};

std::string makeReadme(const ReadmeCase &c, const std::string &readme)
{
    // The result is "" or the reason README.txt could not be made, and a caller has to look at it
    // before it judges the case's outcome.
    return c.make ? c.make(readme) : written(readme, c.contents);
}
