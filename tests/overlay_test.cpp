// The status overlay and its text routines, compared pixel for pixel with the
// expected text drawn glyph by glyph in the same font at the same raster positions.
#include "scene/demo_state.h"
#include "scene/overlay.h"
#include "scene/scene.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Everything draw() puts on the screen, from a black, depth-cleared frame.
Picture drawn(const std::function<void()> &draw)
{
    // Clearing colour and depth first keeps earlier drawings out of the picture, so two calls can
    // be compared pixel for pixel. GL state that draw() sets, such as colour and raster position,
    // stays set afterwards.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glutSwapBuffers();
    return screenAfterDrawing();
}

void drawGlyphs(const std::string &text)
{
    // Each glyph moves the raster position on by its own width, so callers set the position once
    // and the text follows from there.
    for (char c : text)
        glutBitmapCharacter(GLUT_BITMAP_9_BY_15, c);
}

// The four lines as they should read, drawn directly.
Picture expectedOverlay(const std::string &settings, const std::string &bar, const std::string &crosshair)
{
    return drawn([&] {
        // The colour has to be set before glRasterPos2f, which takes the current colour along for
        // the bitmaps that follow; a later glColor3f would not change these glyphs.
        glColor3f(1.0f, 0.0f, 0.0f);
        const std::pair<float, std::string> lines[] = {
            {0.95f, "Ghostrail"}, {0.85f, settings}, {0.8f, bar}, {0.75f, crosshair}};
        for (const auto &line : lines) {
            glRasterPos2f(-1.0f, line.first);
            drawGlyphs(line.second);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
    });
}

int count(const Picture &picture, uint32_t colour)
{
    int n = 0;
    for (uint32_t pixel : picture.pixels)
        n += pixel == colour;
    return n;
}

// Where two pictures first differ, for the failure message.
std::string firstDifference(const Picture &a, const Picture &b)
{
    // Walks the size of a, so b must be at least as large. In the failure messages it runs only
    // when a comparison has failed.
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            if (a.at(x, y) != b.at(x, y))
                return "first difference at " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "same";
}

class Overlay : public testing::Test {
protected:
    void SetUp() override
    {
        // demo is a global shared by all tests, so it is reset here. The width goes in before
        // setupScene, which places the bar from it.
        demo = INITIAL_DEMO_STATE;
        demo.screenWidth = TEST_SCREEN_WIDTH;
        setupScene();
    }
};

// One state of the demo: change is applied to the initial settings, and the three strings are the
// lines expected under the title.
struct Case {
    const char *name;
    std::function<void()> change;
    std::string settings, bar, crosshair;
};

TEST_F(Overlay, LinesReadExactlyForEachState)
{
    // The first number is displacement times factor, here 3 * 1, and the bar size is twice
    // barHalfWidth, 2 * 5 = 10.
    const std::string initialSettings = "Pixel Displacement (+/-): 3  Framerate reduction by factor (f/g): 1";
    const std::string initialBar = "Pixel size of bar (s/d): 10  Toggle Two Bars (t) ";
    const Case cases[] = {
        {"initial", [] {}, initialSettings, initialBar, "Crosshair (c):off"},
        {"two bars", [] { demo.twoBarsOn = true; }, initialSettings,
         "Pixel size of bar (s/d): 10  Two bar distance (z/u): 10", "Crosshair (c):off"},
        {"two bars touching, narrowest bar", [] {
             demo.twoBarsOn = true;
             demo.barDistance = 0.0f;
             demo.barHalfWidth = 1;
         },
         initialSettings, "Pixel size of bar (s/d): 2  Two bar distance (z/u): 0", "Crosshair (c):off"},
        {"crosshair", [] { demo.crosshairOn = true; }, initialSettings, initialBar, "Crosshair (c):on"},
        {"factor 3, displacement 1", [] {
             // 1 * 3 gives the same 3 as the initial state, so only the factor differs in this
             // line.
             demo.frameFactor = 3;
             demo.displacement = 1.0f;
         },
         "Pixel Displacement (+/-): 3  Framerate reduction by factor (f/g): 3", initialBar, "Crosshair (c):off"},
        {"displacement 0", [] {
             demo.displacement = 0.0f;
             demo.frameFactor = 12;
         },
         "Pixel Displacement (+/-): 0  Framerate reduction by factor (f/g): 12", initialBar, "Crosshair (c):off"},
        {"jump truncated", [] {
             // 2.5 * 3 = 7.5 is shown as 7, cut and not rounded.
             demo.displacement = 2.5f;
             demo.frameFactor = 3;
             demo.barHalfWidth = 123;
         },
         "Pixel Displacement (+/-): 7  Framerate reduction by factor (f/g): 3",
         "Pixel size of bar (s/d): 246  Toggle Two Bars (t) ", "Crosshair (c):off"},
        {"47,000 presses of + and of g", [] {
             // The product, 2209188003, is beyond the 32-bit range and is held at 2147483647.
             demo.displacement = 47003.0f;
             demo.frameFactor = 47001;
         },
         "Pixel Displacement (+/-): 2147483647  Framerate reduction by factor (f/g): 47001", initialBar,
         "Crosshair (c):off"},
    };
    for (const Case &c : cases) {
        // Starting afresh keeps one case's changes from reaching the next.
        demo = INITIAL_DEMO_STATE;
        demo.screenWidth = TEST_SCREEN_WIDTH;
        c.change();
        Picture actual = drawn(drawOverlay);
        Picture expected = expectedOverlay(c.settings, c.bar, c.crosshair);
        // Guards the comparison below, which two blank pictures would pass as well.
        EXPECT_GT(count(expected, RED), 500) << c.name;
        EXPECT_TRUE(actual.pixels == expected.pixels) << c.name << ": " << firstDifference(actual, expected);
    }
}

TEST_F(Overlay, NumbersDrawEveryDigit)
{
    // The smallest value is written as a subtraction because 2147483648 does not fit in an int. It
    // has no positive counterpart in 32 bits, so code that merely negates it would fail here.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {1000000, "1000000"}, {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const auto &c : cases) {
        float after[4], expectedAfter[4];
        Picture actual = drawn([&] {
            glColor3f(1.0f, 0.0f, 0.0f);
            glRasterPos2f(-1.0f, 0.0f);
            drawNumber(OVERLAY_FONT, c.first);
            // Read straight after the text, while the position still tells how far the glyphs
            // moved it.
            glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        });
        Picture expected = drawn([&] {
            glColor3f(1.0f, 0.0f, 0.0f);
            glRasterPos2f(-1.0f, 0.0f);
            drawGlyphs(c.second);
            glGetFloatv(GL_CURRENT_RASTER_POSITION, expectedAfter);
        });
        EXPECT_GT(count(expected, RED), 0);
        EXPECT_TRUE(actual.pixels == expected.pixels) << c.second << ": " << firstDifference(actual, expected);
        // The font is 9 pixels wide for every character, so "-42" ends 27 pixels on. This catches
        // an extra blank glyph, which leaves no pixels to compare.
        EXPECT_EQ(after[0], expectedAfter[0]) << c.second << ": one glyph per character";
    }
}

