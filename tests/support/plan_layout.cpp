// The tests' layouts as plain data for the display layer's decisions.
#include "plan_layout.h"

#include "harness/modes.h"

#include <stdio.h>
#include <string.h>

#include <sstream>

// Turns a test's list of monitors into a ScreenLayout and reports on such layouts, with no X
// server involved. planLayoutOf fills one lit CRTC per monitor from the mode, rotation and panning
// helpers, grows the screen to hold them, then appends unlit CRTCs. A mode id of 0 means unlit,
// and both newOverlaps and describe rely on it. crtcOf repeats planLayoutOf's numbering by index,
// so the two must change together.
ModeLine modeLineFor(const std::string &mode, unsigned long id)
{
    ModeLine line = {};
    line.id = id;
    snprintf(line.name, sizeof line.name, "%s", mode.c_str());
    ModeTiming timing = modeTimingFor(mode);
    line.width = timing.width;
    line.hSyncStart = timing.hSyncStart;
    line.hSyncEnd = timing.hSyncEnd;
    line.hTotal = timing.hTotal;
    line.height = timing.height;
    line.vSyncStart = timing.vSyncStart;
    line.vSyncEnd = timing.vSyncEnd;
    line.vTotal = timing.vTotal;
    line.dotClock = timing.dotClock;
    return line;
}

// A name that is none of the three, an empty one included, counts as no rotation.
static unsigned rotationOf(const std::string &name)
{
    return name == "left" ? ROTATE_90 : name == "inverted" ? ROTATE_180 : name == "right" ? ROTATE_270 : ROTATE_0;
}

static CrtcPanning panningOf(const MonitorSetup &monitor)
{
    CrtcPanning panning = {};
    if (!monitor.panning.empty())
        sscanf(monitor.panning.c_str(), "%dx%d", &panning.width, &panning.height);
    panning.left = monitor.x;
    panning.top = monitor.y;
    // Without a panning size the position set above is dropped too, so describe does not call the
    // monitor panning.
    return monitor.panning.empty() ? CrtcPanning() : panning;
}

ScreenLayout planLayoutOf(const Layout &layout)
{
    ScreenLayout plan = {};
    plan.valid = true;
    plan.root = 0x1e0;
    for (size_t i = 0; i < layout.monitors.size(); i++) {
        const MonitorSetup &monitor = layout.monitors[i];
        CrtcLayout &crtc = plan.crtcs[plan.crtcCount++];
        // Ids start at 1, which leaves 0 free for crtcOf to mean that no monitor has the output.
        crtc.crtc = i + 1;
        crtc.mode = modeLineFor(monitor.mode, 0x200 + i);
        crtc.x = monitor.x;
        crtc.y = monitor.y;
        crtc.width = shownWidth(monitor);
        crtc.height = shownHeight(monitor);
        crtc.rotation = rotationOf(monitor.rotation);
        crtc.outputCount = 1;
        crtc.outputs[0] = 101 + i;
        crtc.transform = identityTransform();
        if (monitor.scale != 1.0) {
            // Entries 0 and 4 are the x and y factors on the diagonal, in fixed point: a scale of
            // 1.5 is stored as 1.5 * FIXED_ONE. A scale of 1.0 keeps the exact identity.
            crtc.transform.matrix[0] = crtc.transform.matrix[4] = (int32_t)(monitor.scale * FIXED_ONE);
            snprintf(crtc.transform.filter, sizeof crtc.transform.filter, "bilinear");
        }
        crtc.panning = panningOf(monitor);
        // The screen reaches to the farthest right edge: 1920 wide at x 0 beside 1280 wide at x
        // 1920 gives 3200.
        if (crtc.x + crtc.width > plan.width)
            plan.width = crtc.x + crtc.width;
        if (crtc.y + crtc.height > plan.height)
            plan.height = crtc.y + crtc.height;
        if (monitor.primary)
            plan.primary = crtc.outputs[0];
    }
    // Four CRTCs that drive nothing, as a driver has to spare.
    for (int spare = 0; spare < 4; spare++) {
        CrtcLayout &crtc = plan.crtcs[plan.crtcCount++];
        // crtcCount has already been raised, so after two monitors the spares get ids 3 to 6.
        crtc.crtc = plan.crtcCount;
        crtc.rotation = ROTATE_0;
        crtc.transform = identityTransform();
    }
    // Adding 0.5 before the cast rounds to the nearest millimetre: 1080 pixels are 285.75 mm,
    // stored as 286.
    plan.mmWidth = (int)(plan.width * 25.4 / 96 + 0.5);
    plan.mmHeight = (int)(plan.height * 25.4 / 96 + 0.5);
    return plan;
}

unsigned long crtcOf(const Layout &layout, const std::string &output)
{
    for (size_t i = 0; i < layout.monitors.size(); i++) {
        if (layout.monitors[i].output == output)
            return i + 1;
    }
    return 0;
}

static bool overlap(const CrtcLayout &a, const CrtcLayout &b)
{
    // Edges that only touch do not overlap: with one monitor ending at 1920 and the next starting
    // there, 1920 < 1920 is false.
    return a.mode.id != 0 && b.mode.id != 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string newOverlaps(const ScreenLayout &before, const ScreenLayout &after)
{
    std::string found;
    for (int i = 0; i < after.crtcCount; i++) {
        for (int k = i + 1; k < after.crtcCount; k++) {
            const CrtcLayout &a = after.crtcs[i], &b = after.crtcs[k];
            // Matched by id, not by index; a CRTC that `before` lacks counts as not having
            // overlapped.
            const CrtcLayout *wasA = findCrtc(before, a.crtc), *wasB = findCrtc(before, b.crtc);
            if (overlap(a, b) && !(wasA && wasB && overlap(*wasA, *wasB)))
                found += "CRTC " + std::to_string(a.crtc) + " overlaps CRTC " + std::to_string(b.crtc) + "; ";
        }
    }
    return found;
}

std::string describe(const ScreenLayout &layout)
{
    std::ostringstream text;
    text << "screen " << layout.width << "x" << layout.height << " (" << layout.mmWidth << "x" << layout.mmHeight
         << " mm), primary " << layout.primary;
    for (int i = 0; i < layout.crtcCount; i++) {
        const CrtcLayout &crtc = layout.crtcs[i];
        if (crtc.mode.id == 0)
            continue;
        text << "; CRTC " << crtc.crtc << ": " << crtc.mode.name << " " << crtc.width << "x" << crtc.height << "+"
             << crtc.x << "+" << crtc.y << " rotation " << crtc.rotation
             << (isIdentity(crtc.transform) ? "" : " transformed")
             << (crtc.panning.width > 0 ? " panning" : "");
    }
    return text.str();
}
