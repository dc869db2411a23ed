// The real binary's start-ups and the real binary under abuse: --help and
// --version without a display, the README.txt cases that need the real program
// (special files, hostile bytes, what reaches each stream and the status), a
// storm of keys, and its X server going away.
#include "data/readme_cases.h"
#include "support/demo_run.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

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
    EXPECT_GT(redPixels(captureScreen(run.display)), 0) << "no overlay after the storm";
    expectEscapeEnds(run);
}

TEST(LostServer, DemoEndsSoonWhenItsXServerIsKilled)
{
    DemoRun run = startDemo(DemoOptions().readme("640x480\n"));
    ASSERT_TRUE(waitForBar(run));
    const std::string display = run.server.display;
    killXServer(run.server);
    ProcessResult result = run.child.wait(3000);
    EXPECT_FALSE(result.timedOut) << "still running three seconds after its X server died";
    EXPECT_TRUE(result.exited);
    EXPECT_NE(result.exitStatus, 0) << "a lost display is not a normal end";
    // A killed server cannot take its socket along: the test does. Another
    // server may have taken the number since, with a socket of its own.
    EXPECT_FALSE(xSocketLeftStale(display)) << xSocketPath(display) << " was left behind";
}

// Asked for its usage or version with no display at all and no README.txt,
// the demo answers on standard output and ends; any other word goes to GLUT,
// which then fails to open a display.
TEST(Binary, HelpAndVersionNeedNoDisplay)
{
    const std::string noDisplay = "freeglut (" + std::string(demoBinary()) + "): failed to open display ''\n";
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string outputStart;
        std::string errors;
    } cases[] = {
        {{"--help"}, 0, "Usage: ghostrail [GLUT option ...]\n", ""},
        {{"-h"}, 0, "Usage: ghostrail [GLUT option ...]\n", ""},
        {{"-sync", "--help"}, 0, "Usage: ghostrail [GLUT option ...]\n", ""},
        {{"--version"}, 0, "ghostrail " GHOSTRAIL_VERSION "\n", ""},
        {{"-display", "--help"}, 1, "", "freeglut (" + std::string(demoBinary()) + "): failed to open display '--help'\n"},
        // A display's name never reaches the terminal as it is.
        {{"-display", "\x1b]0;x\a\x1b[2J"}, 1, "",
         "freeglut (" + std::string(demoBinary()) + "): failed to open display '\\x1b]0;x\\x07\\x1b[2J'\n"},
        {{"--helpful"}, 1, "", noDisplay},
    };
    for (const auto &c : cases) {
        std::string what = c.arguments.back();
        TempFolder folder = makeTempFolder();
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", demoBinary()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult result = startProcess(argv, folder.path(), {}, folder / "errors").wait(10000);
        ASSERT_TRUE(result.exited) << what;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << what;
        EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart) << what;
        EXPECT_EQ(readFile(folder / "errors"), c.errors) << what;
        // The usage tells where the mode comes from, the keys and the manual.
        if (c.outputStart.rfind("Usage", 0) == 0) {
            for (const char *told : {"README.txt", "Escape", "man ghostrail"})
                EXPECT_NE(result.output.find(told), std::string::npos) << what << ": " << told;
        }
    }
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

// A case of the README.txt table on the real binary: a reading starts the
// demo with a bar of the right width on its 640x480 screen, and Escape ends
// it; a failure ends it with its status, its message on its stream and
// nothing on the other. unprivilegedStart: the starter that gives up root,
// then the demo. Returns why the case cannot be made here, or "".
std::string checkOnTheBinary(const ReadmeCase &c, const std::vector<std::string> &unprivilegedStart)
{
    TempFolder errors = makeTempFolder();
    std::string why = "not made";
    DemoOptions options = DemoOptions().errorsTo(errors / "errors").prepareFolder([&](const std::string &folder) {
        why = makeReadme(c, folder + "/README.txt");
    });
    if (c.runs & AS_NOBODY)
        options.binary(unprivilegedStart[0]).arguments({unprivilegedStart[1]});
    DemoRun run = startDemo(options);
    if (!why.empty())
        return std::string(c.name) + ": " + why + "\n";
    std::string printed;
    if (!c.reads()) {
        ProcessResult result = run.child.wait(10000);
        EXPECT_FALSE(result.timedOut) << c.name << ": still running after ten seconds";
        if (!result.timedOut) {
            EXPECT_TRUE(result.exited) << c.name << ": signal " << result.signal;
            EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
            EXPECT_EQ(result.output, c.stream == TO_STANDARD_OUTPUT ? c.message : "") << c.name;
            EXPECT_EQ(readFile(errors / "errors"), c.stream == TO_STANDARD_ERROR ? c.message : "") << c.name;
            // Nothing is read whole before it is judged: the peak stays far
            // below the 1 GiB file of the table, whatever AddressSanitizer's
            // shadow memory adds to it in the sanitizer build.
            EXPECT_LT(result.peakResidentKiB, 512 * 1024) << c.name;
        }
        printed = result.output;
    } else {
        EXPECT_EQ(c.width, 640u) << c.name << ": the binary's cases that start the demo are for its 640x480 screen";
        expectExactBar(run, c.name);
        ProcessResult running = run.child.wait(0);
        EXPECT_TRUE(running.timedOut) << c.name << ": ended by itself";
        SCOPED_TRACE(c.name);
        printed = running.output + expectEscapeEnds(run).output;
    }
    run.child.end();
    printed += readFile(errors / "errors");
    EXPECT_FALSE(actsOnTerminal(printed)) << c.name << ": printed bytes that act on a terminal";
    return "";
}

// What only the real binary shows of the README.txt cases: what reaches each
// stream and the status, the special files, the peak memory, the read by a
// user without privilege, and that nothing it prints acts on a terminal.
TEST(OddReadme, EachStartsTheDemoOrEndsWithOneClearLine)
{
    std::string whyNot = whyNoUnprivilegedChild();
    TempFolder copies;
    std::vector<std::string> unprivilegedStart = reachableWithoutPrivilege({RUN_UNPRIVILEGED, demoBinary()}, copies);
    if (whyNot.empty())
        whyNot = unreachableWithoutPrivilege(unprivilegedStart);
    std::string skipped;
    int checked = 0;
    for (const ReadmeCase &c : README_CASES) {
        if (!(c.runs & BINARY))
            continue;
        if ((c.runs & AS_NOBODY) && !whyNot.empty())
            skipped += std::string(c.name) + ": " + whyNot + "\n";
        else
            skipped += checkOnTheBinary(c, unprivilegedStart);
        checked++;
    }
    EXPECT_GT(checked, 0) << "the table marks no case for the binary";
    if (!skipped.empty())
        GTEST_SKIP() << "every other case passed; these cannot run here:\n" << skipped;
}

}  // namespace
