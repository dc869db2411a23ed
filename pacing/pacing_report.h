// What ghostrail-pacing tells about a run once the demo has ended: the short
// report for standard error and the per-frame record as CSV, both made from a
// copy of the shared record that the wrapper has checked.
#pragma once

#include "pacing_record.h"

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct PacingRun {
    uint64_t framesDrawn = 0;         // every swap, also those not timed
    std::vector<PacingFrame> frames;  // the timed ones, in the order they returned
    bool counters = false;
    bool swapControl = false;
    double serverHz = 0;              // as the X server reports it, 0 when it does not
    std::string serverSource;         // "RandR" or "XF86VidMode", with the output where known
    double givenHz = 0;               // from --refresh, 0 when not given
};

// The run as the record holds it, trusting nothing in it: the frame count and
// capacity are bounded by the wrapper's own, the texts are cut to printable
// characters, and a rate that is no rate counts as none.
PacingRun pacingRunFrom(const PacingRecord &record, double givenHz);

// The refresh each return is assigned to, counted from the first one's (0),
// on a grid of refreshes at a rate near hz whose phase and drift are found
// from the returns themselves. Returns must be in order.
std::vector<int64_t> refreshesOnTheGrid(const std::vector<int64_t> &returnedNs, double hz);

std::string pacingReport(const PacingRun &run);
void writePacingCsv(const PacingRun &run, FILE *file);
