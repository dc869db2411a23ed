// Preloaded into the demo by ghostrail-pacing. It wraps glXSwapBuffers and
// notes when each swap returns, and the driver's refresh and swap counters
// where it offers GLX_OML_sync_control, in the record the wrapper shares with
// it. Per frame it only reads the clock (and the counters) and stores them:
// nothing is allocated and nothing is written out. The display's refresh rate
// and the driver's extensions are read once, before the first swap.
#include "pacing_record.h"

#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapBuffersProc)(Display *display, GLXDrawable drawable);
typedef Bool (*GetSyncValuesProc)(Display *display, GLXDrawable drawable, int64_t *ust, int64_t *msc,
                                  int64_t *sbc);

// Null unless the wrapper started this process and it is the one that swaps:
// the library is loaded into every process the demo forks.
static PacingRecord *record;
static bool prepared;
static GetSyncValuesProc getSyncValues;

__attribute__((constructor)) static void mapRecord()
{
    const char *variable = getenv(PACING_RECORD_FD_VARIABLE);
    if (!variable)
        return;
    char *end = nullptr;
    long fd = strtol(variable, &end, 10);
    unsetenv(PACING_RECORD_FD_VARIABLE);
    struct stat info;
    if (*end || fd <= STDERR_FILENO || fd > 65535 || fstat((int)fd, &info) != 0 ||
        (size_t)info.st_size != sizeof(PacingRecord))
        return;
    void *mapped = mmap(nullptr, sizeof(PacingRecord), PROT_READ | PROT_WRITE, MAP_SHARED, (int)fd, 0);
    close((int)fd);
    if (mapped == MAP_FAILED)
        return;
    if (((PacingRecord *)mapped)->magic != PACING_RECORD_MAGIC) {
        munmap(mapped, sizeof(PacingRecord));
        return;
    }
    record = (PacingRecord *)mapped;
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

// The mode of the CRTC that shows the screen's origin, where the demo's window
// sits; the first lit CRTC where none does.
static double randrRefreshHz(Display *display)
{
    int event, error, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 3))
        return 0;
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return 0;
    RRMode shown = None;
    for (int i = 0; i < resources->ncrtc; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        bool atOrigin = crtc->x <= 0 && crtc->y <= 0 && crtc->x + (int)crtc->width > 0 &&
                        crtc->y + (int)crtc->height > 0;
        if (crtc->mode != None && (shown == None || atOrigin))
            shown = crtc->mode;
        XRRFreeCrtcInfo(crtc);
        if (shown != None && atOrigin)
            break;
    }
    double hz = 0;
    for (int i = 0; i < resources->nmode; i++) {
        const XRRModeInfo &mode = resources->modes[i];
        if (mode.id == shown)
            hz = refreshFromTimings((double)mode.dotClock, mode.hTotal, mode.vTotal, mode.modeFlags);
    }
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

static void readRefreshRate(Display *display)
{
    const char *source = "RandR";
    double hz = randrRefreshHz(display);
    if (hz <= 0) {
        source = "XF86VidMode";
        hz = vidModeRefreshHz(display);
    }
    if (hz > 0) {
        record->refreshHz = hz;
        strncpy(record->refreshSource, source, sizeof record->refreshSource - 1);
    }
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
    getSyncValues = (GetSyncValuesProc)glXGetProcAddressARB((const GLubyte *)"glXGetSyncValuesOML");
    int64_t ust, msc, sbc;
    if (getSyncValues && !getSyncValues(display, drawable, &ust, &msc, &sbc))
        getSyncValues = nullptr;
    record->counters = getSyncValues != nullptr;
}

// Claims the record for this process, the first to swap, and reads what the
// frames are judged against.
static void prepare(Display *display, GLXDrawable drawable)
{
    prepared = true;
    int32_t unclaimed = 0;
    if (!__atomic_compare_exchange_n(&record->ownerPid, &unclaimed, (int32_t)getpid(), false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)) {
        record = nullptr;
        return;
    }
    readRefreshRate(display);
    readDriverExtensions(display, drawable);
}

static void noteSwap(Display *display, GLXDrawable drawable)
{
    uint64_t n = record->frames;
    if (n < record->capacity) {
        PacingFrame &frame = record->frame[n];
        frame.returnedNs = nowNs();
        int64_t ust, msc, sbc;
        if (getSyncValues && getSyncValues(display, drawable, &ust, &msc, &sbc)) {
            frame.msc = msc;
            frame.sbc = sbc;
        } else {
            frame.msc = frame.sbc = -1;
        }
    }
    record->frames = n + 1;
}

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    static SwapBuffersProc realSwap = (SwapBuffersProc)dlsym(RTLD_NEXT, "glXSwapBuffers");
    if (record && !prepared)
        prepare(display, drawable);
    realSwap(display, drawable);
    if (record)
        noteSwap(display, drawable);
}
