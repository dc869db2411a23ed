// The monitor layout through RandR: read into plain data, and applied from one
// layout to another. The screen grows first where a layout needs more room
// and takes its final size last, as the xrandr tool does; changes happen
// under a server grab, so that no client sees a half-done layout.
#include "layout_x11.h"

#include <stdio.h>
#include <string.h>

// Xlib hands an error to a handler with no argument of the caller's own, so what happened reaches
// applyCrtc through this flag. An error arrives only when replies are read, which is why each
// check of the flag follows an XSync.
static bool trappedError;

static int noteTrappedError(Display *, XErrorEvent *)
{
    trappedError = true;
    return 0;
}

// Errors of the requests until untrapErrors are noted, not fatal.
static XErrorHandler trapErrors()
{
    // An error noted in an earlier trap must not count against the requests of this one.
    trappedError = false;
    return XSetErrorHandler(noteTrappedError);
}

static void untrapErrors(Display *display, XErrorHandler previous)
{
    // The sync comes before the handler goes back: errors of requests still on their way then
    // arrive here. Without it they would reach the previous handler, and Xlib's default one ends
    // the process.
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool hasRandR(Display *display, int minor)
{
    int eventBase, errorBase, major = 0, version = 0;
    // The version is asked for only where the extension exists. Minor versions compare only within
    // major 1: asked for 3, a server with 1.2 fails, while 1.5 and 2.0 pass.
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &version) &&
           (major > 1 || (major == 1 && version >= minor));
}

static RROutput primaryOutput(Display *display)
{
    // The primary output came with RandR 1.3.
    return hasRandR(display, 3) ? XRRGetOutputPrimary(display, DefaultRootWindow(display)) : None;
}

// The result points into resources, so it must not be used after they are freed; modeLineOf copies
// what is kept longer.
static const XRRModeInfo *findModeInfo(const XRRScreenResources *resources, RRMode mode)
{
    for (int i = 0; i < resources->nmode; i++) {
        if (resources->modes[i].id == mode)
            return &resources->modes[i];
    }
    return nullptr;
}

static ModeLine modeLineOf(const XRRModeInfo *info)
{
    ModeLine line = {};
    // The record left all zero has id 0, which stands for a CRTC that is off: applyCrtc turns it
    // back into mode None.
    if (!info)
        return line;
    line.id = info->id;
    // The length bounds the read, so the name need not end in a zero byte; a name longer than the
    // field is cut to fit.
    snprintf(line.name, sizeof line.name, "%.*s", (int)info->nameLength, info->name ? info->name : "");
    line.width = info->width;
    line.height = info->height;
    line.dotClock = info->dotClock;
    line.hSyncStart = info->hSyncStart;
    line.hSyncEnd = info->hSyncEnd;
    line.hTotal = info->hTotal;
    line.hSkew = info->hSkew;
    line.vSyncStart = info->vSyncStart;
    line.vSyncEnd = info->vSyncEnd;
    line.vTotal = info->vTotal;
    line.flags = info->modeFlags;
    return line;
}

// This server's id for a mode of the same timings and name; 0 where it has none.
static RRMode findMode(const XRRScreenResources *resources, const ModeLine &line)
{
    for (int i = 0; i < resources->nmode; i++) {
        ModeLine candidate = modeLineOf(&resources->modes[i]);
        // Ids are the server's own numbers and may differ for the same mode later, so the
        // candidate borrows the wanted id and a difference of ids alone cannot rule it out. The id
        // returned is the server's.
        candidate.id = line.id;
        if (line.id != 0 && sameModeLine(candidate, line))
            return resources->modes[i].id;
    }
    return None;
}

// Empties the whole event queue: events that are not about the screen are dropped too, so the
// caller must not be waiting for any on this connection.
static void takeInScreenChanges(Display *display)
{
    // False keeps the events the sync brings in, so that the loop below can pass them on.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
    }
}

