// RandR layouts for the tests: read, compared, described and set up.
#include "layout.h"

#include <X11/Xlib.h>
// RandR's headers bring in XRender's own Picture, which is not ours.
#define Picture XRenderPicture
#include <X11/extensions/Xrandr.h>
#undef Picture
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>

// Sets up monitor layouts on an X server through RandR and reads them back in a form that tests
// can compare and print. arrangeMonitors first makes the modes known to the outputs and then lets
// xrandr place the monitors; readScreenState returns the result as a ScreenState, which the
// operators compare and describe puts into words. Mode names tie the parts together: a layout's
// mode is found on the server by its name or made from the modeline of that name. No connection is
// kept between calls, so each reading shows the server as it is then.
const Layout ONE_MONITOR = {"one monitor", {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}}}};
// The primary starts at x 1280, where the 1280 pixels of DUMMY0 end. Positions are written out by
// hand, so a change of mode means new positions for the monitors to its right.
const Layout TWO_MONITORS = {"two monitors, the primary on the right at 75 Hz",
                             {{"DUMMY0", "1280x1024", 0, 0, false, {}},
                              {"DUMMY1", "1024x768_75", 1280, 0, true, {"1024x768", "800x600", "800x600_75"}}}};
// The third monitor's x is the sum of the widths before it: 1024 + 1280 = 2304.
const Layout THREE_MONITORS = {"three monitors, the primary in the middle",
                               {{"DUMMY0", "1024x768", 0, 0, false, {"800x600"}},
                                {"DUMMY1", "1280x1024", 1024, 0, true, {"800x600"}},
                                {"DUMMY2", "1920x1080_50", 2304, 0, false, {}}}};
const Layout LAPTOP_AND_MONITOR = {"a laptop with a monitor to its right",
                                   {{"DUMMY0", "1024x768", 0, 0, true, {"800x600", "1280x1024"}},
                                    {"DUMMY1", "1920x1080_50", 1024, 0, false, {}}}};
// Scaled by 2, the 1024 pixel mode covers 2048 pixels of the screen, so the second monitor starts
// at x 2048.
const Layout SCALED_LAPTOP_AND_MONITOR = {
    "a laptop scaled 2x2 with a monitor to its right",
    {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}, "normal", 2.0},
     {"DUMMY1", "1920x1080_50", 2048, 0, false, {}}}};
// Turned left, the 1024x768 mode is 768 pixels wide on the screen, so the second monitor starts at
// x 768.
const Layout TURNED_LAPTOP_AND_MONITOR = {
    "a laptop turned left with a monitor to its right",
    {{"DUMMY0", "1024x768", 0, 0, true, {"800x600"}, "left"}, {"DUMMY1", "1920x1080_50", 768, 0, false, {}}}};

// Only these two rotations swap width and height; "normal" and "inverted" keep them.
static bool turned(const MonitorSetup &monitor)
{
    return monitor.rotation == "left" || monitor.rotation == "right";
}

// Picks one number out of a modeline, counted from 0: field 0 is the clock, 1 the visible width
// and 5 the visible height. For "1024x768" field 5 is 768. It reads doubles because the clock has
// decimals.
static int modeSize(const std::string &mode, int field)
{
    std::istringstream fields(modelineFor(mode));
    double value = 0;
    for (int i = 0; i <= field; i++)
        fields >> value;
    return (int)value;
}

// The width on the screen, after rotation and scale: 1024x768 gives 768 when turned left and 2048
// when scaled by 2.
int shownWidth(const MonitorSetup &monitor)
{
    return (int)(modeSize(monitor.mode, turned(monitor) ? 5 : 1) * monitor.scale);
}

// The counterpart of shownWidth, with the two fields exchanged: 1024x768 turned left is 1024 high.
int shownHeight(const MonitorSetup &monitor)
{
    return (int)(modeSize(monitor.mode, turned(monitor) ? 1 : 5) * monitor.scale);
}

// The refresh rates can be compared exactly: readScreenState computes them from the mode's whole
// numbers, so the same mode gives the same double. The outputs have to be in the same order as
// well.
bool operator==(const CrtcState &a, const CrtcState &b)
{
    return a.id == b.id && a.mode == b.mode && a.modeId == b.modeId && a.refresh == b.refresh && a.x == b.x &&
           a.y == b.y && a.width == b.width && a.height == b.height && a.rotation == b.rotation &&
           a.outputs == b.outputs;
}

// The CRTCs are compared in the order in which the server lists them, those that are off included.
bool operator==(const ScreenState &a, const ScreenState &b)
{
    return a.width == b.width && a.height == b.height && a.mmWidth == b.mmWidth && a.mmHeight == b.mmHeight &&
           a.primary == b.primary && a.crtcs == b.crtcs;
}

bool operator!=(const ScreenState &a, const ScreenState &b)
{
    return !(a == b);
}

// Returns a copy. A name that no CRTC drives, or the empty name of a missing primary, gives a
// default CrtcState, so callers see no error.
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

