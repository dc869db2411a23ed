// The demo's single state record: every setting the viewer can change and the
// animation state the frame callback advances. One instance lives for the whole
// process and every callback works on it in place.
#pragma once

#include <GL/glut.h>
#include <stdint.h>

// Sets the buffer-swap interval; shaped like the WGL swap-control entry point.
typedef int(APIENTRY *SwapIntervalProc)(int interval);

struct DemoState {
    int32_t barHalfWidth;  // width units (half a pixel); the bar is this many pixels wide
    float displacement;    // pixel steps per frame
    uint32_t frameFactor;  // the bar moves every frameFactor-th frame, that many steps at once
    float barDistance;     // extra gap to the second bar, in width units
    uint32_t screenWidth;  // horizontal resolution from README.txt
    float barPosition;     // centre of the first bar, NDC
    int32_t frameCounter;  // frames since the last motion step
    bool crosshairOn;
    bool twoBarsOn;
    int32_t swapInterval;  // the vertical-sync flag last applied
    SwapIntervalProc swapIntervalProc;
};

extern DemoState demo;

// The values every run starts from.
extern const DemoState INITIAL_DEMO_STATE;