TEST_F(Overlay, NullAndEmptyTextDrawNothingAndLeaveTheRasterPosition)
{
    // The cast gives both elements the type const char *, without which the list's type could not
    // be deduced.
    for (const char *text : {(const char *)nullptr, ""}) {
        float before[4], after[4];
        Picture picture = drawn([&] {
            glRasterPos2f(-0.5f, 0.25f);
            glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
            drawText(OVERLAY_FONT, text);
            glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        });
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(after[i], before[i]);
        EXPECT_EQ(count(picture, BLACK), TEST_SCREEN_WIDTH * TEST_SCREEN_HEIGHT);
    }
}

TEST_F(Overlay, LeavesTheAttributeStateAsItFoundIt)
{
    // White and this position differ from the red and the left-edge positions the overlay draws
    // with, so anything it fails to put back shows up.
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2f(0.5f, -0.5f);
    float colour[4], position[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    drawOverlay();
    float colourAfter[4], positionAfter[4];
    glGetFloatv(GL_CURRENT_COLOR, colourAfter);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, positionAfter);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(colourAfter[i], colour[i]);
        EXPECT_EQ(positionAfter[i], position[i]);
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // GL keeps an error until it is asked for, so one raised earlier, during setup for instance,
    // fails here too.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Overlay, FramesKeepRedInTheTextBandAndTheBarsWhite)
{
    // The overlay's lowest baseline is the bars' top edge; below it only the
    // descenders of that line's glyphs may be red.
    const int barTopRow = TEST_SCREEN_HEIGHT / 8;
    // Baseline 0.75 lies (1 - 0.75) / 2 = 1/8 of the height from the top; the four extra rows
    // allow for descenders.
    const int lowestTextRow = barTopRow + 4;
    demo.twoBarsOn = true;
    demo.crosshairOn = true;
    // At 3 pixels a frame, sixty frames carry the bars about 180 pixels, in from their start
    // beyond the left edge.
    for (int frame = 0; frame < 60; frame++)
        renderFrame();
    Picture picture = screenAfterDrawing();
    int bars = 0;
    for (int y = lowestTextRow + 1; y < TEST_SCREEN_HEIGHT; y++) {
        for (int x = 0; x < TEST_SCREEN_WIDTH; x++) {
            uint32_t pixel = picture.at(x, y);
            // An ASSERT stops at the first wrong pixel instead of reporting thousands.
            ASSERT_TRUE(pixel == WHITE || pixel == BLACK) << x << "," << y << " is " << std::hex << pixel;
            bars += pixel == WHITE;
        }
    }
    // Two bars of 5 pixels make 10 white pixels in each row scanned; the crosshair has to bring
    // the total above that.
    EXPECT_GT(bars, 10 * (TEST_SCREEN_HEIGHT - lowestTextRow - 1));
    EXPECT_GT(count(picture, RED), 500);
}

}  // namespace
