// README.txt as the demo reads it: each file against the mode string and
// width it yields, or the failure it ends in (text on standard output and on
// standard error, exit status). The real reading code runs in a child process
// inside a temporary working directory, because a failure ends the process.
#include "app/resolution_file.h"
#include "support/process.h"
#include "support/unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Ends with a line break, unlike FORMAT_FAILURE below. Both are compared byte for byte with the
// child's standard output, so that difference is part of what the tests pin down.
const char OPEN_FAILURE[] = "no README.txt found\n";
const char FORMAT_FAILURE[] = "Format example: 1680x1050";

// What one child left behind. The two streams are kept apart because each failure belongs on just
// one of them.
struct Outcome {
    int exitStatus;
    std::string output;
    std::string errors;
};

// Runs readResolutionFile in dir, without privilege if asked; a successful
// read prints "<modeString>|<width>". Standard error goes to a file elsewhere,
// opened before privilege is given up.
Outcome readIn(const std::string &dir, bool unprivileged = false)
{
    // A folder of its own, so the one being read holds nothing but what the test put there.
    TempFolder errors = makeTempFolder();
    std::string errorsPath = errors / "errors";
    Child child = startFunction(
        [&] {
            // 124 is a status no test here expects, so a redirection that fails cannot pass for a
            // result of the reading.
            if (!freopen(errorsPath.c_str(), "w", stderr))
                _exit(124);
            if (unprivileged) {
                becomeUnprivileged();
                endWithTheTest(SIGKILL);
            }
            // A failure ends the process inside this call. The line below therefore prints only
            // after a successful read, and on failure the output holds the message alone.
            ResolutionSpec spec = readResolutionFile();
            printf("%s|%u", spec.modeString, spec.screenWidth);
        },
        dir);
    // The limit turns a read that blocks, such as one stuck opening a FIFO, into a failed test
    // instead of a hung one.
    ProcessResult result = child.wait(10000);
    EXPECT_FALSE(result.timedOut) << "still reading after ten seconds";
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    // Read only after the wait, when the child has finished writing to it.
    return {result.exitStatus, result.output, readFile(errorsPath)};
}

// Googletest builds a new fixture for each test, so tests share no folder. Within one test,
// readContents writes the same README.txt again on each call.
class ResolutionFile : public testing::Test {
protected:
    void SetUp() override
    {
        // Held as a member rather than a local so that the folder lasts as long as the test; dir
        // is its path, kept as text for building names.
        folder = makeTempFolder();
        dir = folder.path();
    }
    Outcome readContents(const std::string &contents)
    {
        writeFile(readme(), contents);
        return readIn(dir);
    }
    std::string readme() const { return dir + "/README.txt"; }
    TempFolder folder;
    std::string dir;
};

