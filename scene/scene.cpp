// The moving bar. Everything is drawn in normalised device coordinates with
// identity matrices, so x runs from -1 at the left screen edge to +1 at the
// right; screenWidth turns pixel counts into NDC.
#include "scene.h"

#include "demo_state.h"
#include "overlay.h"
#include "vsync.h"

static const float BAR_BOTTOM = -1.0f;
static const float BAR_TOP = 0.75f;  // the band above belongs to the overlay
static const float CROSSHAIR_INNER = 0.05f;
static const float CROSSHAIR_OUTER = 0.1f;

// Right edge on the left screen edge: the bar starts just out of sight.
static double startPosition()
{
    return -1.0 - (double)demo.barHalfWidth / (float)demo.screenWidth;
}

static void resetMatrices()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setupScene()
{
    // Every primitive lies at z = 0 with the default GL_LESS, so within a
    // frame whatever is drawn first on a pixel keeps it.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glShadeModel(GL_SMOOTH);
    resetMatrices();
    demo.barPosition = (float)startPosition();

    // Leaves vertical sync on: the driver sees 1, 0, 1.
    toggleSwapInterval();
    toggleSwapInterval();
    toggleSwapInterval();
}

// The drawing fills the window at the size it really gets: a window manager
// or compositor may fit it to a monitor after it was made.
void handleReshape(int width, int height)
{
    glViewport(0, 0, width, height);
    resetMatrices();
}

void advanceBar()
{
    demo.frameCounter++;
    if (demo.frameCounter != (int32_t)demo.frameFactor)
        return;
    demo.frameCounter = 0;

    float width = (float)demo.screenWidth;
    demo.barPosition = (float)(demo.barPosition + (double)demo.frameFactor * 2.0 * demo.displacement / width);

    // Once the left edge has passed the right screen edge, re-enter one
    // single-frame step before the start, whatever the frame factor.
    if (1.0 + (double)demo.barHalfWidth / width < demo.barPosition)
        demo.barPosition = (float)(startPosition() - 2.0 * demo.displacement / width);
}

void drawBar(float halfWidth, float centreX)
{
    float width = (float)demo.screenWidth;
    float left = (float)(centreX - (double)halfWidth / width);
    float right = (float)(centreX + (double)halfWidth / width);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(left, BAR_BOTTOM);
    glVertex2f(left, BAR_TOP);
    glVertex2f(right, BAR_TOP);
    glVertex2f(right, BAR_BOTTOM);
    glEnd();
}

// Four arms around an empty centre, in the current colour.
void drawCrosshair()
{
    glBegin(GL_LINES);
    glVertex2f(CROSSHAIR_OUTER, 0.0f);
    glVertex2f(CROSSHAIR_INNER, 0.0f);
    glVertex2f(-CROSSHAIR_OUTER, 0.0f);
    glVertex2f(-CROSSHAIR_INNER, 0.0f);
    glVertex2f(0.0f, -CROSSHAIR_OUTER);
    glVertex2f(0.0f, -CROSSHAIR_INNER);
    glVertex2f(0.0f, CROSSHAIR_OUTER);
    glVertex2f(0.0f, CROSSHAIR_INNER);
    glEnd();
}

void renderFrame()
{
    advanceBar();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    float width = (float)demo.screenWidth;
    float halfWidth = (float)demo.barHalfWidth;
    drawBar(halfWidth, demo.barPosition);
    if (demo.twoBarsOn) {
        // The second bar hangs off the first, so it wraps with it.
        double secondCentre = 2.0 * halfWidth / width + demo.barPosition + demo.barDistance / width;
        drawBar(halfWidth, (float)secondCentre);
    }
    if (demo.crosshairOn)
        drawCrosshair();
    drawOverlay();
    glutSwapBuffers();
}
