// The monitor layout through RandR 1.2: recorded whole before the demo changes
// anything, one CRTC switched for the run, and every part of it put back. The
// screen grows for a mode that needs more room, keeping its dots per inch, as
// the xrandr tool does; changes happen under a server grab, so that no client
// sees a half-done layout.
#include "layout_x11.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static bool trappedError;

static int noteTrappedError(Display *, XErrorEvent *)
{
    trappedError = true;
    return 0;
}

// Errors of the requests between the two calls are noted, not fatal.
static XErrorHandler trapErrors()
{
    trappedError = false;
    return XSetErrorHandler(noteTrappedError);
}

static void untrapErrors(Display *display, XErrorHandler previous)
{
    XSync(display, False);
    XSetErrorHandler(previous);
}

static bool hasRandR(Display *display, int minor)
{
    int eventBase, errorBase, major = 0, version = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &version) &&
           (major > 1 || (major == 1 && version >= minor));
}

static RROutput primaryOutput(Display *display)
{
    // The primary output came with RandR 1.3.
    return hasRandR(display, 3) ? XRRGetOutputPrimary(display, DefaultRootWindow(display)) : None;
}

static const XRRModeInfo *findModeInfo(const XRRScreenResources *resources, RRMode mode)
{
    for (int i = 0; i < resources->nmode; i++) {
        if (resources->modes[i].id == mode)
            return &resources->modes[i];
    }
    return nullptr;
}

static double refreshOf(const XRRModeInfo &mode)
{
    if (mode.hTotal == 0 || mode.vTotal == 0)
        return 0.0;
    double rate = (double)mode.dotClock / ((double)mode.hTotal * mode.vTotal);
    if (mode.modeFlags & RR_Interlace)
        rate *= 2.0;
    if (mode.modeFlags & RR_DoubleScan)
        rate /= 2.0;
    return rate;
}

static bool sideways(Rotation rotation)
{
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

static int scaledMillimetres(int pixels, int pixelsBefore, int mmBefore)
{
    return pixelsBefore > 0 ? (int)lround((double)pixels * mmBefore / pixelsBefore) : mmBefore;
}

bool readScreenLayout(Display *display, ScreenLayout *layout)
{
    memset(layout, 0, sizeof *layout);
    if (!hasRandR(display, 2))
        return false;
    Window root = DefaultRootWindow(display);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return false;
    int screen = DefaultScreen(display);
    layout->width = DisplayWidth(display, screen);
    layout->height = DisplayHeight(display, screen);
    layout->mmWidth = DisplayWidthMM(display, screen);
    layout->mmHeight = DisplayHeightMM(display, screen);
    layout->primary = primaryOutput(display);
    bool complete = resources->ncrtc <= MAX_CRTCS;
    for (int i = 0; complete && i < resources->ncrtc; i++) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info || info->noutput > MAX_CRTC_OUTPUTS) {
            complete = false;
        } else {
            CrtcLayout &crtc = layout->crtcs[layout->crtcCount++];
            crtc.crtc = resources->crtcs[i];
            crtc.mode = info->mode;
            crtc.x = info->x;
            crtc.y = info->y;
            crtc.rotation = info->rotation;
            crtc.outputCount = info->noutput;
            for (int k = 0; k < info->noutput; k++)
                crtc.outputs[k] = info->outputs[k];
        }
        if (info)
            XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    layout->valid = complete;
    return complete;
}

static bool sameCrtc(const CrtcLayout &a, const CrtcLayout &b)
{
    if (a.crtc != b.crtc || a.mode != b.mode || a.x != b.x || a.y != b.y || a.rotation != b.rotation ||
        a.outputCount != b.outputCount)
        return false;
    for (int k = 0; k < a.outputCount; k++) {
        if (a.outputs[k] != b.outputs[k])
            return false;
    }
    return true;
}

bool sameScreenLayout(const ScreenLayout &a, const ScreenLayout &b)
{
    if (a.valid != b.valid || a.width != b.width || a.height != b.height || a.mmWidth != b.mmWidth ||
        a.mmHeight != b.mmHeight || a.primary != b.primary || a.crtcCount != b.crtcCount)
        return false;
    for (int i = 0; i < a.crtcCount; i++) {
        if (!sameCrtc(a.crtcs[i], b.crtcs[i]))
            return false;
    }
    return true;
}

