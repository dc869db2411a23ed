// Preloaded into the real binary to stand in for a driver with swap control.
// GHOSTRAIL_FAKE_GLX_EXTENSIONS is appended to the GLX extension string; every
// lookup of a swap-interval entry point, and every call of one, is written as a
// line to the file GHOSTRAIL_FAKE_GLX_LOG. With GHOSTRAIL_FAKE_GLX_NO_ENTRY set
// the lookups find nothing.
//
// It also plays the display's refresh. With GHOSTRAIL_FAKE_SWAP_HZ set, every
// glXSwapBuffers returns at the next tick of a clock at that rate, as with
// vertical sync, whatever rate the X server reports; the swaps numbered (from
// 1) in the comma-separated GHOSTRAIL_FAKE_SWAP_SKIPS miss a tick and return at
// the one after, and so does a swap that comes after its tick. Every
// GHOSTRAIL_FAKE_SWAP_LATE_EVERY-th swap returns GHOSTRAIL_FAKE_SWAP_LATE (a
// share of a period) after its tick. The swaps in GHOSTRAIL_FAKE_SWAP_SHARES
// return at once, on the tick of the swap before where no tick has passed
// since. Where GLX_OML_sync_control is advertised, glXGetSyncValuesOML counts
// the refreshes: one per swap and two for a skipping one without the clock,
// the clock's ticks with it. Each missed tick is written to the log, and with
// GHOSTRAIL_FAKE_SWAP_LOG every swap writes a line there, "swap N tick T late
// L at NS": the tick it landed on, how late it returned, in periods, and when
// (CLOCK_MONOTONIC), as measured just before it returned, which on a busy CPU
// may be well after the tick (the log is written when the demo exits).
// GHOSTRAIL_FAKE_SWAP_MARK, "N:path", creates the file once N swaps are done.
// Everything else goes on to the real libGL.
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

namespace {

int64_t swaps;
int64_t refreshes;

// The swap before: its tick and when it returned.
int64_t lastTickNs;
int64_t lastReturnNs;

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

std::set<int64_t> numbersIn(const char *variable)
{
    std::set<int64_t> numbers;
    std::istringstream list(getenv(variable) ? getenv(variable) : "");
    std::string number;
    while (std::getline(list, number, ','))
        numbers.insert(std::stoll(number));
    return numbers;
}

double numberFrom(const char *variable)
{
    const char *value = getenv(variable);
    return value ? atof(value) : 0;
}

void sleepUntil(int64_t ns)
{
    timespec until = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

// The refreshes from the previous swap's tick to this one's: one, two for a
// skipping swap, more when the swap came after the tick it was due on, none
// for a swap that shares the tick before. Sleeps until that tick, and as late
// after it as asked.
int64_t waitForTick(double hz, int64_t ticks, bool share, double late)
{
    int64_t periodNs = (int64_t)(1e9 / hz);
    int64_t now = nowNs();
    int64_t tickNs = share ? now / periodNs * periodNs : (now / periodNs + ticks) * periodNs;
    if (lastTickNs && !share && tickNs < lastTickNs + ticks * periodNs)
        tickNs = lastTickNs + ticks * periodNs;
    int64_t refreshes = lastTickNs ? (tickNs - lastTickNs) / periodNs : 1;
    lastTickNs = tickNs;
    sleepUntil(tickNs + (int64_t)(late * periodNs));
    return refreshes;
}

// One line per swap, in memory until the demo exits, so that writing it never
// delays a swap; only the process that swapped writes it, not one forked from
// it (the demo's watchdog).
std::string swapLines;
pid_t swappingProcess;

void logSwap(double hz)
{
    if (hz <= 0 || swaps == 0)
        return;
    if (!swappingProcess) {
        swappingProcess = getpid();
        swapLines.reserve(1 << 20);
    }
    double periodNs = (double)(int64_t)(1e9 / hz);
    char line[128];
    snprintf(line, sizeof line, "swap %lld tick %lld late %.4f at %lld\n", (long long)swaps,
             (long long)(lastTickNs / (int64_t)periodNs), (lastReturnNs - lastTickNs) / periodNs,
             (long long)lastReturnNs);
    swapLines += line;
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
    static const std::set<int64_t> skips = numbersIn("GHOSTRAIL_FAKE_SWAP_SKIPS");
    static const std::set<int64_t> shares = numbersIn("GHOSTRAIL_FAKE_SWAP_SHARES");
    static const double hz = numberFrom("GHOSTRAIL_FAKE_SWAP_HZ");
    static const double late = numberFrom("GHOSTRAIL_FAKE_SWAP_LATE");
    static const int64_t lateEvery = (int64_t)numberFrom("GHOSTRAIL_FAKE_SWAP_LATE_EVERY");
    logSwap(hz);
    real(display, drawable);
    swaps++;
    int64_t ticks = skips.count(swaps) ? 2 : 1;
    if (hz > 0)
        ticks = waitForTick(hz, ticks, shares.count(swaps) > 0, lateEvery && swaps % lateEvery == 0 ? late : 0);
    refreshes += ticks;
    if (ticks > 1)
        logLine("missed " + std::to_string(ticks - 1) + " before swap " + std::to_string(swaps));
    markWhenDone();
    lastReturnNs = nowNs();
}

// The last swap's line, and the log with it, as the demo exits.
__attribute__((destructor)) static void logLastSwap()
{
    logSwap(numberFrom("GHOSTRAIL_FAKE_SWAP_HZ"));
    const char *path = getenv("GHOSTRAIL_FAKE_SWAP_LOG");
    if (!path || swappingProcess != getpid())
        return;
    if (FILE *log = fopen(path, "w")) {
        fputs(swapLines.c_str(), log);
        fclose(log);
    }
}
}
