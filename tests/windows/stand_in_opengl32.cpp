// A stand-in for opengl32.dll with only what the swap-control toggle calls. A
// test chooses in which extension strings WGL_EXT_swap_control appears and
// whether the driver has the entry point; the stand-in records every lookup
// and every call, one line each.
#include "stand_in_opengl32.h"

#include <stdio.h>
#include <string.h>

typedef void (*Proc)();

static const unsigned GL_EXTENSIONS_NAME = 0x1F03;
static void *const CURRENT_DC = (void *)0x5DC;

static StandInDriver driver;
static char log[4096];

static void record(const char *line)
{
    strncat(log, line, sizeof log - strlen(log) - 1);
}

static const char *__stdcall extensionsStringARB(void *dc)
{
    record(dc == CURRENT_DC ? "wglGetExtensionsStringARB on the current DC\n"
                            : "wglGetExtensionsStringARB on another DC\n");
    return driver.arbExtensions;
}

static const char *__stdcall extensionsStringEXT()
{
    record("wglGetExtensionsStringEXT\n");
    return driver.extExtensions;
}

static int __stdcall swapIntervalEXT(int interval)
{
    char line[64];
    snprintf(line, sizeof line, "wglSwapIntervalEXT %d\n", interval);
    record(line);
    return 1;
}

STAND_IN_EXPORT void standInBecome(const StandInDriver *wanted)
{
    driver = *wanted;
    log[0] = '\0';
}

STAND_IN_EXPORT const char *standInLog()
{
    return log;
}

STAND_IN_EXPORT const unsigned char *__stdcall glGetString(unsigned name)
{
    return (const unsigned char *)(name == GL_EXTENSIONS_NAME ? driver.glExtensions : "stand-in");
}

STAND_IN_EXPORT void *__stdcall wglGetCurrentDC()
{
    return CURRENT_DC;
}

STAND_IN_EXPORT Proc __stdcall wglGetProcAddress(const char *name)
{
    char line[128];
    snprintf(line, sizeof line, "lookup %s\n", name);
    record(line);
    if (strcmp(name, "wglGetExtensionsStringARB") == 0 && driver.arbExtensions)
        return (Proc)extensionsStringARB;
    if (strcmp(name, "wglGetExtensionsStringEXT") == 0 && driver.extExtensions)
        return (Proc)extensionsStringEXT;
    if (strcmp(name, "wglSwapIntervalEXT") == 0 && driver.swapEntry)
        return (Proc)swapIntervalEXT;
    return nullptr;
}
