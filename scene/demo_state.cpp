// Storage and starting values of the demo's state record.
#include "demo_state.h"

const DemoState INITIAL_DEMO_STATE = {
    5,       // barHalfWidth
    3.0f,    // displacement
    1,       // frameFactor
    10.0f,   // barDistance
    0,       // screenWidth
    0.0f,    // barPosition
    0,       // frameCounter
    false,   // crosshairOn
    false,   // twoBarsOn
    0,       // swapInterval
    nullptr  // swapIntervalProc
};

DemoState demo = INITIAL_DEMO_STATE;
