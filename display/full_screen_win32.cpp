// Where the picture goes on Windows: GLUT's game mode, which switches the
// primary display (or the one DISPLAY names) and opens its window at that
// display's origin. A refresh rate the display lacks is dropped and the mode
// tried again at the rate Windows picks. Where game mode does not come up the
// window covers one display as it is: the one that already shows README.txt's
// mode where one does, otherwise the primary one.
#include "display.h"

#include <GL/freeglut.h>
#include <stdio.h>
#include <windows.h>

static const char WINDOW_TITLE[] = "Ghostrail";

struct Wanted {
    int width;
    int height;
    int rate;  // 0 where none is asked for
};

struct MonitorSearch {
    Wanted wanted;
    RECT primary;
    RECT showing;
    bool shows;  // some display shows the wanted size already
};

static int widthOf(const RECT &rect)
{
    return rect.right - rect.left;
}

static int heightOf(const RECT &rect)
{
    return rect.bottom - rect.top;
}

static BOOL CALLBACK noteMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MonitorSearch *search = (MonitorSearch *)data;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfo(monitor, &info))
        return TRUE;
    bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    if (primary)
        search->primary = info.rcMonitor;
    if (widthOf(info.rcMonitor) == search->wanted.width && heightOf(info.rcMonitor) == search->wanted.height &&
        (!search->shows || primary)) {
        search->showing = info.rcMonitor;
        search->shows = true;
    }
    return TRUE;
}

static bool enterGameModeWithoutRate(const Wanted &wanted)
{
    char mode[64];
    snprintf(mode, sizeof mode, "%dx%d:32", wanted.width, wanted.height);
    glutGameModeString(mode);
    glutEnterGameMode();
    if (!glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        return false;
    fprintf(stderr, "ghostrail: the display has no %dx%d at %d Hz, so it runs at %d Hz\n", wanted.width,
            wanted.height, wanted.rate, glutGameModeGet(GLUT_GAME_MODE_REFRESH_RATE));
    return true;
}

static void openWindowOn(const RECT &monitor)
{
    glutInitWindowPosition(monitor.left, monitor.top);
    glutInitWindowSize(widthOf(monitor), heightOf(monitor));
    glutCreateWindow(WINDOW_TITLE);
    // Windows first fits the window to the display with its title bar; full
    // screen it covers the display it stands on.
    glutFullScreen();
}

void enterFullScreen()
{
    int rate = glutGameModeGet(GLUT_GAME_MODE_REFRESH_RATE);
    Wanted wanted = {glutGameModeGet(GLUT_GAME_MODE_WIDTH), glutGameModeGet(GLUT_GAME_MODE_HEIGHT),
                     rate > 0 ? rate : 0};
    glutEnterGameMode();
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE) || (wanted.rate > 0 && enterGameModeWithoutRate(wanted)))
        return;

    MonitorSearch search = {};
    search.wanted = wanted;
    EnumDisplayMonitors(nullptr, nullptr, noteMonitor, (LPARAM)&search);
    const RECT &monitor = search.shows ? search.showing : search.primary;
    openWindowOn(monitor);
    if (search.shows)
        return;
    char consequence[96] = "";
    if (wanted.width > 0 && widthOf(monitor) != wanted.width)
        snprintf(consequence, sizeof consequence, ", and widths and steps come out %.2f times as large",
                 (double)widthOf(monitor) / wanted.width);
    else if (wanted.width > 0)
        snprintf(consequence, sizeof consequence, ", widths and steps exact but not the mode's height");
    fprintf(stderr,
            "ghostrail: the display could not be switched to %dx%d; the window covers the primary display as it "
            "is, so the picture is not exact: it is %dx%d%s\n",
            wanted.width, wanted.height, widthOf(monitor), heightOf(monitor), consequence);
}
