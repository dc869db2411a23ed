// Preloaded into the real binary to stand in for a driver with swap control.
// GHOSTRAIL_FAKE_GLX_EXTENSIONS is appended to the GLX extension string; every
// lookup of a swap-interval entry point, and every call of one, is written as a
// line to the file GHOSTRAIL_FAKE_GLX_LOG. With GHOSTRAIL_FAKE_GLX_NO_ENTRY set
// the lookups find nothing.
//
// It also plays the display's refresh. With GHOSTRAIL_FAKE_SWAP_HZ set, a clock
// ticks at that rate, whatever rate the X server reports, and every
// glXSwapBuffers lands on the first tick after it was called that is at least
// GHOSTRAIL_FAKE_SWAP_INTERVAL ticks (1 unless set) after the tick of the swap
// before, as with vertical sync, and returns then. The swaps numbered (from 1)
// in the comma-separated GHOSTRAIL_FAKE_SWAP_SKIPS miss that tick and land on
// the one after. Every GHOSTRAIL_FAKE_SWAP_LATE_EVERY-th swap returns
// GHOSTRAIL_FAKE_SWAP_LATE (a share of a period) after its tick. The swaps in
// GHOSTRAIL_FAKE_SWAP_SHARES return at once, on the tick of the swap before
// where no tick has passed since. With GHOSTRAIL_FAKE_SWAP_JITTER, each period
// is longer or shorter by up to that share, at random from
// GHOSTRAIL_FAKE_SWAP_SEED, as a variable refresh rate wanders; with
// GHOSTRAIL_FAKE_SWAP_HZ_FROM, "N:HZ", the clock ticks at HZ from swap N on,
// its first tick then one new period after the last old one. Where
// GLX_OML_sync_control is advertised, glXGetSyncValuesOML counts the
// refreshes: one per swap and two for a skipping one without the clock, the
// clock's ticks with it. Each missed tick is written to the log, and with
// GHOSTRAIL_FAKE_SWAP_LOG every swap writes a line there, "swap N tick T late
// L at NS hz H": the tick it landed on, counted from the first, how late it
// returned, in periods, when (CLOCK_MONOTONIC), as measured just before it
// returned, which on a busy CPU may be well after the tick, and the clock's
// rate then (the log is written when the demo exits).
// GHOSTRAIL_FAKE_SWAP_MARK, "N:path[,N:path...]", creates each file once N
// swaps are done. Everything else goes on to the real libGL.
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int64_t swaps;
int64_t refreshes;

// The clock: its latest tick that a swap has landed on or passed, the tick
// after it, how many ticks it has made and its rate.
int64_t clockNs;
int64_t nextTickNs;
int64_t ticks;
double clockHz;

// The swap before: its tick, when it landed and when it returned.
int64_t lastTick;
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

// The clock's next tick: a period on, longer or shorter by the jitter.
void tick()
{
    static const double jitter = numberFrom("GHOSTRAIL_FAKE_SWAP_JITTER");
    static std::mt19937_64 random((uint64_t)numberFrom("GHOSTRAIL_FAKE_SWAP_SEED"));
    static std::uniform_real_distribution<double> share(-1, 1);
    clockNs = nextTickNs;
    double wavered = jitter > 0 ? 1 + jitter * share(random) : 1;
    nextTickNs = clockNs + (int64_t)(wavered * 1e9 / clockHz);
    ticks++;
}

// The rate from this swap on, "N:HZ" in GHOSTRAIL_FAKE_SWAP_HZ_FROM.
double rateAt(int64_t swap, double hz)
{
    static const char *from = getenv("GHOSTRAIL_FAKE_SWAP_HZ_FROM");
    if (!from || !strchr(from, ':'))
        return hz;
    return swap >= atoll(from) ? atof(strchr(from, ':') + 1) : hz;
}

