// RandR layouts for the tests and the display benchmark: read, compared, described and set up.
#include "harness/layout.h"

#include "harness/modes.h"
#include "harness/process.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>

// In each entry the output, mode, position and primary flag come first, then further modes the
// output must offer, then rotation, scale and panning where they matter. Positions are in screen
// pixels after turning and scaling, so a right-hand neighbour starts at the shown width of the
// monitor to its left, not at its mode's width.
const Layout ONE_MONITOR = {"one monitor", {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}}}};
const Layout TWO_MONITORS = {"two monitors, the primary on the right at 75 Hz",
                             {{"DUMMY0", "1280x1024", 0, 0, false, {}},
                              {"DUMMY1", "1024x768_75", 1280, 0, true, {"1024x768", "800x600", "800x600_75"}}}};
// The third monitor starts at 1024 + 1280 = 2304.
const Layout THREE_MONITORS = {"three monitors, the primary in the middle",
                               {{"DUMMY0", "1024x768", 0, 0, false, {"800x600"}},
                                {"DUMMY1", "1280x1024", 1024, 0, true, {"800x600"}},
                                {"DUMMY2", "1920x1080_50", 2304, 0, false, {}}}};
const Layout LAPTOP_AND_MONITOR = {"a laptop with a monitor to its right",
                                   {{"DUMMY0", "1024x768", 0, 0, true, {"800x600", "1280x1024"}},
                                    {"DUMMY1", "1920x1080_50", 1024, 0, false, {}}}};
// At 2x2 the panel's 1024 pixels cover 2048 of the screen, which is where the monitor beside it
// begins.
const Layout SCALED_LAPTOP_AND_MONITOR = {
    "a laptop scaled 2x2 with a monitor to its right",
    {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}, "normal", 2.0},
     {"DUMMY1", "1920x1080_50", 2048, 0, false, {}}}};
// Turned left, the 1024x768 panel is 768 wide, hence the neighbour's x of 768.
const Layout TURNED_LAPTOP_AND_MONITOR = {
    "a laptop turned left with a monitor to its right",
    {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}, "left"}, {"DUMMY1", "1920x1080_50", 768, 0, false, {}}}};
// 1024 * 1.25 = 1280 is the neighbour's x; the panel covers 1280x960 of the screen.
const Layout SCALED_PANEL_AND_MONITOR = {
    "a laptop panel scaled 1.25 with a monitor to its right",
    {{"DUMMY0", "1024x768", 0, 0, true, {"1920x1080_50"}, "normal", 1.25},
     {"DUMMY1", "1920x1080_50", 1280, 0, false, {"1280x1024"}}}};
const Layout L_OF_THREE = {"an L of three: a laptop, a monitor to its right and one below it",
                           {{"DUMMY0", "1024x768", 0, 0, true, {"1280x1024"}},
                            {"DUMMY1", "1920x1080_50", 1024, 0, false, {}},
                            {"DUMMY2", "1024x768", 0, 768, false, {}}}};
const Layout PANNED_MONITOR = {
    "a monitor panning over 1920x1080",
    {{"DUMMY0", "1024x768", 0, 0, true, {"1920x1080_50"}, "normal", 1.0, "1920x1080"}}};

// Only a quarter turn swaps width and height; any other rotation keeps the mode's own shape.
static bool turned(const MonitorSetup &monitor)
{
    return monitor.rotation == "left" || monitor.rotation == "right";
}

// Size on the screen, not in the mode: the sides are swapped first for a quarter turn, then
// scaled, and a fraction is cut off. 1024x768 turned left gives 768, and at scale 1.25 unturned
// gives 1280. Panning is not counted.
int shownWidth(const MonitorSetup &monitor)
{
    ModeTiming timing = modeTimingFor(monitor.mode);
    return (int)((turned(monitor) ? timing.height : timing.width) * monitor.scale);
}

int shownHeight(const MonitorSetup &monitor)
{
    ModeTiming timing = modeTimingFor(monitor.mode);
    return (int)((turned(monitor) ? timing.width : timing.height) * monitor.scale);
}

