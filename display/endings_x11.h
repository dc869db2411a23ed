// What the X11 backend's other files need of its endings (endings_x11.cpp):
// the signals noted by the handler, acted on from wherever the demo waits.
#pragma once

// Where an ending signal has come, gives the display back and ends the
// process by that signal; otherwise returns at once.
void endOnNotedSignal();
