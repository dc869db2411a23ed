// The four red status lines above the bars: heading, settings, keys.
#pragma once

#include <GL/glut.h>
#include <stdint.h>

#define OVERLAY_FONT GLUT_BITMAP_9_BY_15

void drawOverlay();
void drawText(void *font, const char *text);
void drawNumber(void *font, int32_t value);