// The text as Windows' editors save "Unicode": a mark, then UTF-16 code units.
std::string utf16(const std::u16string &text, bool bigEndian)
{
    // The mark tells the reader the byte order: FE FF for high byte first, FF FE for low byte
    // first. Code units follow as they are, so half a surrogate pair can be passed in on purpose.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        char high = (char)(unit >> 8), low = (char)(unit & 0xFF);
        // The digit 6 is 0x0036: bytes 00 36 in big-endian order, 36 00 in little-endian. Braces
        // build a string of exactly two characters, zero byte included, where a C string would end
        // at the zero.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The whole line expected for a text GLUT cannot parse. shown must already be in its escaped form,
// since nothing is escaped here.
std::string refused(const std::string &shown)
{
    return "README.txt holds \"" + shown + "\", which GLUT cannot take as a screen mode such as 1680x1050\n";
}

// The line expected when GLUT's number rules change the mode. A leading 0 means octal, so 0640 is
// 6*64 + 4*8 = 416 and 01050 is 512 + 5*8 = 552; 0x1E0 is 256 + 224 = 480.
std::string misread(const std::string &shown, const std::string &glutsMode)
{
    return "README.txt holds \"" + shown + "\", which GLUT would take for " + glutsMode +
           ": write the mode in plain decimal digits, such as 1680x1050\n";
}

// The line expected for a width out of range; rule is the bound it broke, "1 or more" or "at most
// 2147483647".
std::string badWidth(const std::string &shown, const std::string &rule)
{
    return "README.txt holds \"" + shown + "\": the width must be " + rule + "\n";
}

// One file and everything its reading must leave. Both streams are compared in full, so an empty
// string demands silence there. contents is a std::string because some cases hold NUL bytes.
struct Case {
    const char *name;
    std::string contents;
    int exitStatus;
    std::string output;
    std::string errors;
};

// The expected modes show the rule: marks and leading blanks go, the text is cut after its last
// digit, and ":32" is added. So "second 60" stays for its 60, while "the monitor on the left"
// goes; "1680x" is cut to "1680" and has no x left. The long text needs its final 1 for the same
// reason, and is shown as 40 characters and dots. Some literals are split because a hex or octal
// escape would swallow the digits or letters after it.
const Case CASES[] = {
    {"plain", "1680x1050", 0, "1680x1050:32|1680", ""},
    {"crlf dropped", "1680x1050\r\n", 0, "1680x1050:32|1680", ""},
    {"trailing words", "1680x1050\nthe monitor on the left\n", 0, "1680x1050:32|1680", ""},
    {"second line with a number", "1680x1050\nsecond 60\n", 0, "1680x1050\nsecond 60:32|1680", ""},
    {"small mode", "640x480\n", 0, "640x480:32|640", ""},
    {"refresh rate passes through", "1920x1080@144\n", 0, "1920x1080@144:32|1920", ""},
    {"the widest width GLUT reads", "2147483647x1", 0, "2147483647x1:32|2147483647", ""},
    // As editors save it.
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "640x480\r\n", 0, "640x480:32|640", ""},
    {"UTF-16 LE with its mark", utf16(u"640x480\r\n", false), 0, "640x480:32|640", ""},
    {"UTF-16 BE with its mark", utf16(u"640x480\r\n", true), 0, "640x480:32|640", ""},
    {"UTF-16 beyond ASCII becomes UTF-8", utf16(u"640x480\r\n\u00c9cran \U0001F5B5 2", false), 0,
     "640x480\r\n\xC3\x89" "cran \xF0\x9F\x96\xB5 2:32|640", ""},
    {"UTF-16 odd last byte dropped", utf16(u"640x480", false) + "7", 0, "640x480:32|640", ""},
    {"UTF-16 half a surrogate pair", utf16(u"640x480 \xD800 1", true), 0, "640x480 \xEF\xBF\xBD 1:32|640", ""},
    {"leading spaces", "  640x480", 0, "640x480:32|640", ""},
    {"leading tabs and line breaks", "\t\r\n\n 640x480\n", 0, "640x480:32|640", ""},
    {"mark, then spaces", "\xEF\xBB\xBF  640x480", 0, "640x480:32|640", ""},
    {"UTF-16 with leading spaces", utf16(u"  640x480", false), 0, "640x480:32|640", ""},
    // No width of digits followed by an x.
    {"letters in the width", "12a0x720", 255, FORMAT_FAILURE, ""},
    {"spaces around the x", "1280 x 720", 255, FORMAT_FAILURE, ""},
    {"sign before the width", "+640x480", 255, FORMAT_FAILURE, ""},
    {"upper-case X", "1680X1050", 255, FORMAT_FAILURE, ""},
    {"empty", "", 255, FORMAT_FAILURE, ""},
    {"mark only", "\xEF\xBB\xBF", 255, FORMAT_FAILURE, ""},
    {"UTF-16 mark only", "\xFF\xFE", 255, FORMAT_FAILURE, ""},
    {"no digits", "wide screen\n", 255, FORMAT_FAILURE, ""},
    {"no height", "1680x", 255, FORMAT_FAILURE, ""},
    {"no height, line break", "1680x\n", 255, FORMAT_FAILURE, ""},
    {"x first", "x1050", 255, FORMAT_FAILURE, ""},
    {"spaces, then x first", "  x1050", 255, FORMAT_FAILURE, ""},
    {"x only after the last digit", "1680 by 1050 x", 255, FORMAT_FAILURE, ""},
    // A text GLUT could not read as a mode is told on standard error, escaped.
    {"zero width, which GLUT reads as hexadecimal", "0x0\n", 255, "", refused("0x0")},
    {"escape bytes in the height", "640x\x1b]0;PWNED\x07\x1b[2J480\n", 255, "",
     refused("640x\\x1b]0;PWNED\\x07\\x1b[2J480")},
    {"NUL after the x, where GLUT's string ends", std::string("640x\0" "480", 8), 255, "",
     refused("640x\\x00480")},
    {"bytes beyond ASCII and quotes", "640x\"\xC3\x89\\\x7f\t1", 255, "", refused("640x\\\"\\xc3\\x89\\\\\\x7f\\t1")},
    {"long text cut", "640x" + std::string(100, 'y') + "1", 255, "", refused("640x" + std::string(36, 'y') + "...")},
    // One GLUT would read as another mode than the file names.
    {"leading zero, which GLUT reads as octal", "0640x480\n", 255, "", misread("0640x480", "416x480")},
    {"leading zero in the height", "1680x01050", 255, "", misread("1680x01050", "1680x552")},
    {"hexadecimal height", "640x0x1E0", 255, "", misread("640x0x1E0", "640x480")},
    // A width that would draw no bar, or reach GLUT wrapped as another mode.
    {"zero width in two digits", "00x720\n", 255, "", badWidth("00x720", "1 or more")},
    {"width 2^32, which wraps to 0", "4294967296x720", 255, "", badWidth("4294967296x720", "at most 2147483647")},
    {"width 2^32 + 800, which wraps to 800", "4294968096x600\n", 255, "",
     badWidth("4294968096x600", "at most 2147483647")},
    {"width 2^32 + 1024, which wraps to 1024", "4294968320x768", 255, "",
     badWidth("4294968320x768", "at most 2147483647")},
    {"width 2^32 + 1, which wraps to 1", "4294967297x1", 255, "", badWidth("4294967297x1", "at most 2147483647")},
    {"width past GLUT's int", "2147483648x1", 255, "", badWidth("2147483648x1", "at most 2147483647")},
    {"width of twenty digits", "99999999999999999999x480", 255, "",
     badWidth("99999999999999999999x480", "at most 2147483647")},
};