// Strict: a mode made anew under the same name has another id and so compares unequal, and the
// outputs must come in the same order. The refresh rates can be compared exactly because
// readScreenState computes them by one formula from whole-number timings.
bool operator==(const CrtcState &a, const CrtcState &b)
{
    return a.id == b.id && a.mode == b.mode && a.modeId == b.modeId && a.refresh == b.refresh && a.x == b.x &&
           a.y == b.y && a.width == b.width && a.height == b.height && a.rotation == b.rotation &&
           a.outputs == b.outputs;
}

// CRTCs are compared position by position, those that are off included, so a leftover position on
// an unlit CRTC makes two states differ. sameLitLayout is the comparison that forgives this.
bool operator==(const ScreenState &a, const ScreenState &b)
{
    return a.width == b.width && a.height == b.height && a.mmWidth == b.mmWidth && a.mmHeight == b.mmHeight &&
           a.primary == b.primary && a.crtcs == b.crtcs;
}

bool operator!=(const ScreenState &a, const ScreenState &b)
{
    return !(a == b);
}

// Works on its own copy, so the caller's state keeps its values. Mode id 0 is RandR's None, a CRTC
// that drives nothing, whose position shows nowhere.
static CrtcState placeIfOff(CrtcState crtc)
{
    if (crtc.modeId == 0)
        crtc.x = crtc.y = 0;
    return crtc;
}

// Equality that overlooks where unlit CRTCs stand: one that is off at 1024,0 matches one that is
// off at 0,0, while its other fields must still agree.
bool sameLitLayout(const ScreenState &a, const ScreenState &b)
{
    if (a.crtcs.size() != b.crtcs.size())
        return false;
    for (size_t i = 0; i < a.crtcs.size(); i++) {
        if (!(placeIfOff(a.crtcs[i]) == placeIfOff(b.crtcs[i])))
            return false;
    }
    // With the CRTCs emptied from both copies, operator== compares just the screen's size and
    // primary, so a field added there is compared here too.
    ScreenState screenA = a, screenB = b;
    screenA.crtcs.clear();
    screenB.crtcs.clear();
    return screenA == screenB;
}

// Gives a default CrtcState when no CRTC lists the output, which is the answer both for an output
// that is off and for a name that does not exist.
CrtcState ScreenState::crtcOf(const std::string &output) const
{
    for (const CrtcState &crtc : crtcs) {
        for (const std::string &name : crtc.outputs) {
            if (name == output)
                return crtc;
        }
    }
    return CrtcState();
}

// The name is copied before the info that holds it is freed. An output the server gives no info
// for is called "?".
static std::string outputName(Display *connection, XRRScreenResources *resources, RROutput output)
{
    XRROutputInfo *info = XRRGetOutputInfo(connection, resources, output);
    std::string name = info ? info->name : "?";
    if (info)
        XRRFreeOutputInfo(info);
    return name;
}

