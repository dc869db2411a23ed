// The demo's only words of its own on the command line: --help (or -h) and
// --version, answered before anything touches the display.
#pragma once

// Prints the usage or the version on standard output and ends the process
// with status 0 when the command line asks for one; otherwise returns, and
// every argument goes on to GLUT as it was. The word after GLUT's -display
// or -geometry is that option's value, never one of these.
void answerHelpOrVersion(int argc, char **argv);
