// The table of the modes the tests and the display benchmark use.
#include "harness/modes.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>

// Keeps the mode timings as Modeline text and turns them into numbers on request, so both forms
// come from one table. modeTimingFor parses what modelineFor returns and relies on the field order
// of the entries.
std::string modelineFor(const std::string &mode)
{
    // Each entry is the pixel clock in MHz, then display size, sync start, sync end and total,
    // first across and then down. The clock over both totals gives the refresh: 46080000 / (800 *
    // 400) = 144 Hz.
    static const std::map<std::string, std::string> MODELINES = {
        {"640x360", "46.08 640 672 736 800 360 363 368 400 +hsync +vsync"},               // 144.00 Hz
        {"640x480", "25.18 640 656 752 800 480 490 492 525 -hsync -vsync"},               // 59.94 Hz
        {"800x600", "40.00 800 840 968 1056 600 601 605 628 +hsync +vsync"},              // 60.32 Hz
        {"800x600_75", "49.50 800 816 896 1056 600 601 604 625 +hsync +vsync"},           // 75.00 Hz
        {"1024x768", "65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync"},          // 60.00 Hz
        {"1024x768_75", "78.75 1024 1040 1136 1312 768 769 772 800 +hsync +vsync"},       // 75.03 Hz
        {"1280x720", "74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync"},          // 60.00 Hz
        {"1280x1024", "108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync"},    // 60.02 Hz
        {"1280x1024_75", "135.00 1280 1296 1440 1688 1024 1025 1028 1066 +hsync +vsync"}, // 75.02 Hz
        {"1920x1080_50", "148.50 1920 2448 2492 2640 1080 1084 1089 1125 +hsync +vsync"}, // 50.00 Hz
        {"2048x1536", "267.25 2048 2208 2424 2800 1536 1539 1543 1592 -hsync +vsync"},    // 59.95 Hz
        {"4096x4096", "519.12 4096 4104 4136 4200 4096 4100 4104 4120 +hsync +vsync"},    // 30.00 Hz
    };
    auto found = MODELINES.find(mode);
    if (found == MODELINES.end()) {
        fprintf(stderr, "no modeline for %s\n", mode.c_str());
        abort();
    }
    return found->second;
}

// An unknown name aborts in modelineFor, so no caller gets a timing of zeros.
ModeTiming modeTimingFor(const std::string &mode)
{
    ModeTiming timing;
    std::istringstream fields(modelineFor(mode));
    double clockMHz = 0;
    fields >> clockMHz >> timing.width >> timing.hSyncStart >> timing.hSyncEnd >> timing.hTotal >> timing.height >>
        timing.vSyncStart >> timing.vSyncEnd >> timing.vTotal;
    // Adding a half rounds to the nearest hertz; a product just below 25180000 would otherwise be
    // cut to 25179999.
    timing.dotClock = (unsigned long)(clockMHz * 1e6 + 0.5);
    std::string flag;
    while (fields >> flag) {
        // "-hsync" and "-vsync" need no branch, as both flags start out false.
        if (flag == "+hsync")
            timing.hSyncPositive = true;
        else if (flag == "+vsync")
            timing.vSyncPositive = true;
    }
    return timing;
}