// Fills in the monitor where the output is connected and its CRTC shows a picture.
static bool readMonitor(Display *display, XRRScreenResources *resources, RROutput output, Monitor *monitor)
{
    XRROutputInfo *info = XRRGetOutputInfo(display, resources, output);
    if (!info)
        return false;
    bool lit = false;
    if (info->connection == RR_Connected && info->crtc != None) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        const XRRModeInfo *mode = crtc ? findModeInfo(resources, crtc->mode) : nullptr;
        if (mode) {
            lit = true;
            monitor->output = output;
            monitor->crtc = info->crtc;
            monitor->mode = crtc->mode;
            snprintf(monitor->name, sizeof monitor->name, "%s", info->name);
            monitor->x = crtc->x;
            monitor->y = crtc->y;
            monitor->width = (int)crtc->width;
            monitor->height = (int)crtc->height;
            monitor->refresh = refreshOf(*mode);
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(info);
    return lit;
}

// Looks at the primary output first, then at the others in the server's order.
static bool findMonitor(Display *display, Monitor *monitor, bool (*fits)(const Monitor &, int, int), int width,
                        int height)
{
    if (!hasRandR(display, 2))
        return false;
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    RROutput primary = primaryOutput(display);
    Monitor candidate;
    bool found = primary != None && readMonitor(display, resources, primary, &candidate) &&
                 fits(candidate, width, height);
    for (int i = 0; !found && i < resources->noutput; i++)
        found = resources->outputs[i] != primary &&
                readMonitor(display, resources, resources->outputs[i], &candidate) && fits(candidate, width, height);
    XRRFreeScreenResources(resources);
    if (found)
        *monitor = candidate;
    return found;
}

static bool anyMonitor(const Monitor &, int, int)
{
    return true;
}

static bool showsSize(const Monitor &monitor, int width, int height)
{
    return monitor.width == width && monitor.height == height;
}

bool findPrimaryMonitor(Display *display, Monitor *monitor)
{
    return findMonitor(display, monitor, anyMonitor, 0, 0);
}

bool findMonitorShowing(Display *display, int width, int height, Monitor *monitor)
{
    return findMonitor(display, monitor, showsSize, width, height);
}

// Rates within a hertz of the one asked for count as it: README.txt holds whole
// numbers, and 59.94 Hz is what a monitor sold as 59 or 60 Hz may run at.
static const double RATE_TOLERANCE = 1.0;

bool runsAtRate(double refresh, int rate)
{
    return fabs(refresh - rate) < RATE_TOLERANCE;
}
// The rate the output runs at now, told from the others of the same size.
static const double SAME_RATE = 0.5;

bool findOutputMode(Display *display, const Monitor &monitor, int width, int height, int rate,
                    OutputMode *found, bool *rateFound)
{
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    XRROutputInfo *output = XRRGetOutputInfo(display, resources, monitor.output);
    XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, monitor.crtc);
    // A monitor turned on its side shows the mode's height across.
    bool turned = crtc && sideways(crtc->rotation);
    unsigned int modeWidth = (unsigned int)(turned ? height : width);
    unsigned int modeHeight = (unsigned int)(turned ? width : height);
    const XRRModeInfo *first = nullptr, *current = nullptr, *asked = nullptr;
    for (int i = 0; output && i < output->nmode; i++) {
        const XRRModeInfo *mode = findModeInfo(resources, output->modes[i]);
        if (!mode || mode->width != modeWidth || mode->height != modeHeight)
            continue;
        double modeRate = refreshOf(*mode);
        if (!first)
            first = mode;
        if (!current && fabs(modeRate - monitor.refresh) < SAME_RATE)
            current = mode;
        if (rate > 0 && runsAtRate(modeRate, rate) &&
            (!asked || fabs(modeRate - rate) < fabs(refreshOf(*asked) - rate)))
            asked = mode;
    }
    const XRRModeInfo *chosen = asked ? asked : current ? current : first;
    if (chosen) {
        found->mode = chosen->id;
        found->refresh = refreshOf(*chosen);
    }
    *rateFound = asked != nullptr;
    if (crtc)
        XRRFreeCrtcInfo(crtc);
    if (output)
        XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return chosen != nullptr;
}

