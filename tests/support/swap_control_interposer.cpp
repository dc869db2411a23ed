// Preloaded into the real binary to stand in for a driver with swap control.
// GHOSTRAIL_FAKE_GLX_EXTENSIONS is appended to the GLX extension string; every
// lookup of a swap-interval entry point, and every call of one, is written as a
// line to the file GHOSTRAIL_FAKE_GLX_LOG. With GHOSTRAIL_FAKE_GLX_NO_ENTRY set
// the lookups find nothing. Everything else goes on to the real libGL.
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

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

typedef void (*Function)();

Function fakeFor(const char *name)
{
    if (strcmp(name, "glXSwapIntervalEXT") == 0)
        return (Function)fakeSwapIntervalEXT;
    if (strcmp(name, "glXSwapIntervalMESA") == 0)
        return (Function)fakeSwapIntervalMESA;
    if (strcmp(name, "glXSwapIntervalSGI") == 0)
        return (Function)fakeSwapIntervalSGI;
    return nullptr;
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
}
