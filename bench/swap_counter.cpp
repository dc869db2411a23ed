// Preloaded into a GLUT program to count its buffer swaps from outside it.
// On exit it writes "<swaps> <first swap ns> <last swap ns>" (CLOCK_MONOTONIC)
// to the file named by GHOSTRAIL_SWAP_LOG. Only a process that swapped writes
// it: the library is loaded into every process the program forks, and one that
// never draws must not leave an empty count in the other's place.
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long swaps;
static long long firstSwapNs;
static long long lastSwapNs;

static long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    typedef void (*Swap)(Display *, GLXDrawable);
    static Swap real = (Swap)dlsym(RTLD_NEXT, "glXSwapBuffers");
    real(display, drawable);
    lastSwapNs = nowNs();
    if (swaps++ == 0)
        firstSwapNs = lastSwapNs;
}

__attribute__((destructor)) static void writeSwapLog()
{
    const char *path = getenv("GHOSTRAIL_SWAP_LOG");
    FILE *log = path && swaps > 0 ? fopen(path, "w") : nullptr;
    if (!log)
        return;
    fprintf(log, "%lld %lld %lld\n", swaps, firstSwapNs, lastSwapNs);
    fclose(log);
}
