// The display name GLUT reads from the environment, where it is not meant for GLUT.
#pragma once

#ifdef _WIN32
// Windows GLUT takes DISPLAY as the name of a Windows display device. An X
// server's display name there (Wine passes its own through; Unix-like shells
// and X servers for Windows export one) makes GLUT measure no screen at all.
// Removes DISPLAY unless it names a Windows display device; call before glutInit.
void dropForeignDisplayName();
#else
// On X11, DISPLAY is the X server's name and GLUT's to use.
inline void dropForeignDisplayName() {}
#endif
