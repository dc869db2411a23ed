// The limits within which the grid of refreshes is sought, the same whether it
// is fitted to the swaps' returns or to the windows from call to return.
#pragma once

// How far the display's clock may stray from the rate sought, and how far it
// may move between two blocks of frames.
const double DRIFT_RANGE = 0.01;
const double DRIFT_PER_BLOCK = 0.0005;

// The most periods a search tries in a block, however long it lasts.
const int COARSE_STEPS = 1024;

// The most refreshes from one frame to the next that count as a cadence.
const int LONGEST_CADENCE = 8;
