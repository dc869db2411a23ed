// The real binary under abuse: a storm of keys, its X server going away, and
// resolution files as people save them, special files and hostile bytes.
#include "support/demo_run.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>

namespace {

long residentKiB(pid_t pid)
{
    FILE *status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status)) {
        if (sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    }
    fclose(status);
    return kib;
}

bool showsOverlay(const DemoRun &run)
{
    Picture picture = captureScreen(run.display);
    for (uint32_t pixel : picture.pixels) {
        if (pixel == RED)
            return true;
    }
    return false;
}

bool waitForOverlay(const DemoRun &run)
{
    return waitUntil([&] { return showsOverlay(run); }, 15000);
}

// Escape must still end it, with status 0; returns what it printed meanwhile.
std::string expectEscapeEnds(DemoRun &run, const std::string &what)
{
    typeKey(run.display, "Escape");
    ProcessResult result = run.child.wait(10000);
    EXPECT_TRUE(result.exited) << what << ": did not end on Escape";
    EXPECT_EQ(result.exitStatus, 0) << what;
    return result.output;
}

TEST(Soak, KeyStormLeavesTheDemoRunningWithoutGrowing)
{
    // Under AddressSanitizer freed memory is held back in a quarantine that grows
    // to hundreds of megabytes by design; without it the demo's own growth shows.
    DemoRun run =
        startDemo(DemoOptions().readme("640x480\n").environment(withSanitizerOption("quarantine_size_mb=0")));
    ASSERT_TRUE(waitForBar(run));
    sleepMs(500);
    long before = residentKiB(run.child.pid());
    ASSERT_GT(before, 0);

    // Every bound key but Escape, and keys the demo has no use for.
    const std::vector<std::string> keys = {
        "plus", "minus", "g", "f", "d", "s", "t", "u", "z", "c", "G", "F", "D", "S", "T", "U", "Z", "C",
        "0", "1", "5", "9", "x", "q", "space", "Return", "Tab", "BackSpace", "Delete", "F1", "F5", "F10",
        "F12", "Left", "Right", "Up", "Down", "Home", "End", "Page_Up", "Page_Down", "Insert", "KP_Add"};
    std::mt19937 random(20261222);
    std::uniform_int_distribution<size_t> pick(0, keys.size() - 1);
    int typed = 0;
    for (int burst = 0; burst < 40; burst++) {
        std::vector<std::string> storm;
        for (int i = 0; i < 500; i++)
            storm.push_back(keys[pick(random)]);
        typeKeysFast(run.display, storm);
        typed += (int)storm.size();
        ASSERT_TRUE(run.child.wait(0).timedOut) << "the demo ended during the storm";
        sleepMs(100);
    }
    sleepMs(500);
    long after = residentKiB(run.child.pid());
    printf("%d keys typed; resident memory %ld KiB before, %ld KiB after\n", typed, before, after);
    EXPECT_LT(after - before, 16 * 1024) << typed << " keys: resident memory grew from " << before << " KiB to "
                                         << after << " KiB";
    EXPECT_TRUE(showsOverlay(run));
    expectEscapeEnds(run, "after the storm");
}

TEST(LostServer, DemoEndsSoonWhenItsXServerIsKilled)
{
    DemoRun run = startDemo(DemoOptions().readme("640x480\n"));
    ASSERT_TRUE(waitForBar(run));
    kill(run.server.process.pid(), SIGKILL);
    ProcessResult result = run.child.wait(3000);
    EXPECT_FALSE(result.timedOut) << "still running three seconds after its X server died";
    EXPECT_TRUE(result.exited);
    EXPECT_NE(result.exitStatus, 0) << "a lost display is not a normal end";
}

// The text as Windows' editors save "Unicode": a mark, then UTF-16 code units.
std::string utf16(const std::string &ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii)
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
}

// What a user can see of a README.txt: a bar of the right width, the overlay
// alone (the width is not the screen's), or an end with a status and words.
enum Shows { EXACT_BAR, OVERLAY, ENDS };

