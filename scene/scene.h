// Scene set-up and the per-frame work: move the bar, draw the bars, the
// crosshair and the overlay, swap.
#pragma once

void setupScene();
void handleReshape(int width, int height);
void renderFrame();
void advanceBar();
void drawBar(float halfWidth, float centreX);
void drawCrosshair();
