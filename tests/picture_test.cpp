// The picture the frame draws, read back from the X server: bar widths,
// heights, the gap between two bars and the crosshair, to the pixel.
#include "scene/demo_state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "support/picture_checks.h"

#include <gtest/gtest.h>

namespace {

// Row of the 0.75 line, counted from the top: the bars' upper edge.
const int BAR_TOP_ROW = TEST_SCREEN_HEIGHT / 8;
const int CENTRE_X = TEST_SCREEN_WIDTH / 2;
const int CENTRE_Y = TEST_SCREEN_HEIGHT / 2;
// A row well inside the bars and clear of the crosshair.
const int BAR_ROW = TEST_SCREEN_HEIGHT * 3 / 4;

class PictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        demo = INITIAL_DEMO_STATE;
        demo.screenWidth = TEST_SCREEN_WIDTH;
    }

    // Starts the bar at the left and draws frames until its left edge is on
    // the given pixel column (the bar moves `displacement` pixels a frame).
    Picture drawWithLeftEdgeAt(int column)
    {
        setupScene();
        int frames = (column + demo.barHalfWidth) / (int)demo.displacement;
        EXPECT_EQ(frames * (int)demo.displacement, column + demo.barHalfWidth) << "unreachable column";
        for (int i = 0; i < frames; i++)
            renderFrame();
        return screenAfterDrawing();
    }
};

TEST_F(PictureTest, BarIsHalfWidthPixelsWideFromTheLineToTheBottom)
{
    for (int halfWidth : {1, 5, 6, 17}) {
        demo = INITIAL_DEMO_STATE;
        demo.screenWidth = TEST_SCREEN_WIDTH;
        demo.barHalfWidth = halfWidth;
        demo.displacement = 1.0f;
        Picture picture = drawWithLeftEdgeAt(400);

        for (int row : {BAR_TOP_ROW, BAR_ROW, TEST_SCREEN_HEIGHT - 1}) {
            std::vector<Span> white = runsInRow(picture, row, WHITE);
            ASSERT_EQ(white.size(), 1u) << "half-width " << halfWidth << " row " << row;
            EXPECT_EQ(white[0].first, 400) << "half-width " << halfWidth;
            EXPECT_EQ(white[0].length(), halfWidth);
        }
        expectBarFromTheLineToTheBottom(picture, {400, 400 + halfWidth - 1});
    }
}

TEST_F(PictureTest, EachFrameMovesTheBarByTheDisplacement)
{
    demo.displacement = 3.0f;
    setupScene();
    for (int frame = 1; frame <= 40; frame++) {
        renderFrame();
        if (frame % 10)
            continue;
        std::vector<Span> white = runsInRow(screenAfterDrawing(), BAR_ROW, WHITE);
        ASSERT_EQ(white.size(), 1u) << "frame " << frame;
        EXPECT_EQ(white[0].first, -5 + 3 * frame);
        EXPECT_EQ(white[0].length(), 5);
    }
}

TEST_F(PictureTest, FactorThreeStandsForTwoFramesThenJumpsThreeSteps)
{
    demo.displacement = 3.0f;
    demo.frameFactor = 3;
    setupScene();
    int left = -5;  // the start: the bar's right edge on column -1
    for (int frame = 1; frame <= 12; frame++) {
        renderFrame();
        if (frame % 3 == 0)
            left += 9;
        std::vector<Span> white = runsInRow(screenAfterDrawing(), BAR_ROW, WHITE);
        if (left + 5 <= 0) {
            EXPECT_TRUE(white.empty()) << "frame " << frame;
            continue;
        }
        ASSERT_EQ(white.size(), 1u) << "frame " << frame;
        EXPECT_EQ(white[0].first, left < 0 ? 0 : left) << "frame " << frame;
    }
}

TEST_F(PictureTest, StartsOutOfSightAndComesBackAfterTheRightEdge)
{
    demo.displacement = 5.0f;
    setupScene();
    renderFrame();  // the first frame already steps once: left edge at 0
    EXPECT_EQ(runsInRow(screenAfterDrawing(), BAR_ROW, WHITE)[0].first, 0);

    // 640 / 5 frames on, the left edge is on the right screen edge: gone.
    for (int i = 0; i < 128; i++)
        renderFrame();
    EXPECT_TRUE(runsInRow(screenAfterDrawing(), BAR_ROW, WHITE).empty());
    // Past the limit it re-enters one step left of the start.
    renderFrame();
    renderFrame();
    EXPECT_TRUE(runsInRow(screenAfterDrawing(), BAR_ROW, WHITE).empty());
    renderFrame();
    std::vector<Span> white = runsInRow(screenAfterDrawing(), BAR_ROW, WHITE);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].first, 0);
}

