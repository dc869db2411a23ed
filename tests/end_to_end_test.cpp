// The real binary from start to first frames: the start-up failures a user can
// meet, and the moving bar on a display where game mode cannot switch.
#include "support/demo_run.h"

#include <gtest/gtest.h>

namespace {

ProcessResult runToEnd(const DemoOptions &options)
{
    DemoRun run = startDemo(options);
    return run.child.wait(15000);
}

TEST(Binary, MissingReadmeEndsWithItsMessage)
{
    ProcessResult result = runToEnd(DemoOptions());
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.output, "no README.txt found\n");
}

TEST(Binary, MalformedReadmeEndsWithTheFormatExample)
{
    for (const char *readme : {"1680X1050\n", "", "x1050", "1680x\n", "full hd"}) {
        ProcessResult result = runToEnd(DemoOptions().readme(readme));
        ASSERT_TRUE(result.exited) << readme;
        EXPECT_EQ(result.exitStatus, 255) << readme;
        EXPECT_EQ(result.output, "Format example: 1680x1050") << readme;
    }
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

TEST(Binary, ShowsAMovingBarWhereGameModeCannotSwitch)
{
    // Xvfb refuses every mode change, so the demo stands in a screen-sized window.
    DemoRun run = startDemo(DemoOptions().screen(800, 600).readme("800x600\n"));
    ASSERT_TRUE(waitForBar(run)) << "no bar appeared";

    std::vector<int> lefts;
    for (int sample = 0; sample < 5; sample++) {
        // Each lap ends with a frame or two where the bar is wholly off the
        // screen, between leaving on the right and entering on the left.
        std::vector<Span> bars;
        ASSERT_TRUE(waitUntil([&] { return !(bars = barsNow(run)).empty(); }, 2000))
            << "the bar left the screen and did not come back";
        ASSERT_EQ(bars.size(), 1u);
        // Cut by the left or right edge at worst; whole otherwise.
        if (bars[0].first > 0 && bars[0].last < 799) {
            EXPECT_EQ(bars[0].length(), 5);
        }
        lefts.push_back(bars[0].first);
        sleepMs(50);
    }
    bool moved = false;
    for (int left : lefts)
        moved = moved || left != lefts[0];
    EXPECT_TRUE(moved) << "the bar stood still";

    Picture picture = captureScreen(run.display);
    EXPECT_EQ(picture.width, 800);
    int red = 0;
    for (uint32_t pixel : picture.pixels)
        red += pixel == RED;
    EXPECT_GT(red, 0) << "no overlay text";

    EXPECT_TRUE(run.child.wait(200).timedOut) << "the demo ended by itself";
}

}  // namespace
