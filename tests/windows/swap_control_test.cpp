// The swap-interval toggle against drivers that list WGL_EXT_swap_control in
// different places, played by the stand-in opengl32.dll beside this program:
// the toggle finds it in the GL string, then in WGL's own strings, and looks up
// nothing more where no string lists it. Prints each case; exits non-zero on
// any failure.
#include "scene/demo_state.h"
#include "scene/vsync.h"
#include "stand_in_opengl32.h"

#include <stdio.h>

#include <string>

namespace {

const char *const OFFERED = "WGL_ARB_pixel_format WGL_EXT_swap_control WGL_ARB_extensions_string";
const char *const OTHERS = "GL_ARB_multitexture WGL_ARB_pixel_format WGL_ARB_extensions_string";
const char *const NONE = nullptr;

const std::string ARB_LOOKUP = "lookup wglGetExtensionsStringARB\nwglGetExtensionsStringARB on the current DC\n";
const std::string ARB_MISSING = "lookup wglGetExtensionsStringARB\n";
const std::string EXT_LOOKUP = "lookup wglGetExtensionsStringEXT\nwglGetExtensionsStringEXT\n";
const std::string EXT_MISSING = "lookup wglGetExtensionsStringEXT\n";
const std::string SWAP_LOOKUP = "lookup wglSwapIntervalEXT\n";

struct Case {
    const char *name;
    StandInDriver driver;
    std::string searchLog;  // what one toggle asks before it knows
    bool setsInterval;
};

const Case CASES[] = {
    {"listed in GL_EXTENSIONS", {OFFERED, OFFERED, OFFERED, true}, "", true},
    {"listed only by wglGetExtensionsStringARB", {OTHERS, OFFERED, OTHERS, true}, ARB_LOOKUP, true},
    {"no GL extension string, listed by ARB", {NONE, OFFERED, NONE, true}, ARB_LOOKUP, true},
    {"listed only by wglGetExtensionsStringEXT", {OTHERS, OTHERS, OFFERED, true},
     ARB_LOOKUP + EXT_LOOKUP, true},
    {"no ARB function, listed by EXT", {OTHERS, NONE, OFFERED, true}, ARB_MISSING + EXT_LOOKUP, true},
    {"listed nowhere", {OTHERS, OTHERS, OTHERS, true}, ARB_LOOKUP + EXT_LOOKUP, false},
    {"no string at all", {NONE, NONE, NONE, true}, ARB_MISSING + EXT_MISSING, false},
};

int failures = 0;

void expect(bool holds, const char *caseName, const std::string &what)
{
    if (holds)
        return;
    printf("FAIL %s: %s\n", caseName, what.c_str());
    failures++;
}

// Set-up's three toggles, as the driver sees them.
std::string threeToggles(const StandInDriver &driver)
{
    demo = INITIAL_DEMO_STATE;
    standInBecome(&driver);
    for (int i = 0; i < 3; i++)
        toggleSwapInterval();
    return standInLog();
}

void checkCase(const Case &c)
{
    std::string expected;
    for (int interval : {1, 0, 1}) {
        expected += c.searchLog;
        if (c.setsInterval)
            expected += SWAP_LOOKUP + "wglSwapIntervalEXT " + std::to_string(interval) + "\n";
    }
    std::string log = threeToggles(c.driver);
    expect(log == expected, c.name, "the driver saw\n" + log + "instead of\n" + expected);
    expect(demo.swapInterval == 1, c.name, "vertical sync is not left on");
    expect((demo.swapIntervalProc != nullptr) == c.setsInterval, c.name, "the entry point kept is wrong");
}

// Listed, but the driver has no entry point: looked up every time, never called.
void checkMissingEntryPoint()
{
    const char *name = "listed without an entry point";
    std::string log = threeToggles({OFFERED, OFFERED, OFFERED, false});
    expect(log == SWAP_LOOKUP + SWAP_LOOKUP + SWAP_LOOKUP, name, "the driver saw\n" + log);
    expect(demo.swapInterval == 1 && demo.swapIntervalProc == nullptr, name, "wrong state after set-up");
}

}  // namespace

int main()
{
    for (const Case &c : CASES)
        checkCase(c);
    checkMissingEntryPoint();
    printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
