// Preloaded into the demo by ghostrail-pacing. It wraps glXSwapBuffers and
// notes when each swap was called and when it returned, and the driver's
// refresh and swap counters where it offers GLX_OML_sync_control, in the
// record the wrapper shares with it. Per frame it only reads the clock (and the
// counters), stores them, and looks without waiting whether the X server has
// told of a mode change: nothing is allocated and nothing is written out. The
// refresh rate of the output the demo's window is on and the driver's
// extensions are read at the first swap; the rate again whenever RandR tells,
// on a connection of the library's own, that a screen or CRTC changed.
#include "pacing_record.h"

#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

typedef void (*SwapBuffersProc)(Display *display, GLXDrawable drawable);
typedef Bool (*GetSyncValuesProc)(Display *display, GLXDrawable drawable, int64_t *ust, int64_t *msc,
                                  int64_t *sbc);

// Null unless this is the process the wrapper started: a child forked from it
// inherits the mapping, which the fork handler lets go of.
static PacingRecord *record;

enum { UNPREPARED, PREPARING, PREPARED };
static int preparation = UNPREPARED;
static GetSyncValuesProc getSyncValues;

// The library's own connection, on which RandR tells of mode changes; the
// drawable whose output's rate is followed; the rate noted last; and 1 while
// one thread reads the connection.
static Display *watch;
static int randrEventBase;
static GLXDrawable watched;
static double lastHz;
static int watching;

static void forgetRecordInChild()
{
    record = nullptr;
}

// A descriptor the wrapper handed over in the variable, which is taken away
// so that nothing the demo starts sees it; -1 without one.
static int takeDescriptor(const char *variable)
{
    const char *value = getenv(variable);
    if (!value)
        return -1;
    char *end = nullptr;
    long fd = strtol(value, &end, 10);
    bool valid = *value && !*end && fd > STDERR_FILENO && fd <= 65535;
    unsetenv(variable);
    return valid ? (int)fd : -1;
}

// The wrapper put the library first in LD_PRELOAD as /proc/self/fd/N. Once N
// is closed that names whatever a program started from the demo has open as
// N, so those programs get the list as it was before the wrapper.
static void dropOwnPreload(int library)
{
    const char *list = getenv("LD_PRELOAD");
    char own[32];
    int length = snprintf(own, sizeof own, "/proc/self/fd/%d", library);
    if (!list || strncmp(list, own, (size_t)length) != 0 || (list[length] && list[length] != ':'))
        return;
    if (list[length])
        setenv("LD_PRELOAD", list + length + 1, 1);
    else
        unsetenv("LD_PRELOAD");
}

