// main for the in-process drawing tests: brings up the X server and the window
// before any test runs, and takes them down afterwards.
#include "gl_window.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <stdlib.h>

const int TEST_SCREEN_WIDTH = 640;
const int TEST_SCREEN_HEIGHT = 480;

static XServer server;

Picture screenAfterDrawing()
{
    glFinish();
    glXWaitGL();
    return captureScreen(server.display);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    server = startXvfb(TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT);
    if (server.display.empty())
        return 1;
    setenv("DISPLAY", server.display.c_str(), 1);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT);
    glutCreateWindow("ghostrail test");
    glutDisplayFunc([] {});
    // Let the window get mapped before anything is drawn into it.
    for (int i = 0; i < 20; i++) {
        glutMainLoopEvent();
        sleepMs(5);
    }

    int result = RUN_ALL_TESTS();
    glutExit();  // let go of the display before it goes away
    server.stop();
    return result;
}
