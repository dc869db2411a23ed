// The floor of any GLUT program's frame on this stack: a full-screen window
// with the demo's display mode whose frame only clears both buffers and swaps.
// Started with the argument "overlay", it also draws the demo's status overlay
// (the demo's own function, on its initial settings), which shows what the
// bitmap text alone costs. Started with "colour-only", its window has no depth
// buffer and its frame clears the colour buffer only: the cheapest frame a GLUT
// program can have, which shows what the depth buffer costs. Escape ends it.
#include "scene/demo_state.h"
#include "scene/overlay.h"

#include <GL/glut.h>
#include <stdlib.h>
#include <string.h>

static bool withOverlay;
static bool colourOnly;

static void clearAndSwap()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(colourOnly ? GL_COLOR_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (withOverlay)
        drawOverlay();
    glutSwapBuffers();
}

static void handleKey(unsigned char key, int, int)
{
    if (key == 27)
        exit(0);
}

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    withOverlay = argc > 1 && strcmp(argv[1], "overlay") == 0;
    colourOnly = argc > 1 && strcmp(argv[1], "colour-only") == 0;
    glutInitDisplayMode(colourOnly ? GLUT_RGB | GLUT_DOUBLE : GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    glutCreateWindow("floor");
    if (!colourOnly)
        glEnable(GL_DEPTH_TEST);
    glutDisplayFunc(clearAndSwap);
    glutIdleFunc(clearAndSwap);
    glutKeyboardFunc(handleKey);
    glutMainLoop();
    return 0;
}