__attribute__((constructor)) static void mapRecord()
{
    // The wrapper hands the library over as an open file; the loader has mapped it.
    int library = takeDescriptor(PACING_LIBRARY_FD_VARIABLE);
    if (library >= 0) {
        dropOwnPreload(library);
        close(library);
    }
    int fd = takeDescriptor(PACING_RECORD_FD_VARIABLE);
    struct stat info;
    if (fd < 0)
        return;
    void *mapped = MAP_FAILED;
    if (fstat(fd, &info) == 0 && (size_t)info.st_size == sizeof(PacingRecord))
        mapped = mmap(nullptr, sizeof(PacingRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return;
    PacingRecord *shared = (PacingRecord *)mapped;
    if (shared->magic != PACING_RECORD_MAGIC || shared->ownerPid != getpid()) {
        munmap(mapped, sizeof(PacingRecord));
        return;
    }
    record = shared;
    pthread_atfork(nullptr, nullptr, forgetRecordInChild);
}

static int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static double refreshFromTimings(double dotClockHz, unsigned hTotal, unsigned vTotal, unsigned long flags)
{
    if (dotClockHz <= 0 || hTotal == 0 || vTotal == 0)
        return 0;
    double hz = dotClockHz / ((double)hTotal * vTotal);
    if (flags & RR_Interlace)
        hz *= 2;
    if (flags & RR_DoubleScan)
        hz /= 2;
    return hz;
}

static bool xErrorSeen;

static int noteXError(Display *, XErrorEvent *)
{
    xErrorSeen = true;
    return 0;
}

// The X errors of the library's own requests are its own: the demo's handler,
// which is the process's, would end the demo for them.
static XErrorHandler holdXErrors()
{
    xErrorSeen = false;
    return XSetErrorHandler(noteXError);
}

static void releaseXErrors(Display *display, XErrorHandler previous)
{
    XSync(display, False);
    XSetErrorHandler(previous);
}

// The centre of the window on the screen. The drawable may be no window at
// all (a pixmap or a pbuffer): the error that brings is the library's own.
static bool windowCentre(Display *display, GLXDrawable drawable, int &x, int &y)
{
    XErrorHandler previous = holdXErrors();
    Window root = None, child = None;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    bool found = XGetGeometry(display, drawable, &root, &left, &top, &width, &height, &border, &depth) &&
                 XTranslateCoordinates(display, drawable, root, (int)width / 2, (int)height / 2, &x, &y, &child);
    releaseXErrors(display, previous);
    return found && !xErrorSeen;
}

static bool holds(const XRRCrtcInfo *crtc, int x, int y)
{
    return x >= crtc->x && y >= crtc->y && x < crtc->x + (int)crtc->width && y < crtc->y + (int)crtc->height;
}

// The mode of the CRTC whose picture holds the window's centre; where the
// window cannot be placed, the one at the screen's origin, and the first lit
// one where none is there. Names the output it drives, where asked.
static double randrRefreshHz(Display *display, GLXDrawable drawable, char *outputName, size_t nameSize)
{
    int event, error, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 3))
        return 0;
    int x = 0, y = 0;
    windowCentre(display, drawable, x, y);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return 0;
    RRMode shown = None;
    RROutput output = None;
    for (int i = 0; i < resources->ncrtc; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        bool there = crtc->mode != None && holds(crtc, x, y);
        if (crtc->mode != None && (shown == None || there)) {
            shown = crtc->mode;
            output = crtc->noutput > 0 ? crtc->outputs[0] : None;
        }
        XRRFreeCrtcInfo(crtc);
        if (there)
            break;
    }
    double hz = 0;
    for (int i = 0; i < resources->nmode; i++) {
        const XRRModeInfo &mode = resources->modes[i];
        if (mode.id == shown)
            hz = refreshFromTimings((double)mode.dotClock, mode.hTotal, mode.vTotal, mode.modeFlags);
    }
    XRROutputInfo *info = output != None && outputName ? XRRGetOutputInfo(display, resources, output) : nullptr;
    if (info && hz > 0)
        memcpy(outputName, info->name, std::min(nameSize - 1, strlen(info->name)));
    if (info)
        XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    return hz;
}

static double vidModeRefreshHz(Display *display)
{
    int event, error, dotClockKHz = 0;
    XF86VidModeModeLine line;
    if (!XF86VidModeQueryExtension(display, &event, &error) ||
        !XF86VidModeGetModeLine(display, DefaultScreen(display), &dotClockKHz, &line))
        return 0;
    if (line.privsize)
        XFree(line.c_private);
    // The mode flags carry the same bits as RandR's.
    return refreshFromTimings(dotClockKHz * 1000.0, line.htotal, line.vtotal, line.flags);
}

static void readRefreshRate(Display *display, GLXDrawable drawable)
{
    static const char RANDR[] = "RandR", VIDMODE[] = "XF86VidMode";
    double hz = randrRefreshHz(display, drawable, record->outputName, sizeof record->outputName);
    const char *source = RANDR;
    size_t length = sizeof RANDR;
    if (hz <= 0) {
        hz = vidModeRefreshHz(display);
        source = VIDMODE;
        length = sizeof VIDMODE;
    }
    if (hz > 0) {
        record->refreshHz = hz;
        memcpy(record->refreshSource, source, length);
    }
    lastHz = hz;
}