TEST_F(ResolutionFile, ContentsGiveModeAndWidthOrTheirFailure)
{
    // Each case gets its own child, and EXPECT rather than ASSERT lets the rest run after one
    // fails.
    for (const Case &c : CASES) {
        Outcome outcome = readContents(c.contents);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(outcome.output, c.output) << c.name;
        EXPECT_EQ(outcome.errors, c.errors) << c.name;
    }
}

// A README.txt that needs more than contents to make. make receives the full path of a name that
// does not exist yet, and returns nothing, as ASSERT inside it requires.
struct SpecialFile {
    const char *name;
    std::function<void(const std::string &readme)> make;
    int exitStatus;
    std::string output;
    std::string errors;
};

// Leaves a socket file at path: bind creates the name, and closing the descriptor does not remove
// it.
void makeSocket(const std::string &path)
{
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the terminating NUL, which
    // the copy below includes.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, (sockaddr *)&address, sizeof address), 0);
    close(listener);
}

TEST_F(ResolutionFile, OnlyAPlainFileOfBoundedSizeIsRead)
{
    // "640x480\n" is 8 bytes, so limit - 8 spaces before it make a file of exactly limit bytes,
    // and limit - 7 make one byte more. Spaces serve as padding because leading blanks are
    // dropped, which leaves the mode itself valid.
    const size_t limit = RESOLUTION_FILE_LIMIT;
    const SpecialFile files[] = {
        {"missing", [](const std::string &) {}, 255, OPEN_FAILURE, ""},
        {"link to nothing", [](const std::string &readme) { ASSERT_EQ(symlink("gone.txt", readme.c_str()), 0); },
         255, OPEN_FAILURE, ""},
        {"link to a plain file",
         [](const std::string &readme) {
             writeFile(readme + ".real", "800x600\n");
             ASSERT_EQ(symlink("README.txt.real", readme.c_str()), 0);
         },
         0, "800x600:32|800", ""},
        {"folder", [](const std::string &readme) { ASSERT_EQ(mkdir(readme.c_str(), 0700), 0); }, 255, "",
         "README.txt is a folder, not a file\n"},
        {"FIFO with no writer", [](const std::string &readme) { ASSERT_EQ(mkfifo(readme.c_str(), 0600), 0); },
         255, "", "README.txt is a FIFO (named pipe), not a file\n"},
        {"link to a device", [](const std::string &readme) { ASSERT_EQ(symlink("/dev/null", readme.c_str()), 0); },
         255, "", "README.txt is a device, not a file\n"},
        {"socket", makeSocket, 255, "", "README.txt is not a regular file\n"},
        {"as large as allowed",
         [&](const std::string &readme) { writeFile(readme, std::string(limit - 8, ' ') + "640x480\n"); }, 0,
         "640x480:32|640", ""},
        {"one byte too large",
         [&](const std::string &readme) { writeFile(readme, std::string(limit - 7, ' ') + "640x480\n"); }, 255, "",
         "README.txt is larger than 64 KiB: it should hold only a screen mode such as 1680x1050\n"},
    };
    for (const SpecialFile &file : files) {
        // A folder for each kind, because a README.txt that is itself a folder, link or FIFO
        // cannot simply be written over by the next. The case name becomes the folder name, so
        // names must differ and hold no slash.
        std::string folder = dir + "/" + file.name;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        file.make(folder + "/README.txt");
        Outcome outcome = readIn(folder);
        EXPECT_EQ(outcome.exitStatus, file.exitStatus) << file.name;
        EXPECT_EQ(outcome.output, file.output) << file.name;
        EXPECT_EQ(outcome.errors, file.errors) << file.name;
    }
}

