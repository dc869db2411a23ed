// The video modes the tests and the display benchmark use, by name
// ("1024x768", "800x600_75", "640x360" at 144 Hz, ...): one table of VESA-style
// timings that Xorg's configuration, RandR and the display layer's plain
// layouts are all given.
#pragma once

#include <string>

// The mode's timings as a Modeline in xorg.conf and xrandr --newmode take
// them; aborts for a name the table lacks.
std::string modelineFor(const std::string &mode);

// The same timings as numbers.
struct ModeTiming {
    unsigned long dotClock = 0;  // Hz
    int width = 0;
    int hSyncStart = 0;
    int hSyncEnd = 0;
    int hTotal = 0;
    int height = 0;
    int vSyncStart = 0;
    int vSyncEnd = 0;
    int vTotal = 0;
    bool hSyncPositive = false;
    bool vSyncPositive = false;
};
ModeTiming modeTimingFor(const std::string &mode);