static void readTransform(Display *display, RRCrtc crtc, CrtcTransform *transform)
{
    *transform = identityTransform();
    // This starts from the identity, so a failed read leaves a transform that changes nothing.
    XRRCrtcTransformAttributes *attributes = nullptr;
    if (!XRRGetCrtcTransform(display, crtc, &attributes) || !attributes)
        return;
    // Rows lie one after another in the flat matrix: row 1, column 2 goes to index 5. xTransformOf
    // undoes this with the same index.
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++)
            transform->matrix[row * 3 + column] = attributes->currentTransform.matrix[row][column];
    }
    snprintf(transform->filter, sizeof transform->filter, "%s",
             attributes->currentFilter ? attributes->currentFilter : "");
    // Parameters beyond MAX_FILTER_PARAMS are left out, which keeps the copy below, and the array
    // in applyCrtc, within bounds.
    transform->paramCount = attributes->currentNparams < MAX_FILTER_PARAMS ? attributes->currentNparams
                                                                           : MAX_FILTER_PARAMS;
    for (int i = 0; i < transform->paramCount; i++)
        transform->params[i] = attributes->currentParams[i];
    XFree(attributes);
}

static void readPanning(Display *display, XRRScreenResources *resources, RRCrtc crtc, CrtcPanning *panning)
{
    *panning = CrtcPanning();
    // Where the read fails, the panning stays at its default value.
    XRRPanning *read = XRRGetPanning(display, resources, crtc);
    if (!read)
        return;
    *panning = {(int)read->left,       (int)read->top,         (int)read->width,       (int)read->height,
                (int)read->track_left, (int)read->track_top,   (int)read->track_width, (int)read->track_height,
                read->border_left,     read->border_top,       read->border_right,     read->border_bottom};
    XRRFreePanning(read);
}

bool readScreenLayout(Display *display, ScreenLayout *layout)
{
    // Clearing first leaves valid false on each early return, so a failed read cannot pass for an
    // old layout.
    memset(layout, 0, sizeof *layout);
    if (!hasRandR(display, 2))
        return false;
    // This must come before the sizes below are read, as the Display macros ask nothing of the
    // server and return what Xlib holds.
    takeInScreenChanges(display);
    Window root = DefaultRootWindow(display);
    // The Current call returns what the server already knows, without probing the outputs again,
    // which can be slow.
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return false;
    int screen = DefaultScreen(display);
    layout->root = root;
    layout->width = DisplayWidth(display, screen);
    layout->height = DisplayHeight(display, screen);
    layout->mmWidth = DisplayWidthMM(display, screen);
    layout->mmHeight = DisplayHeightMM(display, screen);
    layout->primary = primaryOutput(display);
    // Transforms and panning came with RandR 1.3.
    bool transforms = hasRandR(display, 3);
    // A layout with more CRTCs than the record holds is not cut short but given up as invalid,
    // since restoring part of a layout would lose the rest.
    bool complete = resources->ncrtc <= MAX_CRTCS;
    for (int i = 0; complete && i < resources->ncrtc; i++) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        // One unreadable CRTC, or one with too many outputs, ends the loop. The CRTCs read before
        // it stay in the record, but valid becomes false.
        if (!info || info->noutput > MAX_CRTC_OUTPUTS) {
            complete = false;
        } else {
            CrtcLayout &crtc = layout->crtcs[layout->crtcCount++];
            crtc.crtc = resources->crtcs[i];
            crtc.mode = modeLineOf(info->mode != None ? findModeInfo(resources, info->mode) : nullptr);
            crtc.x = info->x;
            crtc.y = info->y;
            crtc.width = (int)info->width;
            crtc.height = (int)info->height;
            crtc.rotation = info->rotation;
            crtc.outputCount = info->noutput;
            for (int k = 0; k < info->noutput; k++)
                crtc.outputs[k] = info->outputs[k];
            crtc.transform = identityTransform();
            // A CRTC that is off shows nothing to scale or pan.
            if (transforms && info->mode != None) {
                readTransform(display, crtc.crtc, &crtc.transform);
                readPanning(display, resources, crtc.crtc, &crtc.panning);
            }
        }
        // The info may exist even where the CRTC was turned down for its outputs, so it is freed
        // on both paths.
        if (info)
            XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    layout->valid = complete;
    return complete;
}

