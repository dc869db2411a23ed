// Swap control on X11. The first of GLX_EXT_swap_control, GLX_MESA_swap_control
// and GLX_SGI_swap_control that the screen advertises is the one driven, and
// only that one. Each entry point is wrapped so that demo.swapIntervalProc
// takes the interval alone, whichever extension it came from.
#include "vsync.h"

#include "demo_state.h"

#include <GL/glx.h>
#include <string.h>

typedef void (*SwapIntervalEXTProc)(Display *display, GLXDrawable drawable, int interval);
typedef int (*SwapIntervalMESAProc)(unsigned int interval);
typedef int (*SwapIntervalSGIProc)(int interval);

// The entry point last looked up, of the advertised extension's own type.
static void (*swapIntervalEntry)();

static int APIENTRY setIntervalEXT(int interval)
{
    ((SwapIntervalEXTProc)swapIntervalEntry)(glXGetCurrentDisplay(), glXGetCurrentDrawable(), interval);
    return 1;
}

static int APIENTRY setIntervalMESA(int interval)
{
    return ((SwapIntervalMESAProc)swapIntervalEntry)((unsigned int)interval);
}

static int APIENTRY setIntervalSGI(int interval)
{
    return ((SwapIntervalSGIProc)swapIntervalEntry)(interval);
}

struct SwapControl {
    const char *extension;
    const char *entryPoint;
    SwapIntervalProc setInterval;
};

static const SwapControl SWAP_CONTROLS[] = {
    {"GLX_EXT_swap_control", "glXSwapIntervalEXT", setIntervalEXT},
    {"GLX_MESA_swap_control", "glXSwapIntervalMESA", setIntervalMESA},
    {"GLX_SGI_swap_control", "glXSwapIntervalSGI", setIntervalSGI},
};

static const SwapControl *advertisedSwapControl()
{
    // GLUT opens its windows on the display's default screen.
    Display *display = glXGetCurrentDisplay();
    if (!display)
        return nullptr;
    const char *extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions)
        return nullptr;
    for (const SwapControl &control : SWAP_CONTROLS) {
        if (strstr(extensions, control.extension))
            return &control;
    }
    return nullptr;
}

void toggleSwapInterval()
{
    demo.swapInterval = demo.swapInterval == 0 ? 1 : 0;

    const SwapControl *control = advertisedSwapControl();
    if (!control)
        return;
    // Looked up afresh every time: the current context may come from another driver.
    swapIntervalEntry = glXGetProcAddressARB((const GLubyte *)control->entryPoint);
    demo.swapIntervalProc = swapIntervalEntry ? control->setInterval : nullptr;
    if (!demo.swapIntervalProc)
        return;
    demo.swapIntervalProc(demo.swapInterval);
}
