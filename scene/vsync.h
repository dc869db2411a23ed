// Vertical sync through the window system's swap-control extension.
#pragma once

// Flips demo.swapInterval and applies it to the current context where the
// driver offers swap control; silently does nothing more where it does not.
void toggleSwapInterval();
