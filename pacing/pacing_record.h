// The record of a run's buffer swaps, shared between ghostrail-pacing and the
// library it preloads into the demo: a file in memory that both map, so that
// the record survives the demo however it ends, a SIGKILL included.
#pragma once

#include <stdint.h>

// The environment variables that name the record's file descriptor, and the
// one the library was handed over on.
#define PACING_RECORD_FD_VARIABLE "GHOSTRAIL_PACING_RECORD_FD"
#define PACING_LIBRARY_FD_VARIABLE "GHOSTRAIL_PACING_LIBRARY_FD"

const uint32_t PACING_RECORD_MAGIC = 0x67727033;  // "grp3"

// Room for four hours at 144 Hz, or half an hour unsynchronised at 1,000
// frames per second; frames beyond it are counted but not timed. Pages are only
// touched as frames arrive, so a short run costs little memory.
const uint32_t PACING_CAPACITY = 1u << 21;

// Changes of the refresh rate the X server told of during the run; later
// ones are not noted.
const uint32_t PACING_RATE_CHANGES = 64;

struct PacingFrame {
    int64_t calledNs;    // CLOCK_MONOTONIC when the demo called glXSwapBuffers
    int64_t returnedNs;  // and when it returned
    int64_t msc;         // GLX_OML_sync_control's refresh counter then, or -1
    int64_t sbc;         // and its swap counter, or -1
};

struct PacingRateChange {
    uint64_t frame;  // the swaps done when the change was seen: it came at or before the next
    double hz;       // the rate of the output under the window from then on
};

struct PacingRecord {
    uint32_t magic;
    uint32_t capacity;
    int32_t ownerPid;      // the one process whose swaps are recorded, set by the wrapper
    int32_t counters;      // 1 when the frames carry the OML counters
    int32_t swapControl;   // 1 when the driver offers a swap-control extension
    double refreshHz;      // 0 when the X server reports no mode timings
    char refreshSource[16];  // where refreshHz came from: "RandR" or "XF86VidMode"
    char outputName[32];   // the RandR output the window's centre was on at the first swap
    uint32_t rateChanges;  // how many of rateChange are filled
    PacingRateChange rateChange[PACING_RATE_CHANGES];
    uint64_t frames;       // every swap, also those beyond capacity
    PacingFrame frame[PACING_CAPACITY];
};