struct OddFile {
    const char *name;
    std::function<bool(const std::string &readme)> make;  // false if it could not
    Shows shows;
    int exitStatus;
    std::string output;  // standard output
    std::string errors;  // standard error
    bool unprivileged;   // run by a user without privilege
};

std::function<bool(const std::string &)> holding(const std::string &contents)
{
    return [=](const std::string &readme) {
        writeFile(readme, contents);
        return true;
    };
}

// Bytes that act on a terminal: controls other than the line break, and DEL.
bool actsOnTerminal(const std::string &text)
{
    for (char c : text) {
        if ((c >= 0 && c < 0x20 && c != '\n') || c == 0x7F)
            return true;
    }
    return false;
}

// The default bar is 5 pixels wide when the width read is the screen's.
void expectExactBar(const DemoRun &run, const std::string &what)
{
    ASSERT_TRUE(waitForBar(run)) << what << ": no bar";
    Span whole = {};
    bool seen = waitUntil(
        [&] {
            std::vector<Span> bars = barsNow(run);
            if (bars.size() != 1 || bars[0].first == 0 || bars[0].last == 639)
                return false;
            whole = bars[0];
            return true;
        },
        5000);
    ASSERT_TRUE(seen) << what << ": the bar never showed whole";
    EXPECT_EQ(whole.length(), 5) << what;
}

std::string refused(const std::string &shown)
{
    return "README.txt holds \"" + shown + "\", which GLUT cannot take as a screen mode such as 1680x1050\n";
}

// unprivilegedStart: the starter that gives up root, then the demo.
void checkOddFile(const OddFile &file, const std::vector<std::string> &unprivilegedStart)
{
    TempFolder errors = makeTempFolder();
    bool made = false;
    DemoOptions options = DemoOptions().errorsTo(errors / "errors").prepareFolder([&](const std::string &folder) {
        // Open to the unprivileged user, except for what the row closes.
        made = file.make(folder + "/README.txt") && (!file.unprivileged || chmod(folder.c_str(), 0755) == 0);
    });
    if (file.unprivileged)
        options.binary(unprivilegedStart[0]).arguments({unprivilegedStart[1]});
    DemoRun run = startDemo(options);
    ASSERT_TRUE(made) << file.name << ": could not be made";
    std::string printed;
    if (file.shows == ENDS) {
        ProcessResult result = run.child.wait(10000);
        EXPECT_FALSE(result.timedOut) << file.name << ": still running after ten seconds";
        if (!result.timedOut) {
            EXPECT_TRUE(result.exited) << file.name << ": signal " << result.signal;
            EXPECT_EQ(result.exitStatus, file.exitStatus) << file.name;
            EXPECT_EQ(result.output, file.output) << file.name;
            EXPECT_EQ(readFile(errors / "errors"), file.errors) << file.name;
            // Nothing is read whole before it is judged: the peak stays far
            // below the 1 GiB file of the table, whatever AddressSanitizer's
            // shadow memory adds to it in the sanitizer build.
            EXPECT_LT(result.peakResidentKiB, 512 * 1024) << file.name;
        }
        printed = result.output;
    } else {
        if (file.shows == EXACT_BAR) {
            expectExactBar(run, file.name);
        } else {
            EXPECT_TRUE(waitForOverlay(run)) << file.name << ": nothing drawn";
        }
        ProcessResult running = run.child.wait(0);
        EXPECT_TRUE(running.timedOut) << file.name << ": ended by itself";
        printed = running.output + expectEscapeEnds(run, file.name);
    }
    run.child.end();
    printed += readFile(errors / "errors");
    EXPECT_FALSE(actsOnTerminal(printed)) << file.name << ": printed bytes that act on a terminal";
}