// A connection of the library's own, on which RandR tells of every change of
// the screen and its CRTCs; none where there is no RandR 1.3.
static void startWatching(Display *display, GLXDrawable drawable)
{
    Display *own = XOpenDisplay(DisplayString(display));
    if (!own)
        return;
    fcntl(ConnectionNumber(own), F_SETFD, FD_CLOEXEC);
    int error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(own, &randrEventBase, &error) || !XRRQueryVersion(own, &major, &minor) ||
        (major == 1 && minor < 3)) {
        XCloseDisplay(own);
        return;
    }
    XErrorHandler previous = holdXErrors();
    XRRSelectInput(own, DefaultRootWindow(own), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    releaseXErrors(own, previous);
    watch = own;
    watched = drawable;
}

// Notes the rate of the window's output when RandR has told of a change and
// it differs from the one noted last. Costs one poll of the connection when
// nothing came.
static void noteRateChanges()
{
    if (!watch || __atomic_exchange_n(&watching, 1, __ATOMIC_ACQUIRE))
        return;
    pollfd readable = {ConnectionNumber(watch), POLLIN, 0};
    if (XEventsQueued(watch, QueuedAlready) > 0 || poll(&readable, 1, 0) > 0) {
        XErrorHandler previous = holdXErrors();
        bool changed = false;
        while (XEventsQueued(watch, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(watch, &event);
            if (event.type == randrEventBase + RRScreenChangeNotify || event.type == randrEventBase + RRNotify) {
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        double hz = changed ? randrRefreshHz(watch, watched, nullptr, 0) : 0;
        releaseXErrors(watch, previous);
        uint32_t noted = record->rateChanges;
        if (hz > 0 && fabs(hz - lastHz) > hz * 1e-6 && noted < PACING_RATE_CHANGES) {
            record->rateChange[noted] = {__atomic_load_n(&record->frames, __ATOMIC_RELAXED), hz};
            record->rateChanges = noted + 1;
            lastHz = hz;
        }
    }
    __atomic_store_n(&watching, 0, __ATOMIC_RELEASE);
}

static void readDriverExtensions(Display *display, GLXDrawable drawable)
{
    const char *extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions)
        return;
    record->swapControl = strstr(extensions, "GLX_EXT_swap_control") || strstr(extensions, "GLX_MESA_swap_control") ||
                          strstr(extensions, "GLX_SGI_swap_control");
    if (!strstr(extensions, "GLX_OML_sync_control"))
        return;
    GetSyncValuesProc found = (GetSyncValuesProc)glXGetProcAddressARB((const GLubyte *)"glXGetSyncValuesOML");
    int64_t ust, msc, sbc;
    if (found && !found(display, drawable, &ust, &msc, &sbc))
        found = nullptr;
    record->counters = found != nullptr;
    getSyncValues = found;
}

// The first thread to swap reads what the frames are judged against; the
// others go on timing their swaps meanwhile, without the counters.
static bool prepared(Display *display, GLXDrawable drawable)
{
    int state = __atomic_load_n(&preparation, __ATOMIC_ACQUIRE);
    if (state != UNPREPARED)
        return state == PREPARED;
    int unprepared = UNPREPARED;
    if (!__atomic_compare_exchange_n(&preparation, &unprepared, PREPARING, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return false;
    readRefreshRate(display, drawable);
    readDriverExtensions(display, drawable);
    startWatching(display, drawable);
    __atomic_store_n(&preparation, PREPARED, __ATOMIC_RELEASE);
    return true;
}

static void noteSwap(Display *display, GLXDrawable drawable, bool withCounters, int64_t called)
{
    int64_t returned = nowNs();
    int64_t ust, msc = -1, sbc = -1;
    if (!withCounters || !getSyncValues || !getSyncValues(display, drawable, &ust, &msc, &sbc))
        msc = sbc = -1;
    uint64_t n = __atomic_fetch_add(&record->frames, 1, __ATOMIC_RELAXED);
    if (n < PACING_CAPACITY)
        record->frame[n] = {called, returned, msc, sbc};
}

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    static SwapBuffersProc realSwap = (SwapBuffersProc)dlsym(RTLD_NEXT, "glXSwapBuffers");
    bool withCounters = record && prepared(display, drawable);
    int64_t called = nowNs();
    realSwap(display, drawable);
    if (record) {
        noteSwap(display, drawable, withCounters, called);
        noteRateChanges();
    }
}
