// What a test tells the stand-in opengl32.dll to be, and what it recorded.
#pragma once

#ifdef STAND_IN_BUILDING
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __declspec(dllimport)
#endif

// Each string is what the driver answers there; null where the driver has no
// such string (for WGL's two: no such function).
struct StandInDriver {
    const char *glExtensions;
    const char *arbExtensions;
    const char *extExtensions;
    bool swapEntry;  // whether wglSwapIntervalEXT is found
};

STAND_IN_EXPORT void standInBecome(const StandInDriver *driver);
STAND_IN_EXPORT const char *standInLog();
