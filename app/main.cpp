// Ghostrail: a white bar moving across a black screen a fixed number of pixels
// per displayed frame, to show the motion blur of sample-and-hold displays.
// The screen mode comes from README.txt in the working directory; the command
// line belongs to GLUT.
#include "app/display_return.h"
#include "app/resolution_file.h"
#include "input/keys.h"
#include "scene/demo_state.h"
#include "scene/scene.h"

// Where the mode cannot be switched (a virtual X server, a compositor that
// refuses, a mode the monitor lacks) GLUT creates no game-mode window at all.
// A plain window over the whole screen stands in for it. It starts at full size
// because the reshape handler leaves the viewport as the window was created.
static void openScreenSizedWindow()
{
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    glutCreateWindow("Ghostrail");
    // Windows first fits a new window to the screen with its title bar: the
    // viewport, which the reshape handler leaves alone, is the screen's all
    // the same, or the picture would sit as far too low.
    glViewport(0, 0, glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    glutFullScreen();
}

// Without a window manager that takes full-screen requests, GLUT sizes the
// game-mode window to the whole screen as it was at start-up, not to the mode:
// the monitor then shows the window's top-left corner, while the drawing keeps
// the mode-sized viewport the window was created with, in its bottom-left
// corner. Kept at the mode's size, the window is exactly what the mode shows.
static void fitWindowToMode()
{
    glutReshapeWindow(glutGameModeGet(GLUT_GAME_MODE_WIDTH), glutGameModeGet(GLUT_GAME_MODE_HEIGHT));
}

int main(int argc, char **argv)
{
    guardDisplay(argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);

    // Kept for the whole run, like everything the demo sets up.
    static ResolutionSpec resolution = readResolutionFile();
    demo.screenWidth = resolution.screenWidth;

    glutGameModeString(resolution.modeString);
    rememberDisplay();
    glutEnterGameMode();
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        fitWindowToMode();
    else
        openScreenSizedWindow();
    watchForEndings();
    setupScene();

    glutDisplayFunc(renderFrame);
    glutIdleFunc(renderFrame);
    glutReshapeFunc(handleReshape);
    glutKeyboardFunc(handleKey);
    glutMainLoop();
    return 0;
}