static bool sideways(Rotation rotation)
{
    // The rotation is a mask that may hold reflections too, so bits are tested, not equality:
    // RR_Rotate_90 with RR_Reflect_X is 2 + 16 = 18, and still counts as sideways.
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

// The server reports a panning CRTC at the size of its panning area, of
// which the monitor shows only what the mode holds, transformed.
static void noteViewOfPanning(Display *display, XRRScreenResources *resources, RRCrtc crtc, const XRRModeInfo &mode,
                              Rotation rotation, MonitorInfo *monitor)
{
    // Zeros mean that there is no smaller view, and the CRTC's reported size holds.
    monitor->viewWidth = monitor->viewHeight = 0;
    if (!hasRandR(display, 3))
        return;
    CrtcPanning panning;
    readPanning(display, resources, crtc, &panning);
    CrtcTransform transform;
    readTransform(display, crtc, &transform);
    int width = 0, height = 0;
    footprintOf(modeLineOf(&mode), rotation, transform, &width, &height);
    // With a footprint of 1920x1080 and a panning area of 2560x1440, the view becomes 1920x1080. A
    // panning area of 0x0 exceeds nothing and leaves the zeros.
    if (panning.width > width || panning.height > height) {
        monitor->viewWidth = width;
        monitor->viewHeight = height;
    }
}

// Fills in the monitor where the output is connected and its CRTC shows a picture.
static bool readMonitor(Display *display, XRRScreenResources *resources, RROutput output, RandrMonitor *monitor)
{
    XRROutputInfo *info = XRRGetOutputInfo(display, resources, output);
    if (!info)
        return false;
    bool lit = false;
    if (info->connection == RR_Connected && info->crtc != None) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        // A CRTC that is off has mode None, which matches no entry, so it ends up unlit like one
        // that cannot be read.
        const XRRModeInfo *mode = crtc ? findModeInfo(resources, crtc->mode) : nullptr;
        if (mode) {
            lit = true;
            // The monitor is written only from here on, so an output without a picture leaves it
            // as it was.
            monitor->output = output;
            monitor->crtc = info->crtc;
            MonitorInfo &shown = monitor->info;
            snprintf(shown.name, sizeof shown.name, "%s", info->name);
            shown.x = crtc->x;
            shown.y = crtc->y;
            shown.width = (int)crtc->width;
            shown.height = (int)crtc->height;
            shown.refresh = refreshOf(modeLineOf(mode));
            shown.sideways = sideways(crtc->rotation);
            // The rotation and mode come from the CRTC info read above, so this must run before
            // that is freed.
            noteViewOfPanning(display, resources, info->crtc, *mode, crtc->rotation, &shown);
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(info);
    return lit;
}

// Looks at the primary output first, then at the others in the server's order.
static bool findMonitor(Display *display, RandrMonitor *monitor, int width, int height)
{
    if (!hasRandR(display, 2))
        return false;
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return false;
    // Width 0 accepts a monitor of any size, which is how findPrimaryMonitor asks.
    auto fits = [&](const RandrMonitor &candidate) {
        return width == 0 || (candidate.info.width == width && candidate.info.height == height);
    };
    RROutput primary = primaryOutput(display);
    RandrMonitor candidate = {};
    bool found = primary != None && readMonitor(display, resources, primary, &candidate) && fits(candidate);
    // The test of found comes first, so the candidate that fitted is not overwritten by a later
    // output. The primary is skipped, as it was tried above.
    for (int i = 0; !found && i < resources->noutput; i++)
        found = resources->outputs[i] != primary &&
                readMonitor(display, resources, resources->outputs[i], &candidate) && fits(candidate);
    XRRFreeScreenResources(resources);
    // The caller's record changes only on success; a candidate that was read but did not fit never
    // reaches it.
    if (found)
        *monitor = candidate;
    return found;
}

bool findPrimaryMonitor(Display *display, RandrMonitor *monitor)
{
    return findMonitor(display, monitor, 0, 0);
}

bool findMonitorShowing(Display *display, int width, int height, RandrMonitor *monitor)
{
    // Sizes of zero or less are turned away here, as a width of 0 would otherwise match any
    // monitor.
    return width > 0 && height > 0 && findMonitor(display, monitor, width, height);
}

int readOfferedModes(Display *display, const RandrMonitor &monitor, OfferedMode *modes, ModeLine *lines, int max)
{
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return 0;
    XRROutputInfo *output = XRRGetOutputInfo(display, resources, monitor.output);
    int count = 0;
    // Both arrays need room for max entries; modes beyond that are dropped.
    for (int i = 0; output && i < output->nmode && count < max; i++) {
        const XRRModeInfo *info = findModeInfo(resources, output->modes[i]);
        // Only count moves the write position, so a skipped mode leaves no gap and modes and lines
        // stay in step.
        if (!info)
            continue;
        lines[count] = modeLineOf(info);
        bool turned = monitor.info.sideways;
        // On a sideways monitor the sides swap: a 1920x1080 mode is offered as 1080x1920. RandR
        // lists the preferred modes first, so the test uses the place in the output's list, i, not
        // count.
        modes[count] = {(int)(turned ? info->height : info->width), (int)(turned ? info->width : info->height),
                        refreshOf(lines[count]), i < output->npreferred};
        count++;
    }
    if (output)
        XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return count;
}

static void setScreenSize(Display *display, int width, int height, int mmWidth, int mmHeight)
{
    XRRSetScreenSize(display, DefaultRootWindow(display), width, height, mmWidth, mmHeight);
    // The size request has no reply, so the sync makes sure the server has dealt with it, and any
    // error is noted, before the CRTCs change.
    XSync(display, False);
}

static XTransform xTransformOf(const CrtcTransform &transform)
{
    XTransform matrix;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++)
            matrix.matrix[row][column] = transform.matrix[row * 3 + column];
    }
    return matrix;
}

