// Ghostrail: a white bar moving across a black screen a fixed number of pixels
// per displayed frame, to show the motion blur of sample-and-hold displays.
// The screen mode comes from README.txt in the working directory; the command
// line belongs to GLUT, but for --help and --version.
#include "app/resolution_file.h"
#include "app/usage.h"
#include "display/display.h"
#include "input/keys.h"
#include "scene/demo_state.h"
#include "scene/scene.h"

int main(int argc, char **argv)
{
    answerHelpOrVersion(argc, argv);
    guardDisplay(argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);

    // Kept for the whole run, like everything the demo sets up.
    static ResolutionSpec resolution = readResolutionFile();
    demo.screenWidth = resolution.screenWidth;

    glutGameModeString(resolution.modeString);
    takeDisplay(wantedModeOf(resolution.modeString));
    setupScene();

    glutDisplayFunc(renderFrame);
    glutIdleFunc(renderFrame);
    glutReshapeFunc(handleReshape);
    glutKeyboardFunc(handleKey);
    glutMainLoop();
    return 0;
}