// Opens a new connection for every reading, because Xlib keeps the screen size it was told at
// connecting and DisplayWidth would otherwise return an old one. A display that cannot be opened
// gives the default state, without CRTCs.
ScreenState readScreenState(const std::string &display)
{
    ScreenState state;
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return state;
    Window root = DefaultRootWindow(connection);
    int screen = DefaultScreen(connection);
    state.width = DisplayWidth(connection, screen);
    state.height = DisplayHeight(connection, screen);
    state.mmWidth = DisplayWidthMM(connection, screen);
    state.mmHeight = DisplayHeightMM(connection, screen);
    // The "Current" call returns what the server already knows, without making it probe the
    // outputs.
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, root);
    RROutput primary = XRRGetOutputPrimary(connection, root);
    if (primary != None)
        state.primary = outputName(connection, resources, primary);
    for (int i = 0; resources && i < resources->ncrtc; i++) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(connection, resources, resources->crtcs[i]);
        if (!info)
            continue;
        CrtcState crtc;
        crtc.id = resources->crtcs[i];
        crtc.modeId = info->mode;
        // A CRTC that is off matches no mode here, so its mode name stays empty; describe relies
        // on that to leave it out.
        for (int m = 0; m < resources->nmode; m++) {
            if (resources->modes[m].id == info->mode) {
                crtc.mode = resources->modes[m].name;
                // None of the tests' modes is interlaced or double-scanned.
                const XRRModeInfo &mode = resources->modes[m];
                // Pixels per second over pixels per frame, blanking included: 65 MHz over 1344 x
                // 806 is about 60.00 Hz. The casts keep the fraction, which whole-number division
                // would drop.
                crtc.refresh = (double)mode.dotClock / ((double)mode.hTotal * mode.vTotal);
            }
        }
        crtc.x = info->x;
        crtc.y = info->y;
        crtc.width = (int)info->width;
        crtc.height = (int)info->height;
        crtc.rotation = info->rotation;
        for (int k = 0; k < info->noutput; k++)
            crtc.outputs.push_back(outputName(connection, resources, info->outputs[k]));
        state.crtcs.push_back(crtc);
        XRRFreeCrtcInfo(info);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XCloseDisplay(connection);
    return state;
}

// For messages, not for comparing: unlit CRTCs are left out and the rate is rounded to two places,
// so unequal states can read alike. The rotation is RandR's bit, 1 for unturned and 2 for left.
std::string describe(const ScreenState &state)
{
    std::ostringstream text;
    text << "screen " << state.width << "x" << state.height << " (" << state.mmWidth << "x" << state.mmHeight
         << " mm), primary " << (state.primary.empty() ? "none" : state.primary);
    for (const CrtcState &crtc : state.crtcs) {
        if (crtc.mode.empty())
            continue;
        text << "; CRTC " << crtc.id << ":";
        for (const std::string &output : crtc.outputs)
            text << " " << output;
        char rate[32];
        snprintf(rate, sizeof rate, "%.2f", crtc.refresh);
        text << " " << crtc.mode << " (" << crtc.modeId << ") at " << rate << " Hz " << crtc.width << "x"
             << crtc.height << "+" << crtc.x << "+" << crtc.y << " rotation " << crtc.rotation;
    }
    return text.str();
}