// The tick the swap numbered `swap` lands on: the first after now at least
// `interval` ticks after the swap before's, one more for a skipping swap, or
// for a sharing one the latest at or before now. Returns the refreshes since
// the swap before.
int64_t landOnTick(int64_t swap, double hz, int64_t interval, bool skip, bool share)
{
    int64_t now = nowNs();
    double rate = rateAt(swap, hz);
    if (!clockHz) {
        clockHz = rate;
        int64_t periodNs = (int64_t)(1e9 / rate);
        nextTickNs = now / periodNs * periodNs;
        tick();
        ticks = 0;
    } else if (rate != clockHz) {
        clockHz = rate;
        nextTickNs = clockNs + (int64_t)(1e9 / rate);
    }
    if (share) {
        while (nextTickNs <= now)
            tick();
    } else {
        while (ticks < lastTick + interval || clockNs <= now)
            tick();
        if (skip)
            tick();
    }
    int64_t landed = swaps ? ticks - lastTick : 1;
    lastTick = ticks;
    lastTickNs = clockNs;
    return landed;
}

// One line per swap, in memory until the demo exits, so that writing it never
// delays a swap; only the process that swapped writes it, not one forked from
// it (the demo's watchdog).
std::string swapLines;
pid_t swappingProcess;

void logSwap()
{
    if (!clockHz || swaps == 0)
        return;
    if (!swappingProcess) {
        swappingProcess = getpid();
        swapLines.reserve(1 << 20);
    }
    char line[160];
    snprintf(line, sizeof line, "swap %lld tick %lld late %.4f at %lld hz %.4f\n", (long long)swaps,
             (long long)lastTick, (lastReturnNs - lastTickNs) * clockHz / 1e9, (long long)lastReturnNs, clockHz);
    swapLines += line;
}

// Each mark's file, once its number of swaps is done.
void markWhenDone()
{
    static const std::vector<std::pair<int64_t, std::string>> marks = [] {
        std::vector<std::pair<int64_t, std::string>> listed;
        std::istringstream list(getenv("GHOSTRAIL_FAKE_SWAP_MARK") ? getenv("GHOSTRAIL_FAKE_SWAP_MARK") : "");
        std::string mark;
        while (std::getline(list, mark, ',')) {
            if (mark.find(':') != std::string::npos)
                listed.push_back({std::stoll(mark), mark.substr(mark.find(':') + 1)});
        }
        return listed;
    }();
    for (const auto &mark : marks) {
        if (mark.first == swaps) {
            if (FILE *file = fopen(mark.second.c_str(), "w"))
                fclose(file);
        }
    }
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
    static const int64_t interval = std::max<int64_t>(1, (int64_t)numberFrom("GHOSTRAIL_FAKE_SWAP_INTERVAL"));
    logSwap();
    int64_t swap = swaps + 1;
    // Queued for its tick as it is called, as a driver queues a swap.
    int64_t landed = skips.count(swap) ? 2 : 1;
    if (hz > 0)
        landed = landOnTick(swap, hz, interval, skips.count(swap) > 0, shares.count(swap) > 0);
    real(display, drawable);
    swaps = swap;
    if (hz > 0)
        sleepUntil(lastTickNs + (int64_t)((lateEvery && swaps % lateEvery == 0 ? late : 0) * 1e9 / clockHz));
    refreshes += landed;
    if (landed > interval)
        logLine("missed " + std::to_string(landed - interval) + " before swap " + std::to_string(swaps));
    markWhenDone();
    lastReturnNs = nowNs();
}

// The last swap's line, and the log with it, as the demo exits.
__attribute__((destructor)) static void logLastSwap()
{
    logSwap();
    const char *path = getenv("GHOSTRAIL_FAKE_SWAP_LOG");
    if (!path || swappingProcess != getpid())
        return;
    if (FILE *log = fopen(path, "w")) {
        fputs(swapLines.c_str(), log);
        fclose(log);
    }
}
}