// The name is copied before the info that holds it is freed. An output that cannot be read is
// called "?".
static std::string outputName(Display *connection, XRRScreenResources *resources, RROutput output)
{
    XRROutputInfo *info = XRRGetOutputInfo(connection, resources, output);
    std::string name = info ? info->name : "?";
    if (info)
        XRRFreeOutputInfo(info);
    return name;
}

// A display that cannot be opened gives a default ScreenState, so a caller that polls for a layout
// just sees one that does not match yet.
ScreenState readScreenState(const std::string &display)
{
    ScreenState state;
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return state;
    Window root = DefaultRootWindow(connection);
    int screen = DefaultScreen(connection);
    // Xlib learns these sizes when it connects, which is why each reading opens a connection of
    // its own.
    state.width = DisplayWidth(connection, screen);
    state.height = DisplayHeight(connection, screen);
    state.mmWidth = DisplayWidthMM(connection, screen);
    state.mmHeight = DisplayHeightMM(connection, screen);
    // The Current variant reports what the server knows already and does not make it probe the
    // outputs.
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, root);
    RROutput primary = XRRGetOutputPrimary(connection, root);
    if (primary != None)
        state.primary = outputName(connection, resources, primary);
    // CRTCs that are off are kept too. Their mode is None, which matches no entry of the mode
    // list, so the name stays empty and the refresh is not set; describe tells them by the empty
    // name.
    for (int i = 0; resources && i < resources->ncrtc; i++) {
        XRRCrtcInfo *info = XRRGetCrtcInfo(connection, resources, resources->crtcs[i]);
        if (!info)
            continue;
        CrtcState crtc;
        crtc.id = resources->crtcs[i];
        crtc.modeId = info->mode;
        for (int m = 0; m < resources->nmode; m++) {
            if (resources->modes[m].id == info->mode) {
                crtc.mode = resources->modes[m].name;
                // None of the tests' modes is interlaced or double-scanned.
                const XRRModeInfo &mode = resources->modes[m];
                // Pixels per second divided by the pixels of a whole frame, blanking included: for
                // 800x600, 40000000 / (1056 * 628) is about 60.32 Hz.
                crtc.refresh = (double)mode.dotClock / ((double)mode.hTotal * mode.vTotal);
            }
        }
        crtc.x = info->x;
        crtc.y = info->y;
        // The size as it lies on the screen, after rotation, and so not always that of the mode.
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

// Meant for failure messages. CRTCs that are off are left out, so two states that differ only
// there read the same here although == tells them apart.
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
        // Two decimals keep close rates apart, such as 60.00 Hz for 1024x768 and 60.02 Hz for
        // 1280x1024.
        snprintf(rate, sizeof rate, "%.2f", crtc.refresh);
        text << " " << crtc.mode << " (" << crtc.modeId << ") at " << rate << " Hz " << crtc.width << "x"
             << crtc.height << "+" << crtc.x << "+" << crtc.y << " rotation " << crtc.rotation;
    }
    return text.str();
}