// One CRTC from how it is to how it should be: the transform first, as it
// takes effect with the next configuration, then the configuration, then the
// panning area, which the server fits to the configuration.
static ApplyOutcome applyCrtc(Display *display, XRRScreenResources *resources, const CrtcLayout *is,
                              const CrtcLayout &target)
{
    // Id 0 asks for the CRTC to be off and needs no lookup. Any other id is looked up afresh by
    // its timings, and a mode that is gone stops here before anything is sent.
    RRMode mode = target.mode.id == 0 ? None : findMode(resources, target.mode);
    if (target.mode.id != 0 && mode == None)
        return MODE_MISSING;
    // With no earlier state to compare with, the transform is sent in any case.
    if (!is || !sameTransform(is->transform, target.transform)) {
        XTransform matrix = xTransformOf(target.transform);
        XFixed params[MAX_FILTER_PARAMS];
        for (int i = 0; i < target.transform.paramCount; i++)
            params[i] = target.transform.params[i];
        // From here the flag speaks for this transform, not for a request before it.
        trappedError = false;
        XRRSetCrtcTransform(display, target.crtc, &matrix, target.transform.filter, params,
                            target.transform.paramCount);
        // The transform request has no reply, so only a sync shows whether it failed. Returning
        // then leaves the CRTC's configuration untouched.
        XSync(display, False);
        if (trappedError)
            return TRANSFORM_REFUSED;
    }
    // The cast only drops the const that Xlib's prototype lacks.
    Status status = XRRSetCrtcConfig(display, resources, target.crtc, CurrentTime, target.x, target.y, mode,
                                     (Rotation)target.rotation, (RROutput *)target.outputs, target.outputCount);
    XSync(display, False);
    // A refusal can come as a status in the reply or as an X error, so both are looked at.
    if (status != RRSetConfigSuccess || trappedError)
        return CONFIG_REFUSED;
    if (is && !samePanning(is->panning, target.panning)) {
        // The timestamp stays 0, which is CurrentTime.
        XRRPanning panning = {};
        const CrtcPanning &p = target.panning;
        panning.left = (unsigned)p.left;
        panning.top = (unsigned)p.top;
        panning.width = (unsigned)p.width;
        panning.height = (unsigned)p.height;
        panning.track_left = (unsigned)p.trackLeft;
        panning.track_top = (unsigned)p.trackTop;
        panning.track_width = (unsigned)p.trackWidth;
        panning.track_height = (unsigned)p.trackHeight;
        panning.border_left = p.borderLeft;
        panning.border_top = p.borderTop;
        panning.border_right = p.borderRight;
        panning.border_bottom = p.borderBottom;
        status = XRRSetPanning(display, resources, target.crtc, &panning);
        XSync(display, False);
        if (status != RRSetConfigSuccess || trappedError)
            return PANNING_REFUSED;
    }
    return APPLIED;
}

