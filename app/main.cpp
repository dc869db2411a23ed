// Ghostrail: a white bar moving across a black screen a fixed number of pixels
// per displayed frame, to show the motion blur of sample-and-hold displays.
// The screen mode comes from README.txt in the working directory; the command
// line belongs to GLUT.
#include "app/display_name.h"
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
    glutFullScreen();
}

int main(int argc, char **argv)
{
    dropForeignDisplayName();
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);

    // Kept for the whole run, like everything the demo sets up.
    static ResolutionSpec resolution = readResolutionFile();
    demo.screenWidth = resolution.screenWidth;

    glutGameModeString(resolution.modeString);
    glutEnterGameMode();
    if (!glutGameModeGet(GLUT_GAME_MODE_ACTIVE))
        openScreenSizedWindow();
    setupScene();

    glutDisplayFunc(renderFrame);
    glutIdleFunc(renderFrame);
    glutReshapeFunc(handleReshape);
    glutKeyboardFunc(handleKey);
    glutMainLoop();
    return 0;
}
