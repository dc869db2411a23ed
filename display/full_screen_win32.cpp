// Where the picture goes on Windows: GLUT's game mode at the mode the core
// chose from those the display device lists, which switches that device and
// opens its window at the display's origin; otherwise a window over one
// display as it is, which the core picks.
#include "display_backend.h"
#include "display_win32.h"

#include <GL/freeglut.h>
#include <stdio.h>
#include <windows.h>

static const char WINDOW_TITLE[] = "Ghostrail";
static const DWORD COLOUR_DEPTH = 32;

// The rate of each offered mode as Windows lists it, which GLUT asks for exactly.
static int listedRates[MAX_OFFERED_MODES];
static OfferedMode listedModes[MAX_OFFERED_MODES];
static int listedCount;

struct MonitorSearch {
    const char *device;  // null for the primary display
    int width;           // 0 for any size
    int height;
    MonitorInfo found;
    bool shows;
    bool firstFound;  // the one found is the primary, or the device asked for
};

static void noteMonitor(const MONITORINFOEX &info, MonitorInfo *monitor)
{
    snprintf(monitor->name, sizeof monitor->name, "%s", info.szDevice);
    monitor->x = info.rcMonitor.left;
    monitor->y = info.rcMonitor.top;
    monitor->width = info.rcMonitor.right - info.rcMonitor.left;
    monitor->height = info.rcMonitor.bottom - info.rcMonitor.top;
    DEVMODE mode = {};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettings(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
        monitor->refresh = mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 0;
        monitor->wholeHertz = true;
        monitor->sideways = mode.dmDisplayOrientation == DMDO_90 || mode.dmDisplayOrientation == DMDO_270;
    }
}

static BOOL CALLBACK searchMonitor(HMONITOR handle, HDC, LPRECT, LPARAM data)
{
    MonitorSearch *search = (MonitorSearch *)data;
    MONITORINFOEX info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfo(handle, &info))
        return TRUE;
    bool first = search->device ? strcmp(info.szDevice, search->device) == 0
                                : (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    MonitorInfo monitor = {};
    noteMonitor(info, &monitor);
    bool fits = search->width == 0 || (monitor.width == search->width && monitor.height == search->height);
    if (fits && (!search->shows || (first && !search->firstFound))) {
        search->firstFound = first;
        search->found = monitor;
        search->shows = true;
    }
    return TRUE;
}

// The primary display (or the device DISPLAY names) where it fits, otherwise
// the first that does.
static bool findMonitor(int width, int height, MonitorInfo *monitor)
{
    MonitorSearch search = {};
    search.device = displayDeviceName();
    search.width = width;
    search.height = height;
    EnumDisplayMonitors(nullptr, nullptr, searchMonitor, (LPARAM)&search);
    if (search.shows)
        *monitor = search.found;
    return search.shows;
}

bool platformPrimary(MonitorInfo *monitor, OfferedMode *modes, int *count, const char **)
{
    if (!findMonitor(0, 0, monitor))
        return false;
    listedCount = 0;
    DEVMODE mode = {};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; listedCount < MAX_OFFERED_MODES && EnumDisplaySettings(displayDeviceName(), i, &mode); i++) {
        if (mode.dmBitsPerPel != COLOUR_DEPTH)
            continue;
        listedRates[listedCount] = (int)mode.dmDisplayFrequency;
        listedModes[listedCount] = {(int)mode.dmPelsWidth, (int)mode.dmPelsHeight,
                                    mode.dmDisplayFrequency > 1 ? (double)mode.dmDisplayFrequency : 0.0, false};
        listedCount++;
    }
    for (int i = 0; i < listedCount; i++)
        modes[i] = listedModes[i];
    *count = listedCount;
    return true;
}

bool platformSwitch(const MonitorInfo &primary, int mode, MonitorInfo *switched, char *why, size_t size)
{
    const OfferedMode &chosen = listedModes[mode];
    char modeString[64];
    snprintf(modeString, sizeof modeString, "%dx%d:%lu@%d", chosen.width, chosen.height, COLOUR_DEPTH,
             listedRates[mode]);
    glutGameModeString(modeString);
    glutEnterGameMode();
    if (!glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
        snprintf(why, size, "Windows refused to switch %s to %dx%d", primary.name, chosen.width, chosen.height);
        return false;
    }
    switched->width = chosen.width;
    switched->height = chosen.height;
    switched->refresh = chosen.refresh;
    return true;
}

bool platformMonitorShowing(int width, int height, MonitorInfo *monitor)
{
    return width > 0 && height > 0 && findMonitor(width, height, monitor);
}

void platformOpenWindow(const MonitorInfo &monitor, bool switched, const WantedMode &)
{
    if (!switched) {
        glutInitWindowPosition(monitor.x, monitor.y);
        glutInitWindowSize(monitor.width, monitor.height);
        glutCreateWindow(WINDOW_TITLE);
        // Windows first fits the window to the display with its title bar;
        // full screen it covers the display it stands on.
        glutFullScreen();
        return;
    }
    // GLUT names its game-mode window after itself, in the taskbar and Alt-Tab.
    glutSetWindowTitle(WINDOW_TITLE);
}
