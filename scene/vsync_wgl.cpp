// Swap control on Windows, through WGL_EXT_swap_control. Drivers list it in the
// GL extension string or only in WGL's own (some of Intel's do the latter), so
// both are searched before the demo does without vertical sync.
#include "vsync.h"

#include "demo_state.h"

#include <string.h>

static const char SWAP_CONTROL[] = "WGL_EXT_swap_control";

typedef const char *(WINAPI *ExtensionsStringARBProc)(HDC dc);
typedef const char *(WINAPI *ExtensionsStringEXTProc)();

// Through void (*)(), the generic function pointer, as PROC has no parameters.
static void (*lookUp(const char *name))()
{
    return (void (*)())wglGetProcAddress(name);
}

static bool listsSwapControl(const char *extensions)
{
    return extensions && strstr(extensions, SWAP_CONTROL);
}

static bool swapControlAdvertised()
{
    if (listsSwapControl((const char *)glGetString(GL_EXTENSIONS)))
        return true;
    ExtensionsStringARBProc extensionsARB = (ExtensionsStringARBProc)lookUp("wglGetExtensionsStringARB");
    if (extensionsARB && listsSwapControl(extensionsARB(wglGetCurrentDC())))
        return true;
    ExtensionsStringEXTProc extensionsEXT = (ExtensionsStringEXTProc)lookUp("wglGetExtensionsStringEXT");
    return extensionsEXT && listsSwapControl(extensionsEXT());
}

void toggleSwapInterval()
{
    demo.swapInterval = demo.swapInterval == 0 ? 1 : 0;

    if (!swapControlAdvertised())
        return;
    // Looked up afresh every time: the current context may come from another driver.
    demo.swapIntervalProc = (SwapIntervalProc)lookUp("wglSwapIntervalEXT");
    if (!demo.swapIntervalProc)
        return;
    demo.swapIntervalProc(demo.swapInterval);
}
