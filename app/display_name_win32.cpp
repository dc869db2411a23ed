// Keeps an X server's DISPLAY away from Windows GLUT.
#include "display_name.h"

#include <stdlib.h>
#include <string.h>

// Windows display devices are named like \\.\DISPLAY1.
static bool namesWindowsDisplayDevice(const char *name)
{
    return strncmp(name, "\\\\.\\", 4) == 0;
}

void dropForeignDisplayName()
{
    const char *name = getenv("DISPLAY");
    if (name && !namesWindowsDisplayDevice(name))
        _putenv("DISPLAY=");
}