// Besides returning the text, this makes the server probe its outputs, which arrangeMonitors
// relies on.
std::string xrandrVerbose(const std::string &display)
{
    Child xrandr = startProcess({"/usr/bin/xrandr", "--verbose"}, "/", {"DISPLAY=" + display});
    ProcessResult result = xrandr.wait(10000);
    std::istringstream lines(result.output);
    std::string line, kept;
    while (std::getline(lines, line)) {
        // The timestamps move when an output is set again, even to what it was, so they are
        // dropped to let two readings of one layout compare equal.
        if (line.find("Timestamp:") == std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

// A modeline is the clock in MHz, then visible size, sync start, sync end and total, first across
// and then down, then the sync polarities. The rates noted beside them follow from that: 49.50 MHz
// / (1056 * 625) is 75.00 Hz. A new mode in a layout needs a line here unless the server has it
// already, and one in any case for shownWidth and shownHeight.
std::string modelineFor(const std::string &mode)
{
    static const std::map<std::string, std::string> MODELINES = {
        {"640x480", "25.18 640 656 752 800 480 490 492 525 -hsync -vsync"},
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
    // An unknown name is a mistake in the test itself, so the program ends here with the name
    // printed.
    if (found == MODELINES.end()) {
        fprintf(stderr, "no modeline for %s\n", mode.c_str());
        abort();
    }
    return found->second;
}

// The returned mode points into name, so name has to outlive it.
static XRRModeInfo parseModeline(const std::string &name, const std::string &modeline)
{
    XRRModeInfo mode = {};
    std::istringstream fields(modeline);
    double clockMHz = 0;
    fields >> clockMHz >> mode.width >> mode.hSyncStart >> mode.hSyncEnd >> mode.hTotal >> mode.height >>
        mode.vSyncStart >> mode.vSyncEnd >> mode.vTotal;
    // The conversion to a whole number cuts off decimals, so 0.5 is added to round: a product just
    // below 25180000 still becomes 25180000 for 25.18 MHz.
    mode.dotClock = (unsigned long)(clockMHz * 1e6 + 0.5);
    std::string flag;
    while (fields >> flag) {
        if (flag == "+hsync")
            mode.modeFlags |= RR_HSyncPositive;
        else if (flag == "-hsync")
            mode.modeFlags |= RR_HSyncNegative;
        else if (flag == "+vsync")
            mode.modeFlags |= RR_VSyncPositive;
        else if (flag == "-vsync")
            mode.modeFlags |= RR_VSyncNegative;
    }
    // XRRModeInfo wants a char * that is not const; the string is only lent to it and not copied.
    mode.name = const_cast<char *>(name.c_str());
    mode.nameLength = (unsigned int)name.size();
    return mode;
}

// A mode that the server already has under this name is taken with the server's timings, and the
// table is not asked. Otherwise it is created for the server as a whole; arrangeMonitors still has
// to add it to an output.
static RRMode findOrCreateMode(Display *connection, XRRScreenResources *resources, const std::string &name)
{
    for (int m = 0; m < resources->nmode; m++) {
        if (name == resources->modes[m].name)
            return resources->modes[m].id;
    }
    XRRModeInfo mode = parseModeline(name, modelineFor(name));
    return XRRCreateMode(connection, DefaultRootWindow(connection), &mode);
}

// Returns None when no output has the name, which arrangeMonitors turns into its message.
static RROutput findOutput(Display *connection, XRRScreenResources *resources, const std::string &name)
{
    for (int i = 0; i < resources->noutput; i++) {
        if (outputName(connection, resources, resources->outputs[i]) == name)
            return resources->outputs[i];
    }
    return None;
}

// Compares mode ids, not names. An output that cannot be read offers nothing.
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

// Works in two stages, since xrandr can only set a mode that the output offers already. Returns an
// empty string on success and otherwise what went wrong.
std::string arrangeMonitors(const std::string &display, const std::vector<MonitorSetup> &monitors)
{
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection)
        return "cannot open display " + display;
    std::string problem;
    for (const MonitorSetup &monitor : monitors) {
        std::vector<std::string> modes = monitor.otherModes;
        // The mode to be shown is handled like the others; otherModes are only offered, for a
        // program to switch to later.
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
            // Waits until the server has carried out the requests, so that the next reading of the
            // resources finds the new mode and does not create it twice.
            XSync(connection, False);
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(connection);
    // A missing output stops the work here, before xrandr has moved anything. With several
    // missing, the last one is named.
    if (!problem.empty())
        return problem;

    // All monitors go into a single xrandr command, so the layout is set as a whole and not
    // monitor by monitor.
    std::vector<std::string> argv = {"/usr/bin/xrandr"};
    for (const MonitorSetup &monitor : monitors) {
        argv.insert(argv.end(), {"--output", monitor.output, "--mode", monitor.mode, "--pos",
                                 std::to_string(monitor.x) + "x" + std::to_string(monitor.y), "--rotate",
                                 monitor.rotation});
        // to_string writes 2.0 as "2.000000", which gives "2.000000x2.000000". A scale of 1 is
        // left to xrandr's default.
        if (monitor.scale != 1.0) {
            std::string scale = std::to_string(monitor.scale);
            argv.insert(argv.end(), {"--scale", scale + "x" + scale});
        }
        if (!monitor.panning.empty())
            argv.insert(argv.end(), {"--panning", monitor.panning});
        if (monitor.primary)
            argv.push_back("--primary");
    }
    // runXrandr puts the program's name in front itself, so it is taken off here.
    argv.erase(argv.begin());
    std::string failure = runXrandr(display, argv);
    // The dummy driver's outputs read as connected only once a client has
    // probed them, which programs that read the current layout do not do.
    if (failure.empty())
        xrandrVerbose(display);
    return failure;
}

// Returns an empty string when xrandr ends with status 0 in time. Its standard error goes to a
// file, so that the message can say why it failed.
std::string runXrandr(const std::string &display, const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv = {"/usr/bin/xrandr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TempFolder folder = makeTempFolder();
    Child xrandr = startProcess(argv, "/", {"DISPLAY=" + display}, folder / "errors");
    ProcessResult result = xrandr.wait(10000);
    // Not having exited within the 10 seconds counts as a failure as well.
    if (!result.exited || result.exitStatus != 0)
        return "xrandr failed: " + readFile(folder / "errors");
    return "";
}

// Cuts the CRTC's rectangle out of the screen, row by row. For a CRTC at 1280,0 the first pixel is
// the screen's pixel 1280,0. A default CrtcState has no size to copy and gives an empty picture.
Picture shownBy(const Picture &screen, const CrtcState &crtc)
{
    Picture shown;
    shown.width = crtc.width;
    shown.height = crtc.height;
    for (int y = crtc.y; y < crtc.y + crtc.height; y++) {
        for (int x = crtc.x; x < crtc.x + crtc.width; x++)
            shown.pixels.push_back(screen.at(x, y));
    }
    return shown;
}
