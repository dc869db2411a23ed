// The display layer's decisions, over plain data: which display GLUT opens,
// the mode README.txt asks for, which of a monitor's modes it gets, the
// monitor layout for the run, what to put back afterwards, and what the viewer
// is told. Shared by every window system; nothing here talks to one, so tables
// of cases test it in-process.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The mode README.txt asks for, as GLUT reads the game-mode string.
struct WantedMode {
    int width;   // -1 where the string names none
    int height;
    int rate;    // 0 where none is asked for
};

WantedMode wantedModeOf(const char *modeString);

// The display GLUT opens: the last -display argument, whole, as glutInit reads
// its arguments; otherwise the environment's (which may be null).
const char *displayGlutOpens(int argc, char *const *argv, const char *environment);

// The wait for the demo's window to be mapped. A window manager that runs is
// asked again while it leaves the map unanswered; where none runs any more, or
// one has not mapped the window by the deadline, the demo maps it itself. A
// Wayland compositor gives the keys only to windows it manages: the demo gives
// up on it instead, later.
const int MAP_AGAIN_MS = 250;
const int MAP_DEADLINE_MS = 2000;
const int COMPOSITOR_MAP_DEADLINE_MS = 10000;

enum MapStep { MAP_WAIT, MAP_ASK_AGAIN, MAP_IT_YOURSELF, MAP_GIVE_UP };

struct MapWait {
    long long waitedMs;
    long long sinceAskedMs;
    bool managerRuns;
    bool compositorMaps;
};

MapStep nextMapStep(const MapWait &wait);

// One mode a monitor offers, at the size the viewer sees it (a monitor turned
// on its side shows its 800x600 mode as 600x800).
struct OfferedMode {
    int width;
    int height;
    double refresh;  // Hz
    bool preferred;  // the monitor's own preference, where it has one
};

struct ModeChoice {
    int index;       // into the offered modes; -1 where none has the size
    bool rateFound;  // the rate asked for, within RATE_TOLERANCE
};

// Rates within a hertz of the one asked for count as it: README.txt holds whole
// numbers, and 59.94 Hz is what a monitor sold as 59 or 60 Hz may run at.
const double RATE_TOLERANCE = 1.0;
bool runsAtRate(double refresh, int rate);

// Of the modes of the wanted size: the one nearest the rate asked for, within
// the tolerance; otherwise the one at the rate the monitor runs at now;
// otherwise the preferred one; otherwise the fastest.
ModeChoice chooseMode(const OfferedMode *modes, int count, const WantedMode &wanted, double currentRefresh);

// The monitor layout as RandR 1.2 describes it. Plain data of fixed size, so
// that it goes to the watchdog as it stands. Rotations use RandR's bits.
const unsigned ROTATE_0 = 1;
const unsigned ROTATE_90 = 2;
const unsigned ROTATE_180 = 4;
const unsigned ROTATE_270 = 8;
const int MAX_CRTCS = 32;
const int MAX_CRTC_OUTPUTS = 8;
const int MODE_NAME_SIZE = 32;
const int FILTER_NAME_SIZE = 16;
const int MAX_FILTER_PARAMS = 4;
const int32_t FIXED_ONE = 65536;  // RandR's transforms are 16.16 fixed point

// A mode by its timings and name: the server's id is good on that server only.
struct ModeLine {
    unsigned long id;  // 0 where the CRTC is off
    char name[MODE_NAME_SIZE];
    unsigned width;
    unsigned height;
    unsigned long dotClock;
    unsigned hSyncStart, hSyncEnd, hTotal, hSkew;
    unsigned vSyncStart, vSyncEnd, vTotal;
    unsigned long flags;
};

double refreshOf(const ModeLine &mode);
bool sameModeLine(const ModeLine &a, const ModeLine &b);

// A CRTC's transform: how X11 desktops scale a monitor (xrandr --scale).
struct CrtcTransform {
    int32_t matrix[9];  // row by row
    char filter[FILTER_NAME_SIZE];
    int paramCount;
    int32_t params[MAX_FILTER_PARAMS];
};

// A panning area larger than the mode lets the monitor follow the pointer;
// all zero where the CRTC has none.
struct CrtcPanning {
    int left, top, width, height;
    int trackLeft, trackTop, trackWidth, trackHeight;
    int borderLeft, borderTop, borderRight, borderBottom;
};

struct CrtcLayout {
    unsigned long crtc;
    ModeLine mode;
    int x;
    int y;
    int width;   // the part of the screen it shows, rotation and transform applied
    int height;
    unsigned rotation;
    int outputCount;
    unsigned long outputs[MAX_CRTC_OUTPUTS];
    CrtcTransform transform;
    CrtcPanning panning;
};

struct ScreenLayout {
    bool valid;          // read whole, from a server with RandR 1.2
    unsigned long root;  // the root window it was read from
    int width;           // pixels
    int height;
    int mmWidth;
    int mmHeight;
    unsigned long primary;  // 0 where no output is primary
    int crtcCount;
    CrtcLayout crtcs[MAX_CRTCS];
};

CrtcTransform identityTransform();
bool isIdentity(const CrtcTransform &transform);
bool sameTransform(const CrtcTransform &a, const CrtcTransform &b);
bool samePanning(const CrtcPanning &a, const CrtcPanning &b);
bool sameCrtc(const CrtcLayout &a, const CrtcLayout &b);
bool sameScreenLayout(const ScreenLayout &a, const ScreenLayout &b);
const CrtcLayout *findCrtc(const ScreenLayout &layout, unsigned long crtc);

