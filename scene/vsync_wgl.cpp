// Swap control on Windows, through WGL_EXT_swap_control.
#include "vsync.h"

#include "demo_state.h"

#include <string.h>

void toggleSwapInterval()
{
    demo.swapInterval = demo.swapInterval == 0 ? 1 : 0;

    const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
    if (!extensions || !strstr(extensions, "WGL_EXT_swap_control"))
        return;
    // Looked up afresh every time: the current context may come from another driver.
    // Through void (*)(), the generic function pointer, as PROC has no parameters.
    demo.swapIntervalProc = (SwapIntervalProc)(void (*)())wglGetProcAddress("wglSwapIntervalEXT");
    if (!demo.swapIntervalProc)
        return;
    demo.swapIntervalProc(demo.swapInterval);
}
