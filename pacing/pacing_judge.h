// Judging a run once the demo has ended: the run as the wrapper trusts the
// shared record, and the one judging of it, each frame on the refresh it
// landed on, from which both the report and the CSV are made.
#pragma once

#include "pacing_record.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A change of the refresh rate that the X server told of, as the wrapper
// trusts it: at a frame within the timed ones, to a rate of 1 to 2,000 Hz.
struct PacingRateSeen {
    size_t frame;  // the frames swapped when it was seen (0-based: the change came at or before this one)
    double hz;
};

// A time the demo was stopped (SIGSTOP, a debugger) and continued, as the
// wrapper, its parent, saw it.
struct PacingStop {
    int64_t stoppedNs;
    int64_t continuedNs;
};

struct PacingRun {
    uint64_t framesDrawn = 0;         // every swap, also those not timed
    std::vector<PacingFrame> frames;  // the timed ones, in the order the record holds them
    uint64_t untimed = 0;             // frames the record holds no time for, before its last timed one
    size_t firstUntimed = 0;          // the first of those (0-based), where there are any
    bool counters = false;
    bool swapControl = false;
    double serverHz = 0;              // as the X server reports it, 0 when it does not
    std::string serverSource;         // "RandR" or "XF86VidMode", with the output where known
    double givenHz = 0;               // from --refresh, 0 when not given
    std::vector<PacingRateSeen> rateChanges;
    std::vector<PacingStop> stops;
};

// The run as the record holds it, trusting nothing in it: the frame count and
// capacity are bounded by the wrapper's own, the texts are escaped, a rate
// that is no rate counts as none, and frames with no time are left out and
// counted.
PacingRun pacingRunFrom(const PacingRecord &record, double givenHz);

// Where the rate a stretch of frames is judged by comes from.
enum PacingRateSource {
    RATE_AS_GIVEN,     // --refresh, or the X server's where none was given
    RATE_OF_SERVER,    // the X server's, where --refresh gave another that the swaps do not follow
    RATE_CHANGE_SEEN,  // a change RandR told of during the run
    RATE_FROM_TIMING,  // none of those: the rate the swaps follow
};

// Frames that follow one refresh rate.
struct PacingStretch {
    size_t first = 0;       // its first frame, 0-based
    double hz = 0;          // the rate its frames are judged by: the rate sought, or where found from the timing, the one found
    PacingRateSource source = RATE_AS_GIVEN;
    bool fits = true;       // whether its returns fit a grid of refreshes
    bool faster = false;    // frames faster than the display, which share refreshes whatever the grid
    int cadence = 1;        // refreshes per frame: 2 when every 2nd refresh brings one
    bool byWindows = false; // put on refreshes between each swap's call and return, as its returns fit no grid
    double displayHz = 0;   // the fastest rate the display is said to refresh at: the one given or the X server's
    bool beyondDisplay = false;  // its frames come at a rate found from the timing faster than displayHz
};

// The frames listed of each kind of departure.
const size_t PACING_LISTED = 5;

struct PacingListed {
    uint64_t frame;    // 1-based
    double seconds;    // since the first frame
    int64_t refreshes;
};

struct PacingJudgement {
    const char *method = nullptr;  // how the frames were put on refreshes; null where they were not
    std::string notJudged;         // why not, where they were not
    bool counted = false;          // whether the frames were put on refreshes by the driver's counters
    std::string countersSetAside;  // why the counters the record holds were not, where they were not
    std::vector<int64_t> refresh;  // per timed frame, counted from the first one's; -1 where not judged
    std::vector<double> periodNs;  // per timed frame, the refresh period it was judged by; 0 where none
    std::vector<PacingStretch> stretches;
    uint64_t missed = 0;           // refreshes beyond the cadence that brought no new frame
    uint64_t shared = 0;           // frames on the refresh of the frame before
    uint64_t early = 0;            // frames that came sooner than the cadence
    std::vector<PacingListed> firstMisses, firstShared, firstEarly;
    uint64_t work = 0;             // frames folded, sorted and counted: a few thousand at most per frame
};

PacingJudgement judgePacing(const PacingRun &run);

// The refresh each return is assigned to, counted from the first one's (0),
// judged as a run with the rate given would be; -1 where the returns fit no
// grid. Returns must be in order.
std::vector<int64_t> refreshesOnTheGrid(const std::vector<int64_t> &returnedNs, double hz);