// README.txt's name swapped between a plain file and a FIFO as fast as it
// goes, while the file is read again and again, and a writer waits on the
// FIFO: its open returns once anything opens the FIFO for reading, which the
// reading must never do, whatever it saw of the name before.
TEST_F(ResolutionFile, AFifoTakingTheNameIsNeverOpenedAndItsWriterKeepsWaiting)
{
    // The two files the name will alternate between. README.txt starts as a third file rather than
    // a link to plain, which the first rename below relies on.
    writeFile(dir + "/plain", "640x480\n");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    writeFile(readme(), "640x480\n");
    // Opening a FIFO for writing blocks until a reader opens it, even a reader that does not
    // block. This child therefore ends as soon as anyone opens the FIFO for reading, and so
    // records it.
    Child writer = startFunction([] { _exit(open("fifo", O_WRONLY) >= 0 ? 0 : 1); }, dir);
    Child reader = startFunction(
        [] {
            // Shared by the two threads of the child, hence atomic.
            std::atomic<bool> done{false};
            std::thread swapper([&] {
                while (!done) {
                    for (const char *name : {"plain", "fifo"}) {
                        // rename replaces README.txt in one step, so the name is never missing and
                        // no reading can fail for that. The two names must alternate: renaming one
                        // hard link over another of the same file does nothing and would leave
                        // "taking" behind, making the next link fail. Since these are hard links,
                        // README.txt is at times the very FIFO the writer waits on.
                        if (link(name, "taking") != 0 || rename("taking", "README.txt") != 0)
                            _exit(3);
                    }
                }
            });
            int plain = 0, fifo = 0, other = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // Stops early once both kinds have been seen 20000 times, otherwise after two seconds.
            while (std::chrono::steady_clock::now() < deadline && (plain < 20000 || fifo < 20000)) {
                // Unlike readResolutionFile, this returns a failure as an outcome, so one process
                // can read thousands of times.
                ResolutionReading reading = loadResolutionFile();
                // The mode string is the caller's to free after a successful read; without this
                // the loop would leak one each time round.
                if (reading.outcome == RESOLUTION_READ)
                    free(reading.spec.modeString);
                (reading.outcome == RESOLUTION_READ ? plain : reading.outcome == RESOLUTION_FIFO ? fifo : other)++;
            }
            // Set before the join, or the swapper would never stop. The join is needed because
            // destroying a running std::thread ends the process.
            done = true;
            swapper.join();
            // The child's counts are out of the test's reach, so they travel back as text.
            printf("%d %d %d", plain, fifo, other);
        },
        dir);
    ProcessResult read = reader.wait(20000);
    // The swapper ends the whole child with 3 if a link or rename fails, which shows up here.
    ASSERT_TRUE(read.exited && read.exitStatus == 0) << "the reader or the swapper failed: " << read.exitStatus;
    int plain = -1, fifo = -1, other = -1;
    ASSERT_EQ(sscanf(read.output.c_str(), "%d %d %d", &plain, &fifo, &other), 3) << read.output;
    // Without enough readings of both kinds the race was hardly run, and the checks below would
    // prove little.
    EXPECT_GE(plain, 100) << "the name was seldom the plain file";
    EXPECT_GE(fifo, 100) << "the name was seldom the FIFO";
    EXPECT_EQ(other, 0) << "readings that were neither the file nor the FIFO";
    // Still waiting after all those readings means that no open for reading ever reached the FIFO.
    EXPECT_TRUE(writer.wait(0).timedOut) << "the FIFO was opened for reading, and its writer let in";
}

