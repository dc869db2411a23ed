// The four red status lines above the bars: heading, settings, keys.
#pragma once

#include <GL/glut.h>
#include <stdint.h>

#define OVERLAY_FONT GLUT_BITMAP_9_BY_15

void drawOverlay();
void drawText(void *font, const char *text);
void drawNumber(void *font, int32_t value);
// A setting as the overlay shows it: truncated toward zero, and held to the
// 32-bit range that drawNumber takes, as none of the settings has a limit.
int32_t shownNumber(double value);
