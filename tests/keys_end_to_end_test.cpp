// Every key on the real binary, typed as real key events on its X server and
// judged by the pixels a viewer sees.
#include "support/demo_run.h"

#include <gtest/gtest.h>

namespace {

// SetUp's README.txt text "800x600" has to name this same size, since the right-edge test and the
// crosshair centre are worked out from these two constants.
const int WIDTH = 800;
const int HEIGHT = 600;

// Waits until the bars look as expected (a key takes effect with the next frame).
std::vector<Span> barsOnceTrue(const DemoRun &run, const std::function<bool(const std::vector<Span> &)> &expected)
{
    // Each poll overwrites bars, so what is returned is the last capture judged, also when five
    // seconds pass without a match. The result of waitUntil is dropped, which is why callers check
    // the returned bars again.
    std::vector<Span> bars;
    waitUntil([&] { return expected(bars = barsNow(run)); }, 5000);
    return bars;
}

// The bar stopped with its left edge in [left, right], where it can be measured.
std::optional<Span> stopBarBetween(const DemoRun &run, int left, int right)
{
    // An empty result means no standing bar was obtained, so both callers assert on it before they
    // measure anything.
    return stopTheBar([&] { return captureScreen(run.display); }, typedOn(run.display),
                      [&](const Span &standing) { return standing.first >= left && standing.first <= right; });
}

// Counts white pixels in a square of 2 * reach + 1 a side, leaving out columns skipFirst to
// skipLast so that a bar standing there is not taken for the crosshair. Coordinates are not
// clipped, so the square must lie inside the picture: reach 40 around 400,300 covers columns 360
// to 440 and rows 260 to 340.
int whiteAround(const Picture &picture, int cx, int cy, int reach, int skipFirst, int skipLast)
{
    int count = 0;
    for (int y = cy - reach; y <= cy + reach; y++) {
        for (int x = cx - reach; x <= cx + reach; x++)
            count += picture.at(x, y) == WHITE && (x < skipFirst || x > skipLast);
    }
    return count;
}

// Each test gets a new fixture and so its own demo process with initial settings; no key typed in
// one test reaches another.
class KeysLive : public testing::Test {
protected:
    void SetUp() override
    {
        run = startDemo(DemoOptions().screen(WIDTH, HEIGHT).readme("800x600\n"));
        ASSERT_TRUE(waitForBar(run)) << "no bar appeared";
    }
    DemoRun run;
};

TEST_F(KeysLive, EveryKeyChangesWhatTheViewerSees)
{
    const std::string &display = run.display;
    // The range leaves room on the right for the widened bar and for the second bar.
    std::optional<Span> stopped = stopBarBetween(run, 100, 500);
    ASSERT_TRUE(stopped) << "could not stop the bar where it can be measured";
    const int left = stopped->first;
    EXPECT_EQ(stopped->length(), 5) << "initial bar";
    sleepMs(200);
    std::vector<Span> bars = barsNow(run);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].first, left) << "displacement 0 keeps the bar standing";

    // d widens by one pixel a press; s narrows, never below one pixel.
    for (int width = 6; width <= 8; width++) {
        typeText(display, "d");
        // One press is awaited before the next, so each width in between is seen on the screen and
        // not just the last.
        bars = barsOnceTrue(run, [&](const std::vector<Span> &b) { return b.size() == 1 && b[0].length() == width; });
        EXPECT_EQ(bars.size() == 1 ? bars[0].length() : 0, width);
    }
    // Seven presses take 8 pixels down to 1; the rest must have no effect.
    typeText(display, "ssssssssss");
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 1 && b[0].length() == 1; });
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].length(), 1) << "s stops at one pixel";
    typeText(display, "dddd");
    // Four presses from 1 give 5. Had the presses beyond the limit been counted, the bar would
    // come out narrower.
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 1 && b[0].length() == 5; });
    ASSERT_EQ(bars.size(), 1u);
    // From here on the displacement stays 0 and the width 5, so this edge is the reference for
    // every later check until + is typed.
    const int barLeft = bars[0].first;

    // t: a second bar, barDistance / 2 = 5 pixels from the first.
    typeText(display, "t");
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 2; });
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].first, barLeft);
    // Spans include both ends: bars at 100 to 104 and 110 to 114 give 110 - 104 - 1 = 5.
    EXPECT_EQ(bars[1].first - bars[0].last - 1, 5) << "gap at distance 10";
    EXPECT_EQ(bars[1].length(), 5);
    typeText(display, "uu");
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 2 && b[1].first - b[0].last - 1 == 6; });
    EXPECT_EQ(bars.size() == 2 ? bars[1].first - bars[0].last - 1 : -1, 6) << "gap at distance 12";

    // z down to distance 0, and further: the bars touch.
    typeText(display, "zzzzzzzzzzzzzzzz");
    // Touching bars are read as a single span, 5 + 5 = 10 pixels. Twelve presses reach distance 0;
    // if further ones took it below, the bars would overlap and the span would be shorter.
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 1 && b[0].length() == 10; });
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].first, barLeft);
    EXPECT_EQ(bars[0].length(), 10) << "edge to edge at distance 0";
    typeText(display, "t");
    bars = barsOnceTrue(run, [](const std::vector<Span> &b) { return b.size() == 1 && b[0].length() == 5; });
    EXPECT_EQ(bars.size() == 1 ? bars[0].length() : 0, 5) << "t again hides the second bar";

    // c shows the crosshair in the centre and hides it again.
    Picture picture = captureScreen(display);
    EXPECT_EQ(whiteAround(picture, WIDTH / 2, HEIGHT / 2, 40, barLeft, barLeft + 4), 0);
    typeText(display, "c");
    int arms = 0;
    auto armsNow = [&] {
        // Assigning arms inside the poll keeps the count of the last capture for the checks after
        // each wait.
        return arms = whiteAround(captureScreen(display), WIDTH / 2, HEIGHT / 2, 40, barLeft, barLeft + 4);
    };
    waitUntil([&] { return armsNow() != 0; }, 5000);
    EXPECT_GT(arms, 40) << "crosshair shown";
    typeText(display, "c");
    waitUntil([&] { return armsNow() == 0; }, 5000);
    EXPECT_EQ(arms, 0) << "crosshair hidden";

    // Upper-case letters do nothing.
    typeText(display, "DTCG");
    // There is no change to wait for, so a fixed pause gives a wrong reaction time to show.
    sleepMs(200);
    bars = barsNow(run);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].first, barLeft);
    EXPECT_EQ(bars[0].length(), 5);

    // + starts it moving again.
    typeText(display, "+");
    // No bar, or two pieces, also counts as movement, because the bar may be leaving the screen
    // when captured.
    bars = barsOnceTrue(run, [&](const std::vector<Span> &b) { return b.size() != 1 || b[0].first != barLeft; });
    EXPECT_TRUE(bars.size() != 1 || bars[0].first != barLeft) << "+ did not start the bar";
}