TEST(OddReadme, EachStartsTheDemoOrEndsWithOneClearLine)
{
    const std::string format = "Format example: 1680x1050";
    const OddFile files[] = {
        {"UTF-8 byte-order mark", holding("\xEF\xBB\xBF" "640x480\r\n"), EXACT_BAR, 0, "", "", false},
        {"UTF-16 LE with its mark", holding(utf16("640x480\r\n", false)), EXACT_BAR, 0, "", "", false},
        {"UTF-16 BE with its mark", holding(utf16("640x480\r\n", true)), EXACT_BAR, 0, "", "", false},
        {"leading spaces and line breaks", holding("  \r\n\t640x480\n"), EXACT_BAR, 0, "", "", false},
        {"two lines", holding("640x480\n800x600\n"), EXACT_BAR, 0, "", "", false},
        {"escape bytes in a second line, which GLUT takes", holding("640x480\n\x1b]0;PWNED\x07\x1b[2J 60\n"),
         EXACT_BAR, 0, "", "", false},
        {"width overflowing 32 bits", holding("99999999999x480\n"), ENDS, 255, "",
         "README.txt holds \"99999999999x480\": the width must be at most 2147483647\n", false},
        {"width that wraps to 640 at 2^32", holding("4294967936x480\n"), ENDS, 255, "",
         "README.txt holds \"4294967936x480\": the width must be at most 2147483647\n", false},
        {"zero width in two digits, which draws no bar", holding("00x480\n"), ENDS, 255, "",
         "README.txt holds \"00x480\": the width must be 1 or more\n", false},
        {"letters in the width", holding("12a0x720\n"), ENDS, 255, format, "", false},
        {"spaces around the x", holding("1280 x 720\n"), ENDS, 255, format, "", false},
        {"escape bytes in the height", holding("640x\x1b]0;PWNED\x07\x1b[2J480\n"), ENDS, 255, "",
         refused("640x\\x1b]0;PWNED\\x07\\x1b[2J480"), false},
        {"zero width, which GLUT reads as hexadecimal", holding("0x0\n"), ENDS, 255, "", refused("0x0"), false},
        {"leading zero, which GLUT reads as octal", holding("0640x480\n"), ENDS, 255, "",
         "README.txt holds \"0640x480\", which GLUT would take for 416x480: write the mode in plain decimal digits, "
         "such as 1680x1050\n",
         false},
        {"NUL inside the text, where GLUT's string ends", holding(std::string("640x\0" "480\n", 9)), ENDS, 255, "",
         refused("640x\\x00480"), false},
        {"FIFO with no writer", [](const std::string &readme) { return mkfifo(readme.c_str(), 0600) == 0; }, ENDS,
         255, "", "README.txt is a FIFO (named pipe), not a file\n", false},
        {"folder", [](const std::string &readme) { return mkdir(readme.c_str(), 0700) == 0; }, ENDS, 255, "",
         "README.txt is a folder, not a file\n", false},
        {"link to /dev/null", [](const std::string &readme) { return symlink("/dev/null", readme.c_str()) == 0; },
         ENDS, 255, "", "README.txt is a device, not a file\n", false},
        {"a file this user may not read",
         [](const std::string &readme) {
             writeFile(readme, "640x480\n");
             return chmod(readme.c_str(), 0) == 0;
         },
         ENDS, 255, "", "README.txt cannot be opened: Permission denied\n", true},
        {"megabytes of spaces first", holding(std::string(3 << 20, ' ') + "640x480\n"), ENDS, 255, "",
         "README.txt is larger than 64 KiB: it should hold only a screen mode such as 1680x1050\n", false},
        {"a gigabyte, sparse",
         [](const std::string &readme) {
             writeFile(readme, "");
             return truncate(readme.c_str(), 1 << 30) == 0;
         },
         ENDS, 255, "", "README.txt is larger than 64 KiB: it should hold only a screen mode such as 1680x1050\n",
         false},
    };
    std::string whyNot = whyNoUnprivilegedChild();
    TempFolder copies;
    std::vector<std::string> unprivilegedStart = reachableWithoutPrivilege({RUN_UNPRIVILEGED, demoBinary()}, copies);
    if (whyNot.empty())
        whyNot = unreachableWithoutPrivilege(unprivilegedStart);
    for (const OddFile &file : files) {
        if (!file.unprivileged || whyNot.empty())
            checkOddFile(file, unprivilegedStart);
    }
    if (!whyNot.empty())
        GTEST_SKIP() << "every file but the one a user may not read passed; that one cannot run: " << whyNot;
}

}  // namespace
