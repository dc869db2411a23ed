// The real binary under abuse: a storm of keys, its X server going away, and
// resolution files no one should write.
#include "support/demo_run.h"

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

// Escape must still end it, with status 0.
void expectEscapeEnds(DemoRun &run, const std::string &what)
{
    typeKey(run.display, "Escape");
    ProcessResult result = run.child.wait(10000);
    EXPECT_TRUE(result.exited) << what << ": did not end on Escape";
    EXPECT_EQ(result.exitStatus, 0) << what;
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

struct OddFile {
    const char *name;
    std::string contents;
    bool starts;  // otherwise it ends with the status and output below
    int exitStatus;
    std::string output;
};

TEST(OddReadme, EachStartsTheDemoOrEndsAsAStartupFailure)
{
    const OddFile files[] = {
        {"byte-order mark", "\xEF\xBB\xBF" "640x480\n", true, 0, ""},
        {"width overflowing 32 bits", "99999999999x480\n", true, 0, ""},
        {"zero width, which GLUT cannot read", "0x0\n", false, 255, ""},
        {"NUL inside the text, where GLUT's string ends", std::string("640x\0" "480\n", 9), false, 255, ""},
        {"two lines", "640x480\n800x600\n", true, 0, ""},
        {"megabytes of spaces first", std::string(3 << 20, ' ') + "640x480\n", false, 255, ""},
        {"megabytes without a digit", std::string(3 << 20, 'x'), false, 255, ""},
    };
    for (const OddFile &file : files) {
        DemoRun run = startDemo(DemoOptions().readme(file.contents));
        if (file.starts) {
            EXPECT_TRUE(waitForOverlay(run)) << file.name << ": nothing drawn";
            sleepMs(300);
            EXPECT_TRUE(run.child.wait(0).timedOut) << file.name << ": ended by itself";
            expectEscapeEnds(run, file.name);
        } else {
            ProcessResult result = run.child.wait(10000);
            EXPECT_TRUE(result.exited) << file.name;
            EXPECT_EQ(result.exitStatus, file.exitStatus) << file.name;
            EXPECT_EQ(result.output, file.output) << file.name;
        }
    }
}

TEST(OddReadme, SpecialFilesEndAsStartupFailures)
{
    // Neither a link to /dev/null nor a directory is a file to read.
    for (bool directory : {false, true}) {
        DemoRun run = startDemo(DemoOptions().prepareFolder([&](const std::string &folder) {
            std::string readme = folder + "/README.txt";
            ASSERT_EQ(directory ? mkdir(readme.c_str(), 0700) : symlink("/dev/null", readme.c_str()), 0);
        }));
        if (HasFatalFailure())
            return;
        ProcessResult result = run.child.wait(10000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.output, "");
    }
}

}  // namespace
