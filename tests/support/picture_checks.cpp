// The demo's picture as a viewer sees it, for every test of the real program.
#include "picture_checks.h"

#include <algorithm>

// Finds the demo's white bar and red overlay text in captured pictures by exact colour, and checks
// their places with gtest expectations. Keys and captures come in as functions, so the same checks
// serve any way of typing and grabbing; typedOn() supplies the typing for an X display.
// stopTheBar() yields a Span for a bar at rest, which expectBarFromTheLineToTheBottom() can then
// measure. Where a function takes pixel, it is the side, in picture pixels, of one of the demo's
// own pixels.
TypeKeys typedOn(const std::string &display)
{
    return [display](const std::vector<std::string> &keysymNames) {
        for (const std::string &key : keysymNames) {
            typeKey(display, key);
            sleepMs(5);
        }
    };
}

std::vector<Span> barsIn(const Picture &picture)
{
    return runsInRow(picture, picture.height * 3 / 4, WHITE);
}

std::optional<Span> wholeBar(const Picture &picture)
{
    if (picture.height == 0)
        return std::nullopt;
    std::vector<Span> bars = barsIn(picture);
    // A run touching either edge may be a bar that is partly off the picture, so its width could
    // not be relied on. At width 640, a run ending at 639 is refused.
    if (bars.size() != 1 || bars[0].first == 0 || bars[0].last == picture.width - 1)
        return std::nullopt;
    return bars[0];
}

std::vector<uint32_t> overlayBand(const Picture &picture)
{
    // Dividing before multiplying keeps whole rows: a height of 100 gives 12 rows, not 12.5 rows'
    // worth of pixels.
    return std::vector<uint32_t>(picture.pixels.begin(),
                                 picture.pixels.begin() + (size_t)(picture.height / 8) * picture.width);
}

int otherColours(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel != BLACK && pixel != WHITE && pixel != RED;
    return count;
}

int redPixels(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel == RED;
    return count;
}

int firstRedRow(const Picture &picture)
{
    for (int y = 0; y < picture.height; y++) {
        if (!runsInRow(picture, y, RED).empty())
            return y;
    }
    return -1;
}

// The bar's top row: in the demo's own pixels, the first whose centre lies
// below the 0.75 line, which is an eighth of the height down.
static int barTopRow(const Picture &picture, int pixel)
{
    // Row r has its centre at r + 0.5, which must exceed height / 8. At height 100 and pixel 1,
    // row 12 lies exactly on the line at 12.5, so the result is 96 / 8 + 1 = 13.
    return ((picture.height / pixel - 4) / 8 + 1) * pixel;
}

void expectBarFromTheLineToTheBottom(const Picture &picture, const Span &bar, int pixel)
{
    std::vector<Span> column = runsInColumn(picture, bar.first + bar.length() / 2, WHITE);
    // ASSERT leaves this function at once, so column[0] is not read when the column has no white;
    // the caller carries on.
    ASSERT_EQ(column.size(), 1u) << "the bar is not one piece from top to bottom";
    EXPECT_EQ(column[0].first, barTopRow(picture, pixel)) << "the bar does not start at the 0.75 line";
    EXPECT_EQ(column[0].last, picture.height - 1) << "the bar does not reach the bottom row";
}

void expectOverlayFromTheCorner(const Picture &picture, int pixel)
{
    const int height = picture.height, bandEnd = barTopRow(picture, pixel) + 4 * pixel;
    // firstColumn starts at the width, so that the smallest red x replaces it.
    int inBand = 0, below = 0, firstColumn = picture.width;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < picture.width; x++) {
            if (picture.at(x, y) != RED)
                continue;
            (y < bandEnd ? inBand : below)++;
            firstColumn = std::min(firstColumn, x);
        }
    }
    EXPECT_GT(inBand, 500) << "no overlay text";
    EXPECT_EQ(below, 0) << "red below the overlay's band";
    int heading = firstRedRow(picture);
    // At height 1080 and pixel 1, the heading may start in rows 12 to 26.
    EXPECT_GE(heading, height / 40 - 15 * pixel) << "the heading is not in the top rows";
    EXPECT_LT(heading, height / 40) << "the heading is not in the top rows";
    EXPECT_LT(firstColumn, 3 * pixel) << "the text does not start at the left edge";
}

std::optional<Span> stopTheBar(const Capture &capture, const TypeKeys &type,
                               const std::function<bool(const Span &)> &accepted,
                               const std::function<std::optional<Span>(const Picture &)> &barIn)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        type({"minus", "minus", "minus"});
        // Both start empty on each attempt, so standing still takes two captures of this attempt
        // with the same left and right edges.
        std::optional<Span> previous, now;
        bool standing = waitUntil(
            [&] {
                previous = now;
                now = barIn(capture());
                return now && previous && now->first == previous->first && now->last == previous->last;
            },
            2000);
        if (standing && (!accepted || accepted(*now)))
            return now;
        type({"plus", "plus", "plus"});
        // The pause grows from 40 to 420 ms over the attempts, so a rejected position is not
        // retried with the same timing.
        sleepMs(40 + 20 * attempt);
    }
    return std::nullopt;
}

ProcessResult expectEscapeEnds(Child &demo, const TypeKeys &type, const std::string &output)
{
    type({"Escape"});
    ProcessResult result = demo.wait(10000);
    // A timeout or a death by signal leaves exited false. The EXPECTs let the remaining checks
    // run, and the caller still gets the result.
    EXPECT_TRUE(result.exited) << "still running or killed: Escape did not end the demo";
    EXPECT_EQ(result.exitStatus, 0) << "Escape ended the demo with another status";
    EXPECT_EQ(result.output, output) << "on standard output";
    return result;
}