TEST_F(PictureTest, TwoBarsTouchAtDistanceZeroAndAreSpacedByHalfTheDistance)
{
    demo.twoBarsOn = true;
    for (int distance : {0, 1, 2, 10, 31}) {
        demo.barDistance = (float)distance;
        demo.displacement = 1.0f;
        Picture picture = drawWithLeftEdgeAt(200);
        std::vector<Span> white = runsInRow(picture, BAR_ROW, WHITE);
        int gap = distance / 2;  // width units are half pixels
        if (gap == 0) {
            ASSERT_EQ(white.size(), 1u) << "distance " << distance;
            EXPECT_EQ(white[0].first, 200);
            EXPECT_EQ(white[0].length(), 10);
            continue;
        }
        ASSERT_EQ(white.size(), 2u) << "distance " << distance;
        EXPECT_EQ(white[0].first, 200);
        EXPECT_EQ(white[0].length(), 5);
        EXPECT_EQ(white[1].first - white[0].last - 1, gap) << "distance " << distance;
        EXPECT_EQ(white[1].length(), 5);
    }
}

TEST_F(PictureTest, SecondBarIsDrawnBeyondTheRightEdgeWithTheFirst)
{
    demo.twoBarsOn = true;
    demo.barDistance = 20.0f;
    demo.displacement = 1.0f;
    // First bar at 630..634, gap 10: the second would start at 645, off-screen.
    Picture picture = drawWithLeftEdgeAt(630);
    std::vector<Span> white = runsInRow(picture, BAR_ROW, WHITE);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].first, 630);
    EXPECT_EQ(white[0].length(), 5);
    demo.barDistance = 0.0f;
    demo.barPosition -= 2.0f / TEST_SCREEN_WIDTH;  // one frame back, then one forward
    renderFrame();
    white = runsInRow(screenAfterDrawing(), BAR_ROW, WHITE);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].first, 630);
    EXPECT_EQ(white[0].last, 639) << "the second bar reaches the right edge";
}

// The crosshair's arms, as white pixels in a box around the centre.
int whiteIn(const Picture &picture, int x0, int x1, int y0, int y1)
{
    int count = 0;
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++)
            count += picture.at(x, y) == WHITE;
    }
    return count;
}

// Two arms on a line through the centre, from inner to outer pixels out. A line
// on the centre is rasterised on one side of it, so ends may be off by one.
void expectArms(const std::vector<Span> &spans, int centre, int inner, int outer)
{
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(spans[0].first, centre - outer, 1);
    EXPECT_NEAR(spans[0].last, centre - inner, 1);
    EXPECT_NEAR(spans[1].first, centre + inner, 1);
    EXPECT_NEAR(spans[1].last, centre + outer, 1);
}

TEST_F(PictureTest, CrosshairHasFourArmsAndAnEmptyCentre)
{
    demo.crosshairOn = true;
    demo.displacement = 0.0f;
    setupScene();  // the bar stands off-screen
    renderFrame();
    Picture picture = screenAfterDrawing();

    // Arms run from 0.05 to 0.1 NDC out of the centre: 16..32 pixels sideways
    // and 12..24 pixels up and down on this screen.
    std::vector<Span> row = runsInRow(picture, CENTRE_Y, WHITE);
    if (row.empty())
        row = runsInRow(picture, CENTRE_Y - 1, WHITE);
    expectArms(row, CENTRE_X, 16, 32);
    std::vector<Span> column = runsInColumn(picture, CENTRE_X, WHITE);
    if (column.empty())
        column = runsInColumn(picture, CENTRE_X - 1, WHITE);
    expectArms(column, CENTRE_Y, 12, 24);

    EXPECT_EQ(whiteIn(picture, CENTRE_X - 14, CENTRE_X + 14, CENTRE_Y - 10, CENTRE_Y + 10), 0) << "centre empty";
    int arms = row[0].length() + row[1].length() + column[0].length() + column[1].length();
    EXPECT_EQ(whiteIn(picture, 0, TEST_SCREEN_WIDTH - 1, BAR_TOP_ROW, TEST_SCREEN_HEIGHT - 1), arms)
        << "nothing but the arms below the overlay";

    demo.crosshairOn = false;
    renderFrame();
    EXPECT_EQ(whiteIn(screenAfterDrawing(), 0, TEST_SCREEN_WIDTH - 1, BAR_TOP_ROW, TEST_SCREEN_HEIGHT - 1), 0);
}

TEST_F(PictureTest, BarStaysWholeWhereTheCrosshairCrossesIt)
{
    demo.crosshairOn = true;
    demo.barHalfWidth = 9;
    demo.displacement = 1.0f;
    // Columns 340..348, inside the right arm's 336..352.
    Picture picture = drawWithLeftEdgeAt(340);
    for (int y = BAR_TOP_ROW; y < TEST_SCREEN_HEIGHT; y++) {
        for (int x = 340; x <= 348; x++)
            ASSERT_EQ(picture.at(x, y), WHITE) << x << "," << y;
    }
    int armRow = picture.at(CENTRE_X + 24, CENTRE_Y) == WHITE ? CENTRE_Y : CENTRE_Y - 1;
    EXPECT_EQ(picture.at(337, armRow), WHITE) << "arm left of the bar";
    EXPECT_EQ(picture.at(350, armRow), WHITE) << "arm right of the bar";
    EXPECT_EQ(picture.at(337, armRow - 2), BLACK);
}

}  // namespace
