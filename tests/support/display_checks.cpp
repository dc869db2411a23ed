// The display tests' shared checks on a real server.
#include "display_checks.h"

#include <stdio.h>

LayoutRecord recordLayout(const std::string &display)
{
    return {readScreenState(display), xrandrVerbose(display)};
}

// Waits until the layout reads as recorded, and says what differs where it does not.
void expectLayoutBack(const std::string &display, const LayoutRecord &before)
{
    ScreenState now;
    bool back = waitUntil([&] { return (now = readScreenState(display)) == before.state; }, 10000);
    EXPECT_TRUE(back) << "before: " << describe(before.state) << "\nnow:    " << describe(now);
    if (back) {
        EXPECT_EQ(xrandrVerbose(display), before.verbose);
    }
}

// During the run: the primary monitor shows the mode at its own place, turned
// as it was, and nothing else of the layout has changed; returns its CRTC.
CrtcState expectOnlyThePrimarySwitched(const std::string &display, const ScreenState &before, int width,
                                       int height, const std::string &mode)
{
    ScreenState during;
    const CrtcState was = before.crtcOf(before.primary);
    EXPECT_TRUE(waitUntil(
        [&] {
            during = readScreenState(display);
            CrtcState now = during.crtcOf(before.primary);
            return now.width == width && now.height == height;
        },
        10000))
        << "the primary monitor did not switch to " << width << "x" << height << ": " << describe(during);
    EXPECT_EQ(during.primary, before.primary);
    EXPECT_NEAR(during.mmWidth, (double)before.mmWidth * during.width / before.width, 1.0) << "the dots per inch changed";
    EXPECT_NEAR(during.mmHeight, (double)before.mmHeight * during.height / before.height, 1.0)
        << "the dots per inch changed";
    EXPECT_EQ(during.crtcs.size(), before.crtcs.size()) << "a CRTC came or went: " << describe(during);
    for (size_t i = 0; i < before.crtcs.size() && i < during.crtcs.size(); i++) {
        const CrtcState &a = before.crtcs[i], &b = during.crtcs[i];
        if (a.id == was.id) {
            EXPECT_EQ(b.x, a.x);
            EXPECT_EQ(b.y, a.y);
            EXPECT_EQ(b.rotation, a.rotation);
            EXPECT_EQ(b.outputs, a.outputs);
            if (!mode.empty()) {
                EXPECT_EQ(b.mode, mode);
            }
        } else {
            EXPECT_TRUE(a == b) << "another monitor changed: " << describe(during);
        }
    }
    return during.crtcOf(before.primary);
}

Picture shownBy(const Picture &screen, const CrtcState &crtc)
{
    Picture shown;
    shown.width = crtc.width;
    shown.height = crtc.height;
    for (int y = crtc.y; y < crtc.y + crtc.height; y++) {
        for (int x = crtc.x; x < crtc.x + crtc.width; x++)
            shown.pixels.push_back(screen.at(x, y));
    }
    return shown;
}

Picture onMonitor(const std::string &display, const CrtcState &monitor)
{
    return shownBy(captureScreen(display), monitor);
}

std::vector<Span> barsOn(const std::string &display, const CrtcState &monitor)
{
    return barsIn(onMonitor(display, monitor));
}

bool demoWindowComesOver(const std::string &display, const CrtcState &monitor, int timeoutMs, std::string *where)
{
    Rectangle place;
    unsigned long window = 0;
    bool over = waitUntil(
        [&] {
            window = findWindowNamed(display, "Ghostrail");
            place = placeOf(display, window);
            return window != 0 && place.x == monitor.x && place.y == monitor.y && place.width == monitor.width &&
                   place.height == monitor.height;
        },
        timeoutMs);
    if (!over && window == 0)
        *where = "not a window of the root's own";
    else if (!over) {
        char text[64];
        snprintf(text, sizeof text, "at %dx%d%+d%+d", place.width, place.height, place.x, place.y);
        *where = text;
    }
    return over;
}

// The picture as README.txt's mode draws it, on the monitor that shows it: a
// bar of 5 pixels from the 0.75 line to the bottom row, the overlay from the
// top-left pixel, nothing on top of it. The bar is left standing in the left
// half, clear of the columns the crosshair is judged by: where the two cross,
// the bar's pixels rightly win.
void expectExactPicture(const std::string &display, const CrtcState &monitor)
{
    ASSERT_TRUE(waitUntil([&] { return !barsOn(display, monitor).empty(); }, 10000)) << "no bar on the monitor";
    const int right = monitor.width / 2 - CROSSHAIR_REACH - 10;
    std::optional<Span> bar = stopTheBar([&] { return onMonitor(display, monitor); }, typedOn(display),
                                         [&](const Span &standing) { return standing.first >= 100 && standing.last <= right; });
    ASSERT_TRUE(bar) << "could not stop the bar between columns 100 and " << right;
    EXPECT_EQ(bar->length(), 5);
    Picture shown = onMonitor(display, monitor);
    expectBarFromTheLineToTheBottom(shown, *bar);
    expectOverlayFromTheCorner(shown);
    EXPECT_EQ(otherColours(shown), 0) << "something covers the picture";
}

// The monitors the picture is not on show nothing of it.
void expectNothingElsewhere(const std::string &display, const ScreenState &layout, const CrtcState &monitor)
{
    Picture screen = captureScreen(display);
    for (const CrtcState &crtc : layout.crtcs) {
        if (crtc.mode.empty() || crtc.id == monitor.id)
            continue;
        Picture shown = shownBy(screen, crtc);
        int drawn = 0;
        for (uint32_t pixel : shown.pixels)
            drawn += pixel == WHITE || pixel == RED;
        EXPECT_EQ(drawn, 0) << "the demo draws on " << crtc.outputs[0];
    }
}

void expectCrosshairInTheCentre(const std::string &display, const CrtcState &monitor)
{
    // The crosshair's arms run 20 to 40 pixels sideways and 15 to 30 up and
    // down from the monitor's centre, which stays empty. A line on the centre
    // is rasterised on one side of it.
    const int cx = monitor.width / 2, cy = monitor.height / 2;
    std::vector<Span> bars = barsOn(display, monitor);
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_LT(bars[0].last, cx - CROSSHAIR_REACH - 1) << "the bar stands where the crosshair is judged";
    typeText(display, "c");
    auto white = [](const Picture &picture, int x, int y, int dx, int dy) {
        return picture.at(x, y) == WHITE || picture.at(x + dx, y + dy) == WHITE;
    };
    EXPECT_TRUE(waitUntil([&] { return white(onMonitor(display, monitor), cx + 30, cy, 0, -1); }, 5000));
    Picture shown = onMonitor(display, monitor);
    for (int offset : {-38, -22, 22, 38})
        EXPECT_TRUE(white(shown, cx + offset, cy, 0, -1)) << "horizontal arm at " << offset;
    for (int offset : {-28, -17, 17, 28})
        EXPECT_TRUE(white(shown, cx, cy + offset, -1, 0)) << "vertical arm at " << offset;
    for (int offset : {-CROSSHAIR_REACH, -10, 10, CROSSHAIR_REACH}) {
        EXPECT_FALSE(white(shown, cx + offset, cy, 0, -1)) << "beyond the horizontal arm at " << offset;
        EXPECT_FALSE(white(shown, cx, cy + offset, -1, 0)) << "beyond the vertical arm at " << offset;
    }
}
