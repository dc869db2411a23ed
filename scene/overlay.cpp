// Status text in GLUT's 9x15 bitmap font. Each line starts at the left screen
// edge, and each glyph moves the raster position on by its own width.
#include "overlay.h"

#include "demo_state.h"

// Every attribute group of OpenGL 1.1.
static const GLbitfield ALL_ATTRIBUTE_GROUPS = 0x000FFFFF;

int32_t shownNumber(double value)
{
    // Converting a value out of range to an integer is undefined; on x86 it
    // gave INT32_MIN.
    if (value >= (double)INT32_MAX)
        return INT32_MAX;
    if (value <= (double)INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

void drawText(void *font, const char *text)
{
    if (!text)
        return;
    for (const char *c = text; *c; c++)
        glutBitmapCharacter(font, (signed char)*c);
}

void drawNumber(void *font, int32_t value)
{
    // Unsigned, so that the magnitude of INT32_MIN fits.
    uint32_t magnitude = (uint32_t)value;
    if (value < 0) {
        glutBitmapCharacter(font, '-');
        magnitude = 0u - magnitude;
    }
    if (magnitude == 0) {
        glutBitmapCharacter(font, '0');
        return;
    }
    char digits[11];
    char *first = digits + sizeof digits - 1;
    *first = '\0';
    for (; magnitude > 0; magnitude /= 10)
        *--first = (char)('0' + magnitude % 10);
    drawText(font, first);
}

void drawOverlay()
{
    glPushAttrib(ALL_ATTRIBUTE_GROUPS);
    // The raster position takes the text colour when it is set.
    glColor3f(1.0f, 0.0f, 0.0f);

    glRasterPos2f(-1.0f, 0.95f);
    drawText(OVERLAY_FONT, "Ghostrail");

    // The displacement shown is one jump, not one frame's share of it.
    glRasterPos2f(-1.0f, 0.85f);
    drawText(OVERLAY_FONT, "Pixel Displacement (+/-): ");
    drawNumber(OVERLAY_FONT, shownNumber((double)demo.displacement * demo.frameFactor));
    drawText(OVERLAY_FONT, "  Framerate reduction by factor (f/g): ");
    drawNumber(OVERLAY_FONT, shownNumber(demo.frameFactor));

    glRasterPos2f(-1.0f, 0.8f);
    drawText(OVERLAY_FONT, "Pixel size of bar (s/d): ");
    drawNumber(OVERLAY_FONT, shownNumber(2.0 * demo.barHalfWidth));
    if (demo.twoBarsOn) {
        drawText(OVERLAY_FONT, "  Two bar distance (z/u): ");
        drawNumber(OVERLAY_FONT, shownNumber(demo.barDistance));
    } else {
        drawText(OVERLAY_FONT, "  Toggle Two Bars (t) ");
    }

    glRasterPos2f(-1.0f, 0.75f);
    drawText(OVERLAY_FONT, "Crosshair (c):");
    drawText(OVERLAY_FONT, demo.crosshairOn ? "on" : "off");

    // Brings back the white the bars are drawn in.
    glPopAttrib();
}