SwitchResult switchMonitorMode(Display *display, const ScreenLayout &before, const Monitor &monitor,
                               const OutputMode &mode)
{
    Window root = DefaultRootWindow(display);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return SWITCH_REFUSED;
    XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, monitor.crtc);
    const XRRModeInfo *info = findModeInfo(resources, mode.mode);
    if (!crtc || !info) {
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        XRRFreeScreenResources(resources);
        return SWITCH_REFUSED;
    }
    bool turned = sideways(crtc->rotation);
    int shownWidth = (int)(turned ? info->height : info->width);
    int shownHeight = (int)(turned ? info->width : info->height);
    int width = crtc->x + shownWidth > before.width ? crtc->x + shownWidth : before.width;
    int height = crtc->y + shownHeight > before.height ? crtc->y + shownHeight : before.height;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight);
    if (width > maxWidth || height > maxHeight) {
        XRRFreeCrtcInfo(crtc);
        XRRFreeScreenResources(resources);
        return SCREEN_TOO_SMALL;
    }
    bool grow = width != before.width || height != before.height;

    XErrorHandler previous = trapErrors();
    XGrabServer(display);
    if (grow) {
        XRRSetScreenSize(display, root, width, height, scaledMillimetres(width, before.width, before.mmWidth),
                         scaledMillimetres(height, before.height, before.mmHeight));
        XSync(display, False);
    }
    Status status = XRRSetCrtcConfig(display, resources, monitor.crtc, CurrentTime, crtc->x, crtc->y, mode.mode,
                                     crtc->rotation, crtc->outputs, crtc->noutput);
    XSync(display, False);
    bool switched = status == RRSetConfigSuccess && !trappedError;
    if (!switched && grow)
        XRRSetScreenSize(display, root, before.width, before.height, before.mmWidth, before.mmHeight);
    XUngrabServer(display);
    untrapErrors(display, previous);
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    return switched ? SWITCHED : SWITCH_REFUSED;
}

static const CrtcLayout *findCrtc(const ScreenLayout &layout, RRCrtc crtc)
{
    for (int i = 0; i < layout.crtcCount; i++) {
        if (layout.crtcs[i].crtc == crtc)
            return &layout.crtcs[i];
    }
    return nullptr;
}

void restoreScreenLayout(Display *display, const ScreenLayout &layout)
{
    ScreenLayout now;
    if (!layout.valid || !readScreenLayout(display, &now) || sameScreenLayout(now, layout))
        return;
    Window root = DefaultRootWindow(display);
    XErrorHandler previous = trapErrors();
    XGrabServer(display);
    // Room for every CRTC both as it is and as it was while they change.
    int width = now.width > layout.width ? now.width : layout.width;
    int height = now.height > layout.height ? now.height : layout.height;
    if (width != now.width || height != now.height)
        XRRSetScreenSize(display, root, width, height, scaledMillimetres(width, layout.width, layout.mmWidth),
                         scaledMillimetres(height, layout.height, layout.mmHeight));
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; resources && i < layout.crtcCount; i++) {
        const CrtcLayout &was = layout.crtcs[i];
        const CrtcLayout *is = findCrtc(now, was.crtc);
        if (is && sameCrtc(*is, was))
            continue;
        XRRSetCrtcConfig(display, resources, was.crtc, CurrentTime, was.x, was.y, was.mode, was.rotation,
                         (RROutput *)was.outputs, was.outputCount);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    if (width != layout.width || height != layout.height || now.mmWidth != layout.mmWidth ||
        now.mmHeight != layout.mmHeight)
        XRRSetScreenSize(display, root, layout.width, layout.height, layout.mmWidth, layout.mmHeight);
    if (now.primary != layout.primary)
        XRRSetOutputPrimary(display, root, layout.primary);
    XUngrabServer(display);
    untrapErrors(display, previous);
}

int monitorIndex(Display *display, const Monitor &monitor)
{
    if (!hasRandR(display, 5))
        return -1;
    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    int index = -1;
    for (int i = 0; i < count && index < 0; i++) {
        if (monitors[i].x == monitor.x && monitors[i].y == monitor.y && monitors[i].width == monitor.width &&
            monitors[i].height == monitor.height)
            index = i;
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return index;
}

bool onXWayland(Display *display)
{
    int opcode, event, error;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error))
        return true;
    Monitor monitor;
    return findPrimaryMonitor(display, &monitor) && strncmp(monitor.name, "XWAYLAND", 8) == 0;
}