// Timestamp lines are dropped since they can change while the layout does not, which lets two
// dumps be compared as text.
std::string xrandrVerbose(const std::string &display)
{
    Child xrandr = startProcess({"/usr/bin/xrandr", "--verbose"}, "/", {"DISPLAY=" + display});
    ProcessResult result = xrandr.wait(10000);
    std::istringstream lines(result.output);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.find("Timestamp:") == std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

// The result borrows the characters of name, so it must not outlive that string. The id stays 0,
// as the server assigns one on creation.
static XRRModeInfo modeInfoFor(const std::string &name)
{
    ModeTiming timing = modeTimingFor(name);
    XRRModeInfo mode = {};
    mode.width = (unsigned)timing.width;
    mode.hSyncStart = (unsigned)timing.hSyncStart;
    mode.hSyncEnd = (unsigned)timing.hSyncEnd;
    mode.hTotal = (unsigned)timing.hTotal;
    mode.height = (unsigned)timing.height;
    mode.vSyncStart = (unsigned)timing.vSyncStart;
    mode.vSyncEnd = (unsigned)timing.vSyncEnd;
    mode.vTotal = (unsigned)timing.vTotal;
    mode.dotClock = timing.dotClock;
    mode.modeFlags = (timing.hSyncPositive ? RR_HSyncPositive : RR_HSyncNegative) |
                     (timing.vSyncPositive ? RR_VSyncPositive : RR_VSyncNegative);
    mode.name = const_cast<char *>(name.c_str());
    mode.nameLength = (unsigned int)name.size();
    return mode;
}

// Looks by name alone and takes an existing mode as it is, without comparing timings. The server
// refuses a second mode of the same name, so resources must be recent enough to list those already
// made.
static RRMode findOrCreateMode(Display *connection, XRRScreenResources *resources, const std::string &name)
{
    for (int m = 0; m < resources->nmode; m++) {
        if (name == resources->modes[m].name)
            return resources->modes[m].id;
    }
    XRRModeInfo mode = modeInfoFor(name);
    return XRRCreateMode(connection, DefaultRootWindow(connection), &mode);
}

// Returns None for an unknown name, which the caller has to check before using it.
static RROutput findOutput(Display *connection, XRRScreenResources *resources, const std::string &name)
{
    for (int i = 0; i < resources->noutput; i++) {
        if (outputName(connection, resources, resources->outputs[i]) == name)
            return resources->outputs[i];
    }
    return None;
}

// Asked before adding a mode to an output; an output without info counts as offering nothing.
static bool offersMode(Display *connection, XRRScreenResources *resources, RROutput output, RRMode mode)
{
    XRROutputInfo *info = XRRGetOutputInfo(connection, resources, output);
    bool offers = false;
    for (int i = 0; info && i < info->nmode && !offers; i++)
        offers = info->modes[i] == mode;
    if (info)
        XRRFreeOutputInfo(info);
    return offers;
}

// Works in two stages: first every output is made to offer its modes, over a connection of its
// own, then one xrandr run places all the monitors together. Returns an empty string on success.
// If an output is missing, the layout is left as it was, though modes made by then remain, and the
// last missing output is the one reported.
std::string arrangeMonitors(const std::string &display, const std::vector<MonitorSetup> &monitors)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return "cannot open display " + display;
    std::string problem;
    for (const MonitorSetup &monitor : monitors) {
        std::vector<std::string> modes = monitor.otherModes;
        modes.push_back(monitor.mode);
        for (const std::string &name : modes) {
            // Read again each time: a mode made just now is among them then.
            XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
            RROutput output = findOutput(connection, resources, monitor.output);
            RRMode mode = findOrCreateMode(connection, resources, name);
            if (output == None)
                problem = "no output " + monitor.output;
            else if (!offersMode(connection, resources, output, mode))
                XRRAddOutputMode(connection, output, mode);
            // Waits until the server has handled the new mode, so that the next reading finds it.
            XSync(connection, False);
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(connection);
    if (!problem.empty())
        return problem;

    std::vector<std::string> argv = {"/usr/bin/xrandr"};
    for (const MonitorSetup &monitor : monitors) {
        argv.insert(argv.end(), {"--output", monitor.output, "--mode", monitor.mode, "--pos",
                                 std::to_string(monitor.x) + "x" + std::to_string(monitor.y), "--rotate",
                                 monitor.rotation});
        if (monitor.scale != 1.0) {
            // Written with six decimals, so 1.25 becomes "1.250000x1.250000".
            std::string scale = std::to_string(monitor.scale);
            argv.insert(argv.end(), {"--scale", scale + "x" + scale});
        }
        if (!monitor.panning.empty())
            argv.insert(argv.end(), {"--panning", monitor.panning});
        if (monitor.primary)
            argv.push_back("--primary");
    }
    // runXrandr puts the program's path in front itself, so it is taken off here.
    argv.erase(argv.begin());
    std::string failure = runXrandr(display, argv);
    // The dummy driver's outputs read as connected only once a client has
    // probed them, which programs that read the current layout do not do.
    if (failure.empty())
        xrandrVerbose(display);
    return failure;
}

// Returns an empty string on success, otherwise what xrandr wrote to its error file. A run that
// has not exited when the wait ends counts as failed too. The folder lives until the function
// returns, so the file can still be read for the message.
std::string runXrandr(const std::string &display, const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv = {"/usr/bin/xrandr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TempFolder folder = makeTempFolder();
    Child xrandr = startProcess(argv, "/", {"DISPLAY=" + display}, folder / "errors");
    ProcessResult result = xrandr.wait(10000);
    if (!result.exited || result.exitStatus != 0)
        return "xrandr failed: " + readFile(folder / "errors");
    return "";
}
