// Judging frames whose returns alone show no grid, as on a CPU so loaded that
// most swaps come back more than half a period late: by the window each swap
// was under way, from its call to its return. A driver that holds the swap
// until its refresh lands it on a refresh after the call and returns after
// that refresh, so each window holds the refresh of its frame, however late the
// return. A driver that queues the swap and returns at once leaves windows
// with no refresh in them, and then no grid is found.
#pragma once

#include "pacing_record.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct WindowJudging {
    bool holds = false;             // whether nearly every window shorter than a period holds a refresh of one grid
    std::vector<int64_t> interval;  // per frame, the refreshes since the frame before; 0 for the first
    std::vector<double> periodNs;   // per frame, the period of the grid it was put on
    uint64_t work = 0;              // windows folded and sorted
};

// The frames, in the order they returned, on grids near the rate sought.
WindowJudging judgeByWindows(const PacingFrame *frames, size_t count, double hz);