TEST_F(KeysLive, FrameFactorMovesTheBarInLargerJumps)
{
    const std::string &display = run.display;
    ASSERT_TRUE(stopBarBetween(run, 50, 300)) << "could not stop the bar where it can be measured";
    // Factor 3 with one pixel a frame: every jump the bar makes is 3 pixels.
    typeText(display, "gggf+");
    std::vector<int> lefts;
    for (int sample = 0; sample < 60 && lefts.size() < 8; sample++) {
        // Bars cut by an edge are skipped because their left edge is not the true position. Taking
        // only growing values drops repeated captures of one frame and anything after the bar
        // wraps.
        std::vector<Span> bars = barsNow(run);
        if (bars.size() == 1 && bars[0].first > 0 && bars[0].last < WIDTH - 1 &&
            (lefts.empty() || bars[0].first > lefts.back()))
            lefts.push_back(bars[0].first);
    }
    // With fewer positions the loop below would check next to nothing and still pass.
    ASSERT_GE(lefts.size(), 3u);
    // Captures can miss jumps, so only multiples of 3 are asked for: 120, 126, 129 passes with
    // differences 6 and 9.
    for (size_t i = 1; i < lefts.size(); i++)
        EXPECT_EQ((lefts[i] - lefts[0]) % 3, 0) << "bar at " << lefts[i] << " after " << lefts[0];
}

std::vector<uint32_t> overlayBand(const DemoRun &run)
{
    return overlayBand(captureScreen(run.display));
}

TEST_F(KeysLive, OverlayFollowsTheKeys)
{
    // The keys build on each other: t has to come before u, since the overlay shows the distance
    // only while two bars are on.
    for (const char *key : {"+", "g", "d", "t", "u", "c"}) {
        std::vector<uint32_t> before = overlayBand(run);
        typeText(run.display, key);
        EXPECT_TRUE(waitUntil([&] { return overlayBand(run) != before; }, 5000))
            << "the overlay did not change after " << key;
    }
    std::vector<uint32_t> before = overlayBand(run);
    typeText(run.display, "GFXq");
    sleepMs(300);
    EXPECT_TRUE(overlayBand(run) == before) << "keys without a binding changed the overlay";
}

TEST_F(KeysLive, EscapeEndsWithStatusZero)
{
    expectEscapeEnds(run);
}

}  // namespace