ApplyResult applyScreenLayout(Display *display, const ScreenLayout &now, const ScreenLayout &target)
{
    // Equal layouts return before any request, so nothing flickers and no grab is taken.
    if (sameScreenLayout(now, target))
        return {APPLIED, 0};
    Window root = DefaultRootWindow(display);
    // Room for every CRTC both as it is and as it will be while they change.
    int width = now.width > target.width ? now.width : target.width;
    // From 3840x1080 to 1920x2160 the screen is 3840x2160 on the way, since RandR refuses a CRTC
    // that reaches outside the screen.
    int height = now.height > target.height ? now.height : target.height;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight);
    // The size on the way is tested, not just the target's, and before the grab, so this outcome
    // leaves everything as it was.
    if (width > maxWidth || height > maxHeight)
        return {SCREEN_TOO_SMALL, 0};
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return {CONFIG_REFUSED, 0};

    XErrorHandler previous = trapErrors();
    XGrabServer(display);
    // Each side takes its millimetres from the layout that gave its pixels. Where the present
    // screen already has room, nothing is sent yet.
    if (width != now.width || height != now.height)
        setScreenSize(display, width, height, width == target.width ? target.mmWidth : now.mmWidth,
                      height == target.height ? target.mmHeight : now.mmHeight);
    ApplyResult result = {APPLIED, 0};
    for (int i = 0; i < target.crtcCount && result.outcome == APPLIED; i++) {
        const CrtcLayout &wanted = target.crtcs[i];
        const CrtcLayout *is = findCrtc(now, wanted.crtc);
        // A CRTC missing from now has nothing to be equal to and is always applied.
        if (is && sameCrtc(*is, wanted))
            continue;
        // The CRTC is recorded with the outcome, so after a refusal the caller can name it with
        // nameOfCrtc.
        result = {applyCrtc(display, resources, is, wanted), wanted.crtc};
    }
    // After a refusal both steps are left out: the screen keeps its size from the way, with room
    // for CRTCs in either state.
    if (result.outcome == APPLIED) {
        // The variables hold the size the screen has now. The millimetres are compared as well, as
        // they can differ where the pixels do not.
        if (width != target.width || height != target.height || now.mmWidth != target.mmWidth ||
            now.mmHeight != target.mmHeight)
            setScreenSize(display, target.width, target.height, target.mmWidth, target.mmHeight);
        if (now.primary != target.primary)
            XRRSetOutputPrimary(display, root, target.primary);
    }
    // This only queues the request; the sync in untrapErrors sends it, so other clients are not
    // held up until some later flush.
    XUngrabServer(display);
    untrapErrors(display, previous);
    XRRFreeScreenResources(resources);
    return result;
}

void nameOfOutput(Display *display, unsigned long output, char *name, size_t size)
{
    // The number is written first and stays as the name where the output cannot be read.
    snprintf(name, size, "output %lu", output);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    // An output of 0 is None, and is not asked about.
    XRROutputInfo *info = resources && output ? XRRGetOutputInfo(display, resources, output) : nullptr;
    if (info)
        snprintf(name, size, "%s", info->name);
    if (info)
        XRRFreeOutputInfo(info);
    if (resources)
        XRRFreeScreenResources(resources);
}

void nameOfCrtc(Display *display, unsigned long crtc, char *name, size_t size)
{
    snprintf(name, size, "CRTC %lu", crtc);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    XRRCrtcInfo *info = resources ? XRRGetCrtcInfo(display, resources, crtc) : nullptr;
    // Only the first output is named where a CRTC drives several. A CRTC without outputs keeps its
    // number, such as "CRTC 63".
    if (info && info->noutput > 0)
        nameOfOutput(display, info->outputs[0], name, size);
    if (info)
        XRRFreeCrtcInfo(info);
    if (resources)
        XRRFreeScreenResources(resources);
}

int monitorIndex(Display *display, const MonitorInfo &monitor)
{
    if (!hasRandR(display, 5))
        return -1;
    int count = 0;
    // True asks for active monitors only, so the index counts no monitor that is off.
    XRRMonitorInfo *monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    int index = -1;
    for (int i = 0; i < count && index < 0; i++) {
        // The lists share no id, so position and size decide; of two mirrored monitors with the
        // same rectangle, the first is taken.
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
    RandrMonitor monitor;
    // Without the extension, the output's name tells: "XWAYLAND0" matches on its first eight
    // characters. The monitor is read only after findPrimaryMonitor has filled it in.
    return findPrimaryMonitor(display, &monitor) && strncmp(monitor.info.name, "XWAYLAND", 8) == 0;
}
