// What only the Windows program shows, run under Wine as GHOSTRAIL_BINARY (a
// wrapper that starts ghostrail.exe and sends Wine's messages to the file named
// in GHOSTRAIL_WINE_LOG): the start-up failures with the Windows runtime's line
// end, vertical sync set through WGL, and a full picture although Wine hands the
// program the X server's DISPLAY.
#include "support/demo_run.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

const int WIDTH = 800;
const int HEIGHT = 600;

TEST(WindowsProgram, StartupFailuresPrintTheirMessagesAndEndWith255)
{
    const struct {
        std::optional<std::string> readme;
        std::string output;
    } cases[] = {
        {std::nullopt, "no README.txt found\r\n"},  // text mode writes a line end as CR LF
        {"1680X1050\r\n", "Format example: 1680x1050"},
        {"x1050", "Format example: 1680x1050"},
        {"", "Format example: 1680x1050"},
    };
    for (const auto &c : cases) {
        DemoOptions options;
        if (c.readme)
            options.readme(*c.readme);
        DemoRun run = startDemo(options);
        ProcessResult result = run.child.wait(30000);
        const std::string readme = c.readme ? "README.txt \"" + *c.readme + "\"" : "no README.txt";
        EXPECT_TRUE(result.exited) << readme;
        EXPECT_EQ(result.exitStatus, 255) << readme;
        EXPECT_EQ(result.output, c.output) << readme;
    }
}

bool redNearTheTop(const Picture &picture)
{
    for (int y = 0; y < 10; y++) {
        if (!runsInRow(picture, y, RED).empty())
            return true;
    }
    return false;
}

TEST(WindowsProgram, PictureCoversTheScreenWithTheDisplayVariableSet)
{
    // startDemo hands the program DISPLAY=:N, which Wine passes on to it. A
    // mode the screen lacks leaves the demo in a window of its own, which the
    // window system first fits to the screen with a title bar's room; its
    // picture must still cover the screen from the top edge.
    const struct {
        const char *readme;
        bool gameMode;  // otherwise README.txt's width is not the screen's, and widths scale with it
    } cases[] = {
        {"800x600\n", true},
        {"640x480\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.readme);
        DemoRun run = startDemo(DemoOptions().screen(WIDTH, HEIGHT).readme(c.readme));
        ASSERT_TRUE(waitForBar(run)) << "no bar appeared";
        Picture picture;
        std::vector<Span> bars;
        // The demo's own window reaches its place on the screen a few frames
        // after its first picture.
        waitUntil([&] {
            picture = captureScreen(run.display);
            bars = runsInRow(picture, HEIGHT * 3 / 4, WHITE);
            return bars.size() == 1 && bars[0].first > 0 && bars[0].last < WIDTH - 1 &&
                   redNearTheTop(picture);
        }, 10000);
        ASSERT_EQ(bars.size(), 1u);
        if (c.gameMode) {
            EXPECT_EQ(bars[0].length(), 5);
        }

        // The bar runs from the bottom row up to the overlay's band, the top eighth,
        // whose lowest baseline is the bar's top edge: only descenders reach below it.
        std::vector<Span> column = runsInColumn(picture, bars[0].first + 2, WHITE);
        ASSERT_EQ(column.size(), 1u);
        EXPECT_EQ(column[0].first, HEIGHT / 8);
        EXPECT_EQ(column[0].last, HEIGHT - 1);
        const int lowestTextRow = HEIGHT / 8 + 4;
        int redInBand = 0, redBelow = 0, highestRed = HEIGHT;
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                if (picture.at(x, y) != RED)
                    continue;
                (y <= lowestTextRow ? redInBand : redBelow)++;
                highestRed = std::min(highestRed, y);
            }
        }
        EXPECT_GT(redInBand, 500) << "no overlay text";
        EXPECT_EQ(redBelow, 0) << "overlay text below its band";
        EXPECT_LT(highestRed, 10) << "the overlay does not start at the top of the screen";
    }
}

TEST(WindowsProgram, VerticalSyncReachesTheDriverAsOneZeroOne)
{
    TempFolder logFolder = makeTempFolder();
    std::string log = logFolder / "wine.log";
    DemoRun run = startDemo(DemoOptions().readme("640x480\n").environment({"WINEDEBUG=+wgl", "GHOSTRAIL_WINE_LOG=" + log}));
    EXPECT_TRUE(waitForBar(run)) << "no bar appeared";
    typeKey(run.display, "Escape");
    ProcessResult result = run.child.wait(10000);
    EXPECT_EQ(result.exitStatus, 0);

    // Wine's X11 driver traces each call as "...X11DRV_wglSwapIntervalEXT (N)".
    std::string trace = readFile(log);
    std::regex call("wglSwapIntervalEXT \\((-?[0-9]+)\\)");
    std::string intervals;
    for (std::sregex_iterator it(trace.begin(), trace.end(), call), end; it != end; ++it)
        intervals += (*it)[1].str() + " ";
    EXPECT_EQ(intervals, "1 0 1 ");
}

}  // namespace