// Where /proc is not mounted, the file is looked at by its name and opened
// without blocking instead. A mount namespace of the child's own hides /proc
// from it, where the test may make one.
TEST_F(ResolutionFile, IsReadWithoutProc)
{
    writeFile(readme(), "800x600\n");
    Child child = startFunction(
        [] {
            // The order matters: first a mount namespace of its own, then every mount in it made
            // private, and only then an empty tmpfs over /proc. Without the middle step the new
            // mount could spread to the namespace outside and hide /proc there too. 77 means the
            // system does not allow this.
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                _exit(77);
            // 78 means /proc is still visible. It is not treated as a reason to skip: the test
            // fails, since it would otherwise check the ordinary path.
            if (access("/proc/self", F_OK) == 0)
                _exit(78);
            ResolutionSpec spec = readResolutionFile();
            printf("%s|%u", spec.modeString, spec.screenWidth);
        },
        dir);
    ProcessResult result = child.wait(10000);
    // Only 77 skips; any other status goes on to the checks.
    if (result.exited && result.exitStatus == 77)
        GTEST_SKIP() << "no mount namespace of its own for the child here";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "800x600:32|800");
}

TEST_F(ResolutionFile, FileElsewhereIsNotRead)
{
    // The child works in run while README.txt lies one folder up, so a search through parent
    // folders would find it and fail the test.
    std::string sub = dir + "/run";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    writeFile(readme(), "1680x1050");
    Outcome outcome = readIn(sub);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.output, OPEN_FAILURE);
}

TEST_F(ResolutionFile, FileThatMayNotBeReadSaysSo)
{
    // Root may read a file whatever its permission bits say, so the refusal can only be seen by a
    // child without privilege.
    std::string why = whyNoUnprivilegedChild();
    if (!why.empty())
        GTEST_SKIP() << why;
    // The folder is open to the unprivileged reader; the file is not.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    writeFile(readme(), "1680x1050");
    // Done after the contents are written, since a file without permissions may refuse its own
    // writer.
    ASSERT_EQ(chmod(readme().c_str(), 0), 0);
    Outcome outcome = readIn(dir, true);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "README.txt cannot be opened: Permission denied\n");
}

TEST_F(ResolutionFile, FileShorterThanItsSizeIsShortRead)
{
    // sysfs gives every file the size of a page and returns only its text.
    const char shortFile[] = "/sys/devices/system/cpu/online";
    struct stat info;
    // Checks that the file really behaves so here: a size of 4096 with a text of 4 bytes will do,
    // equal lengths will not.
    if (stat(shortFile, &info) != 0 || info.st_size <= (off_t)readFile(shortFile).size())
        GTEST_SKIP() << shortFile << " is missing or as long as its size here";
    // A link puts the sysfs file under the expected name; the reading follows links to regular
    // files.
    ASSERT_EQ(symlink(shortFile, readme().c_str()), 0);
    Outcome outcome = readIn(dir);
    // A short read has a status of its own, 254, where the other failures tested here end with
    // 255.
    EXPECT_EQ(outcome.exitStatus, 254);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "README.txt came up short: fewer bytes arrived than its size\n");
}

TEST(ResolutionText, NulBytesStayInTheText)
{
    // Split in two because "\01" would be read as a single octal escape. The array holds 10 bytes,
    // the last being the literal's own NUL, so the text passed on is 9 bytes long.
    const char bytes[] = "800x600\0" "1";
    ResolutionReading reading = parseResolutionText(bytes, sizeof bytes - 1);
    ASSERT_EQ(reading.outcome, RESOLUTION_READ);
    EXPECT_EQ(reading.spec.screenWidth, 800u);
    // The length is given because a C string would end at the inner NUL. It is 9 bytes of text, 3
    // for ":32" and 1 for the closing NUL, 13 in all.
    EXPECT_EQ(std::string(reading.spec.modeString, sizeof bytes - 1 + 4),
              std::string(bytes, sizeof bytes - 1) + ":32" + '\0');
    // As with loadResolutionFile, the caller frees the string.
    free(reading.spec.modeString);
}

}  // namespace
