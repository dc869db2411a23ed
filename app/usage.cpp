// The usage and the version, for a user who asks before starting the demo:
// what it shows, README.txt, the keys and where the manual is (on Windows,
// the page of the ZIP that stands for it).
#include "usage.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char USAGE[] =
    "Usage: ghostrail [GLUT option ...]\n"
    "Shows the motion blur of sample-and-hold displays: a white bar runs across a\n"
    "black screen, full screen, a fixed number of pixels each displayed frame.\n"
    "\n"
    "The screen mode comes from README.txt in the current folder, written as\n"
    "width x height, such as 1680x1050; the demo switches the primary monitor to\n"
    "it and gives the display back when it ends.\n"
    "\n"
    "Keys: + - pixels per frame; g f frame-rate reduction factor; d s bar width;\n"
    "t second bar; u z its distance; c crosshair; Escape ends.\n"
    "\n"
    "Every other argument goes to GLUT, such as -display NAME.\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
#ifdef _WIN32
    // The ZIP holds the pages as HTML, and no manual page.
    "How to run it, and what its statuses mean: docs\\windows.html in the ZIP's folder.\n";
#else
    "The manual: man ghostrail (in the source tree: man ./docs/ghostrail.1).\n";
#endif

void answerHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        // Stepping over the value keeps `-display --help` from counting as a request for help.
        // With nothing after the option, the extra step takes i past argc and the loop ends.
        if (strcmp(argv[i], "-display") == 0 || strcmp(argv[i], "-geometry") == 0) {
            i++;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(USAGE, stdout);
            exit(0);
        } else if (strcmp(argv[i], "--version") == 0) {
            printf("ghostrail %s\n", GHOSTRAIL_VERSION);
            exit(0);
        }
    }
}
