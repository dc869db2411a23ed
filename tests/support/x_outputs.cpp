// Lighting more outputs of a test's X server through RandR, as xrandr
// --addmode and --right-of do, and switching the mode of one, as --mode does.
#include "x_outputs.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>

#include <algorithm>

// Reconfigures a running X server through RandR: one entry point lights a dark output beside the
// lit ones, the other changes the mode of a lit one. Both open their own connection, turn the mode
// and output names into ids from one snapshot of the screen resources, and hand those to a CRTC. A
// name that is not found becomes None, which stops the change before any request to alter the
// server is sent.
static RRMode modeNamed(const XRRScreenResources *resources, const std::string &name)
{
    for (int i = 0; i < resources->nmode; i++) {
        if (name == resources->modes[i].name)
            return resources->modes[i].id;
    }
    return None;
}

static RROutput outputNamed(Display *connection, XRRScreenResources *resources, const std::string &name)
{
    RROutput found = None;
    for (int i = 0; i < resources->noutput && !found; i++) {
        XRROutputInfo *info = XRRGetOutputInfo(connection, resources, resources->outputs[i]);
        // Only the id is kept, so the info can be freed on every pass, including the one that
        // finds the output.
        if (info && name == info->name)
            found = resources->outputs[i];
        if (info)
            XRRFreeOutputInfo(info);
    }
    return found;
}

// The right edge of everything lit, and a CRTC that drives nothing.
static void litAndFree(Display *connection, XRRScreenResources *resources, int &right, RRCrtc &free)
{
    // CRTCs at 0 and 1024, 1024 and 1280 pixels wide, give a right edge of 2304; with none lit it
    // stays 0.
    right = 0;
    free = None;
    for (int i = 0; i < resources->ncrtc; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(connection, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        if (crtc->mode != None)
            right = std::max(right, crtc->x + (int)crtc->width);
        else if (!free)
            free = resources->crtcs[i];
        XRRFreeCrtcInfo(crtc);
    }
}

bool addOutputOnTheRight(const std::string &display, const std::string &output, const std::string &mode)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) {
        fprintf(stderr, "cannot open display %s\n", display.c_str());
        return false;
    }
    Window root = DefaultRootWindow(connection);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, root);
    RRMode id = resources ? modeNamed(resources, mode) : None;
    RROutput out = resources ? outputNamed(connection, resources, output) : None;
    int right = 0;
    RRCrtc crtc = None;
    if (resources)
        litAndFree(connection, resources, right, crtc);
    bool lit = false;
    if (!id || !out || !crtc) {
        fprintf(stderr, "no mode %s, output %s or free CRTC on %s\n", mode.c_str(), output.c_str(), display.c_str());
    } else {
        // The server accepts a mode on an output only if the output lists it, so this comes before
        // the CRTC is set.
        XRRAddOutputMode(connection, out, id);
        const XRRModeInfo *info = nullptr;
        for (int i = 0; i < resources->nmode; i++) {
            if (resources->modes[i].id == id)
                info = &resources->modes[i];
        }
        // The id came from this same list of modes, so info is set by now.
        int width = right + (int)info->width;
        int height = std::max(DisplayHeight(connection, DefaultScreen(connection)), (int)info->height);
        // Millimetres at the screen's present density.
        double mmPerPixel = (double)DisplayWidthMM(connection, DefaultScreen(connection)) /
                            std::max(1, DisplayWidth(connection, DefaultScreen(connection)));
        // The screen has to grow first, as a CRTC reaching past its edge is refused. A 1000-pixel
        // screen 250 mm wide gives 0.25 mm a pixel, so 1800 pixels are reported as 450 mm.
        XRRSetScreenSize(connection, root, width, height, (int)(width * mmPerPixel), (int)(height * mmPerPixel));
        lit = XRRSetCrtcConfig(connection, resources, crtc, CurrentTime, right, 0, id, RR_Rotate_0, &out, 1) ==
              RRSetConfigSuccess;
        if (!lit)
            fprintf(stderr, "%s refused %s on %s\n", display.c_str(), mode.c_str(), output.c_str());
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XCloseDisplay(connection);
    return lit;
}

bool showMode(const std::string &display, const std::string &output, const std::string &mode)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) {
        fprintf(stderr, "cannot open display %s\n", display.c_str());
        return false;
    }
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    RRMode id = resources ? modeNamed(resources, mode) : None;
    RROutput out = resources ? outputNamed(connection, resources, output) : None;
    XRROutputInfo *info = out ? XRRGetOutputInfo(connection, resources, out) : nullptr;
    // A dark output has no CRTC, so crtc stays null and the call fails without changing the
    // server.
    XRRCrtcInfo *crtc = info && info->crtc ? XRRGetCrtcInfo(connection, resources, info->crtc) : nullptr;
    // Position and rotation are passed back unchanged, so the picture stays where it stands. The
    // screen is not resized here, so the mode must fit it from that position.
    bool shown = crtc && id &&
                 XRRSetCrtcConfig(connection, resources, info->crtc, CurrentTime, crtc->x, crtc->y, id, crtc->rotation,
                                  &out, 1) == RRSetConfigSuccess;
    if (!shown)
        fprintf(stderr, "%s did not show %s on %s\n", display.c_str(), mode.c_str(), output.c_str());
    if (crtc)
        XRRFreeCrtcInfo(crtc);
    if (info)
        XRRFreeOutputInfo(info);
    if (resources)
        XRRFreeScreenResources(resources);
    XCloseDisplay(connection);
    return shown;
}
