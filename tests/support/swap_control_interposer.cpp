// Preloaded into the real binary to stand in for a driver with swap control.
// GHOSTRAIL_FAKE_GLX_EXTENSIONS is appended to the GLX extension string; every
// lookup of a swap-interval entry point, and every call of one, is written as a
// line to the file GHOSTRAIL_FAKE_GLX_LOG. With GHOSTRAIL_FAKE_GLX_NO_ENTRY set
// the lookups find nothing.
//
// It also plays the display's refresh. With GHOSTRAIL_FAKE_SWAP_HZ set, every
// glXSwapBuffers returns at the next tick of a clock at that rate, as with
// vertical sync; the swaps numbered (from 1) in the comma-separated
// GHOSTRAIL_FAKE_SWAP_SKIPS miss a tick and return at the one after, and so
// does a swap that comes after its tick. Each missed tick is written to the
// log. Where GLX_OML_sync_control is advertised, glXGetSyncValuesOML counts the
// refreshes: one per swap and two for a skipping one without the clock, the
// clock's ticks with it.
// GHOSTRAIL_FAKE_SWAP_MARK, "N:path", creates the file once N swaps are done.
// Everything else goes on to the real libGL.
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <set>
#include <sstream>
#include <string>

namespace {

int64_t swaps;
int64_t refreshes;

int64_t nowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void logLine(const std::string &line)
{
    const char *path = getenv("GHOSTRAIL_FAKE_GLX_LOG");
    if (!path)
        return;
    FILE *log = fopen(path, "a");
    if (!log)
        return;
    fprintf(log, "%s\n", line.c_str());
    fclose(log);
}

void fakeSwapIntervalEXT(Display *, GLXDrawable drawable, int interval)
{
    logLine("glXSwapIntervalEXT " + std::to_string(interval) + (drawable ? "" : " without a drawable"));
}

int fakeSwapIntervalMESA(unsigned int interval)
{
    logLine("glXSwapIntervalMESA " + std::to_string(interval));
    return 0;
}

int fakeSwapIntervalSGI(int interval)
{
    logLine("glXSwapIntervalSGI " + std::to_string(interval));
    return 0;
}

Bool fakeGetSyncValuesOML(Display *, GLXDrawable, int64_t *ust, int64_t *msc, int64_t *sbc)
{
    *ust = nowNs() / 1000;
    *msc = 1000 + refreshes;
    *sbc = swaps;
    return True;
}

typedef void (*Function)();

Function fakeFor(const char *name)
{
    if (strcmp(name, "glXSwapIntervalEXT") == 0)
        return (Function)fakeSwapIntervalEXT;
    if (strcmp(name, "glXSwapIntervalMESA") == 0)
        return (Function)fakeSwapIntervalMESA;
    if (strcmp(name, "glXSwapIntervalSGI") == 0)
        return (Function)fakeSwapIntervalSGI;
    if (strcmp(name, "glXGetSyncValuesOML") == 0)
        return (Function)fakeGetSyncValuesOML;
    return nullptr;
}

std::set<int64_t> skippingSwaps()
{
    std::set<int64_t> skips;
    std::istringstream list(getenv("GHOSTRAIL_FAKE_SWAP_SKIPS") ? getenv("GHOSTRAIL_FAKE_SWAP_SKIPS") : "");
    std::string number;
    while (std::getline(list, number, ','))
        skips.insert(std::stoll(number));
    return skips;
}

// The refreshes from the previous swap's tick to this one's: one, two for a
// skipping swap, and more when the swap came after the tick it was due on.
// Returns at that tick.
int64_t waitForTick(double hz, int64_t ticks)
{
    static int64_t lastTickNs;
    int64_t periodNs = (int64_t)(1e9 / hz);
    int64_t firstTickAfterNow = (nowNs() / periodNs + 1) * periodNs;
    int64_t tickNs = firstTickAfterNow + (ticks - 1) * periodNs;
    if (lastTickNs && tickNs < lastTickNs + ticks * periodNs)
        tickNs = lastTickNs + ticks * periodNs;
    int64_t refreshes = lastTickNs ? (tickNs - lastTickNs) / periodNs : 1;
    lastTickNs = tickNs;
    timespec tick = {(time_t)(tickNs / 1000000000), (long)(tickNs % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) != 0) {
    }
    return refreshes;
}

void markWhenDone()
{
    static const char *mark = getenv("GHOSTRAIL_FAKE_SWAP_MARK");
    if (!mark || swaps != atoll(mark))
        return;
    const char *path = strchr(mark, ':');
    if (FILE *file = path ? fopen(path + 1, "w") : nullptr)
        fclose(file);
}

}  // namespace

extern "C" {

const char *glXQueryExtensionsString(Display *display, int screen)
{
    typedef const char *(*Query)(Display *, int);
    static Query real = (Query)dlsym(RTLD_NEXT, "glXQueryExtensionsString");
    static std::string extended;
    const char *extensions = real(display, screen);
    const char *extra = getenv("GHOSTRAIL_FAKE_GLX_EXTENSIONS");
    if (!extra || !extensions)
        return extensions;
    extended = std::string(extensions) + " " + extra + " ";
    return extended.c_str();
}

Function glXGetProcAddressARB(const GLubyte *name)
{
    typedef Function (*Lookup)(const GLubyte *);
    static Lookup real = (Lookup)dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    Function fake = fakeFor((const char *)name);
    if (!fake)
        return real(name);
    logLine(std::string("lookup ") + (const char *)name);
    return getenv("GHOSTRAIL_FAKE_GLX_NO_ENTRY") ? nullptr : fake;
}

Function glXGetProcAddress(const GLubyte *name)
{
    return glXGetProcAddressARB(name);
}

void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    typedef void (*Swap)(Display *, GLXDrawable);
    static Swap real = (Swap)dlsym(RTLD_NEXT, "glXSwapBuffers");
    static const std::set<int64_t> skips = skippingSwaps();
    static const double hz = getenv("GHOSTRAIL_FAKE_SWAP_HZ") ? atof(getenv("GHOSTRAIL_FAKE_SWAP_HZ")) : 0;
    real(display, drawable);
    swaps++;
    int64_t ticks = skips.count(swaps) ? 2 : 1;
    if (hz > 0)
        ticks = waitForTick(hz, ticks);
    refreshes += ticks;
    if (ticks > 1)
        logLine("missed " + std::to_string(ticks - 1) + " before swap " + std::to_string(swaps));
    markWhenDone();
}
}
