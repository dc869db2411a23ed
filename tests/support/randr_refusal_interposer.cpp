// Preloaded into the real binary to play an X server that refuses a RandR
// request. GHOSTRAIL_FAKE_RANDR_REFUSE names the calls refused, counted from 1
// in each process among the calls that change the layout (XRRSetScreenSize,
// XRRSetCrtcConfig, XRRSetCrtcTransform, XRRSetPanning, XRRSetOutputPrimary):
// "demo:N" refuses the demo's N-th, "demo:N-" its N-th and every one after,
// and "watchdog:N" or "watchdog:N-" those of the process forked from it. A
// refused XRRSetCrtcConfig or XRRSetPanning returns RRSetConfigFailed without
// reaching the server; the others reach it with a value it rejects, so that it
// answers with an X error, as a server that cannot take a request does. Every
// call is written as a line to GHOSTRAIL_FAKE_RANDR_LOG, "demo 7
// XRRSetCrtcConfig", with " refused" where it was.
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

pid_t demoProcess;
int calls;

void countAfresh()
{
    calls = 0;
}

__attribute__((constructor)) void start()
{
    demoProcess = getpid();
    pthread_atfork(nullptr, nullptr, countAfresh);
}

const char *whose()
{
    return getpid() == demoProcess ? "demo" : "watchdog";
}

bool refusedNow()
{
    const char *refusing = getenv("GHOSTRAIL_FAKE_RANDR_REFUSE");
    size_t length = strlen(whose());
    if (!refusing || strncmp(refusing, whose(), length) != 0 || refusing[length] != ':')
        return false;
    char *end = nullptr;
    long first = strtol(refusing + length + 1, &end, 10);
    return *end == '-' ? calls >= first : calls == first;
}

// Counts the call, writes its line, and says whether it is refused.
bool refuse(const char *name)
{
    calls++;
    bool refused = refusedNow();
    if (const char *path = getenv("GHOSTRAIL_FAKE_RANDR_LOG")) {
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            char line[128];
            int size = snprintf(line, sizeof line, "%s %d %s%s\n", whose(), calls, name, refused ? " refused" : "");
            ssize_t written = write(fd, line, (size_t)size);
            (void)written;  // a test without its log fails on what it cannot read
            close(fd);
        }
    }
    return refused;
}

template <typename Function>
Function next(const char *name)
{
    return (Function)dlsym(RTLD_NEXT, name);
}

}  // namespace

extern "C" {

void XRRSetScreenSize(Display *display, Window window, int width, int height, int mmWidth, int mmHeight)
{
    static auto real = next<void (*)(Display *, Window, int, int, int, int)>("XRRSetScreenSize");
    if (refuse("XRRSetScreenSize"))
        width = height = 0;  // BadValue
    real(display, window, width, height, mmWidth, mmHeight);
}

Status XRRSetCrtcConfig(Display *display, XRRScreenResources *resources, RRCrtc crtc, Time timestamp, int x, int y,
                        RRMode mode, Rotation rotation, RROutput *outputs, int noutputs)
{
    static auto real = next<Status (*)(Display *, XRRScreenResources *, RRCrtc, Time, int, int, RRMode, Rotation,
                                       RROutput *, int)>("XRRSetCrtcConfig");
    if (refuse("XRRSetCrtcConfig"))
        return RRSetConfigFailed;
    return real(display, resources, crtc, timestamp, x, y, mode, rotation, outputs, noutputs);
}

void XRRSetCrtcTransform(Display *display, RRCrtc crtc, XTransform *transform, const char *filter, XFixed *params,
                         int nparams)
{
    static auto real = next<void (*)(Display *, RRCrtc, XTransform *, const char *, XFixed *, int)>(
        "XRRSetCrtcTransform");
    if (refuse("XRRSetCrtcTransform"))
        filter = "refused by the test";  // BadName
    real(display, crtc, transform, filter, params, nparams);
}

Status XRRSetPanning(Display *display, XRRScreenResources *resources, RRCrtc crtc, XRRPanning *panning)
{
    static auto real = next<Status (*)(Display *, XRRScreenResources *, RRCrtc, XRRPanning *)>("XRRSetPanning");
    if (refuse("XRRSetPanning"))
        return RRSetConfigFailed;
    return real(display, resources, crtc, panning);
}

void XRRSetOutputPrimary(Display *display, Window window, RROutput output)
{
    static auto real = next<void (*)(Display *, Window, RROutput)>("XRRSetOutputPrimary");
    if (refuse("XRRSetOutputPrimary"))
        output = 0x1fffffff;  // no output of the server's: BadRROutput
    real(display, window, output);
}

}  // extern "C"