// The part of the screen a mode shows, turned and transformed.
void footprintOf(const ModeLine &mode, unsigned rotation, const CrtcTransform &transform, int *width,
                 int *height);

// The layout for the run: the CRTC at the mode, untransformed and without
// panning, turned as it was; every lit CRTC wholly to its right or below it
// moved out by what it grew, so that no two overlap that did not before; the
// screen grown to hold them all, at the same dots per inch. False where the
// CRTC is not in the layout.
bool planRunLayout(const ScreenLayout &before, unsigned long crtc, const ModeLine &mode, ScreenLayout *run);

// What to put back: the layout as it is now, with every field the demo
// changed (before against its own) and that still holds the demo's value put
// back as it was before. What other programs changed meanwhile stays. The
// screen takes the size it had before where every CRTC is back as it was;
// otherwise the size xrandr would give the layout as it then is: the box that
// holds every lit CRTC and its panning area, in millimetres at the dots per
// inch xrandr works out from the screen before.
ScreenLayout planRestore(const ScreenLayout &before, const ScreenLayout &own, const ScreenLayout &now);

// What of a layout given back did not come back as planned, one field of one
// CRTC (or of the screen) each.
enum RestoreField { GAP_MODE, GAP_ROTATION, GAP_TRANSFORM, GAP_PANNING, GAP_POSITION, GAP_SCREEN_SIZE, GAP_PRIMARY };
const int MAX_RESTORE_GAPS = 4 * MAX_CRTCS + 2;

struct RestoreGap {
    RestoreField field;
    unsigned long crtc;    // 0 for the screen's own fields
    unsigned long output;  // the output it drives as planned (or as read); 0 where none
};

// The planned layout against the one read back afterwards; returns how many
// gaps there are, filling in up to max of them.
int restoreGaps(const ScreenLayout &planned, const ScreenLayout &read, RestoreGap *gaps, int max);

// The one line the demo says about what is still not back, without its line
// break; names[i] is the name of gaps[i].output.
void describeRestoreGaps(const RestoreGap *gaps, const char *const *names, int count, char *line, size_t size);

// What the viewer gets where the picture is not the mode README.txt names:
// everything is drawn to the window's size and horizontal sizes are counted in
// README.txt's width. factor is what the viewer's window system scales the
// window by on top of that (1 where it shows it pixel for pixel); remedy,
// where there is one, what the user can do about it.
// A monitor that pans (a panning area larger than its mode) shows only part
// of the picture at a time: viewWidth x viewHeight of it, 0 where it shows all.
struct ViewerPicture {
    const char *why;
    WantedMode wanted;
    int width;  // the size the picture is drawn at
    int height;
    double factor;
    const char *remedy;
    const char *monitor;  // where viewWidth is set: the monitor that pans
    int viewWidth;
    int viewHeight;
};

ViewerPicture viewerPicture(const char *why, const WantedMode &wanted, int width, int height);
// The one line the demo says about such a picture, without its line break.
void describeViewerPicture(const ViewerPicture &picture, char *line, size_t size);

// The part of the viewer's message for a picture of width x height X pixels
// that the compositor scales: what it becomes on the monitor, and how large
// README.txt's widths and steps come out there (wantedWidth 0: not said).
void describeScaledPicture(char *text, size_t size, int width, int height, double scale, int wantedWidth);

// A Wayland compositor, told by the name its X window manager gives itself:
// they differ in where they put an X program's full-screen window and in
// what gives X programs the monitor's own pixels.
enum CompositorKind { OTHER_COMPOSITOR, WLROOTS_COMPOSITOR, MUTTER_COMPOSITOR, KWIN_COMPOSITOR };
CompositorKind compositorNamed(const char *windowManagerName);

const int MAX_COMPOSITOR_OUTPUTS = 16;
const int COMPOSITOR_OUTPUT_NAME_SIZE = 32;

// An output as its desktop shows it: the name its settings give it, its
// place and size as X programs see them, and the mode it is driven at.
struct CompositorOutput {
    char name[COMPOSITOR_OUTPUT_NAME_SIZE];
    int x;
    int y;
    int width;
    int height;
    int modeWidth;
    int modeHeight;
};

// The window a compositor placed, as X programs see it, among its outputs.
struct CompositorLanding {
    CompositorKind compositor;
    WantedMode wanted;
    int x;
    int y;
    int width;
    int height;
    int count;
    CompositorOutput outputs[MAX_COMPOSITOR_OUTPUTS];
};

// The output under the middle of the window; -1 where there is none.
int landedOutput(const CompositorLanding &landing);

// The one line about the picture on the output the window landed on, without
// its line break: its name, its scale, how large README.txt's widths come out
// there, another output that shows the same size to X, and what gives an
// exact picture on that compositor. False, and nothing to say, where the
// picture is exact.
bool describeCompositorPicture(const CompositorLanding &landing, char *line, size_t size);

// The line for a rate the monitor lacks at the wanted size: refresh is the
// rate it runs at instead, 0 where the window system does not say, and in
// whole hertz where the window system gives no more (Windows).
void describeMissingRate(const char *monitor, const WantedMode &wanted, double refresh, bool wholeHertz, char *line,
                         size_t size);

// Why a monitor does not switch to the wanted mode where it offers no mode of
// that size; turnedOffers says whether it has one of the size turned the
// other way, which README.txt would name as the viewer sees it.
void describeMissingMode(const char *monitor, const WantedMode &wanted, bool sideways, bool turnedOffers,
                         char *line, size_t size);
