// What each key does to the demo. Keys are case-sensitive, and none of the
// settings has an upper limit.
#include "keys.h"

#include "scene/demo_state.h"

#include <GL/glut.h>
#include <stdlib.h>

static const unsigned char ESCAPE = 27;

void handleKey(unsigned char key, int, int)
{
    if (key == '+')
        demo.displacement += 1.0f;
    else if (key == '-')
        demo.displacement -= 1.0f;
    if (demo.displacement < 0.0f)
        demo.displacement = 0.0f;

    switch (key) {
    case 'g':
        demo.frameFactor++;
        demo.frameCounter = 0;
        break;
    case 'f':
        // The next jump comes frameFactor frames after the key, even when
        // the factor stays at 1.
        if (demo.frameFactor > 1)
            demo.frameFactor--;
        demo.frameCounter = 0;
        break;
    case 'd':
        demo.barHalfWidth++;
        break;
    case 's':
        if (demo.barHalfWidth > 1)
            demo.barHalfWidth--;
        break;
    case 't':
        demo.twoBarsOn = !demo.twoBarsOn;
        break;
    case 'u':
        demo.barDistance += 1.0f;
        break;
    case 'z':
        if (demo.barDistance > 0.0f)
            demo.barDistance -= 1.0f;
        break;
    case 'c':
        demo.crosshairOn = !demo.crosshairOn;
        break;
    case ESCAPE:
        // Whatever else the demo changed on the display is given back on the
        // way out of the process.
        glutLeaveGameMode();
        exit(0);
    }
}
