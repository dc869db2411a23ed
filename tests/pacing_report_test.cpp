// The pacing report's rules on records made up frame by frame: how swap
// returns and refresh counters become a verdict, missed refreshes, frames
// that shared a refresh and the frames they came before; a cadence of every
// second refresh, a rate other than the one given, a rate that changes, and a
// demo stopped in the middle of a swap; the grid of refreshes found from late,
// jittered, drifting and wavering returns, and from the windows from call to
// return where a loaded CPU holds the returns up; records that fit no grid,
// judged with work bounded per frame; the CSV; a record whose header the
// demo's process scribbled over; counters that go backwards, leap or outrun
// the time, records with holes or times that go backwards; and swaps at a rate
// faster than the display refreshes, which is never synchronised.
#include "pacing_csv.h"
#include "pacing_report.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <random>
#include <regex>

namespace {

struct RecordFree {
    void operator()(PacingRecord *record) const { free(record); }
};
typedef std::unique_ptr<PacingRecord, RecordFree> Record;

struct Made {
    double refreshHz = 60;
    std::vector<int64_t> counted;  // refresh counter steps between frames; none without the counters
    bool swapControl = true;
};

// A record of swaps returning after the given gaps in milliseconds (the
// first swap at 1 s; a negative gap goes back), with refresh counters that
// move by `counted` between frames where given.
Record recordOf(const std::vector<double> &gapsMs, const Made &made = Made())
{
    Record record((PacingRecord *)calloc(1, sizeof(PacingRecord)));
    record->magic = PACING_RECORD_MAGIC;
    record->capacity = PACING_CAPACITY;
    record->refreshHz = made.refreshHz;
    snprintf(record->refreshSource, sizeof record->refreshSource, "RandR");
    snprintf(record->outputName, sizeof record->outputName, "DUMMY0");
    record->swapControl = made.swapControl;
    record->counters = !made.counted.empty();
    record->frames = gapsMs.size() + 1;
    bool counters = record->counters;
    record->frame[0] = {0, 1000000000, counters ? 500 : -1, counters ? 1 : -1};
    double returnedMs = 1000;
    for (size_t i = 0; i < gapsMs.size(); i++) {
        const PacingFrame &previous = record->frame[i];
        returnedMs += gapsMs[i];
        record->frame[i + 1] = {0, (int64_t)llround(returnedMs * 1e6), counters ? previous.msc + made.counted[i] : -1,
                                counters ? previous.sbc + 1 : -1};
    }
    return record;
}

std::string reportOf(const PacingRun &run)
{
    return pacingReport(run, judgePacing(run));
}

std::vector<double> repeated(double gapMs, size_t count)
{
    return std::vector<double>(count, gapMs);
}

template <typename T>
std::vector<T> changed(std::vector<T> values, const std::vector<std::pair<size_t, T>> &changes)
{
    for (const auto &change : changes)
        values[change.first] = change.second;
    return values;
}

Record nothingDrawn()
{
    Record record = recordOf({});
    record->frames = 0;
    return record;
}

// A record with no time for the frame at `index` (0-based), as a process
// writing over the record leaves.
Record withAHole(Record record, size_t index)
{
    record->frame[index] = {};
    return record;
}

const std::vector<int64_t> ONE_EACH(99, 1);

const double P60 = 1000.0 / 60;

Made withCounters(const std::vector<int64_t> &counted)
{
    Made made;
    made.counted = counted;
    return made;
}

Made noRate(bool swapControl)
{
    Made made;
    made.refreshHz = 0;
    made.swapControl = swapControl;
    return made;
}

struct ReportCase {
    const char *what;
    Record record;
    double givenHz;
    std::string expected;
};

TEST(PacingReport, VerdictsMissesSharedRefreshesAndTheirFrames)
{
    ReportCase cases[] = {
        {"nothing drawn", nothingDrawn(), 0, "ghostrail-pacing: no frame was drawn\n"},
        {"one frame", recordOf({}), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 0.00 s, 1 frame drawn\n"
         "ghostrail-pacing: one frame is too few to judge\n"},
        // Late by 40 % of a period, then on time again: no refresh lost.
        {"jittered 60 Hz", recordOf(changed(repeated(P60, 600), {{100, P60 * 1.4}, {101, P60 * 0.6}})), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 10.00 s, 601 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 23.3 ms before frame 102 at 1.690 s\n"},
        // Late by 90 % of a period: the interval rounds to two refreshes, and
        // the next to none, but both frames came on their own refresh.
        {"a return 0.9 of a period late", recordOf(changed(repeated(P60, 300), {{150, P60 * 1.9}, {151, P60 * 0.1}})),
         0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 5.00 s, 301 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 31.7 ms before frame 152 at 2.532 s\n"},
        {"one and two refreshes missed", recordOf(changed(repeated(P60, 99), {{9, 2 * P60}, {49, 3 * P60}})), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.70 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised with 3 missed refreshes (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 50.0 ms, longest 50.0 ms before frame 51 at 0.883 s\n"
         "ghostrail-pacing: missed refreshes before frame 11 at 0.183 s, frame 51 at 0.883 s (2 refreshes)\n"},
        // Frames 101 and 201 came 2 ms after the frame before, within its refresh.
        {"two frames in the refresh of the one before",
         recordOf(changed(repeated(P60, 299), {{99, 2.0}, {100, P60 - 2}, {199, 2.0}, {200, P60 - 2}})), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 4.95 s, 300 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 2 frames shared a refresh, 60 frames per second on a "
         "60.00 Hz display (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"
         "ghostrail-pacing: 2 frames shared a refresh with the frame before: frame 101 at 1.652 s, "
         "frame 201 at 3.302 s\n"},
        {"racing on a 60 Hz display", recordOf(repeated(1000.0 / 1920, 3840)), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 2.00 s, 3,841 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 3,720 frames shared a refresh, 1,920 frames per second on a "
         "60.00 Hz display (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 0.5 ms, p99 0.5 ms, longest 0.5 ms before frame 3 at 0.001 s\n"
         "ghostrail-pacing: 3,720 frames shared a refresh with the frame before: frame 2 at 0.001 s, "
         "frame 3 at 0.001 s, frame 4 at 0.002 s, frame 5 at 0.002 s, frame 6 at 0.003 s\n"},
        // Every frame on a refresh of its own of a 75 Hz grid: more new frames
        // a second than the display refreshes, which it cannot all show.
        {"frames at 75 Hz, 60 Hz reported", recordOf(repeated(1000.0 / 75, 150)), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 2.00 s, 151 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: the swaps follow 75.0 Hz, more than the 60 Hz the X server "
         "reports, 75 frames per second on a 60.00 Hz display (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 13.3 ms, p99 13.3 ms, longest 13.3 ms before frame 3 at 0.027 s\n"},
        // Returns 0.9 of a period late that timing alone puts right too.
        {"counters, a refresh missed before frame 6",
         recordOf(changed(repeated(P60, 99), {{4, 2 * P60}, {30, 1.9 * P60}, {31, 0.1 * P60}}),
                  withCounters(changed(ONE_EACH, {{4, 2}}))),
         0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.67 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised with 1 missed refresh (counted by GLX_OML_sync_control)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 33.3 ms, longest 33.3 ms before frame 6 at 0.100 s\n"
         "ghostrail-pacing: missed refreshes before frame 6 at 0.100 s\n"},
        // The swaps return every millisecond, but the counters have each frame
        // on a refresh of its own: they count more refreshes than the time holds.
        {"counters faster than the time", recordOf(repeated(1, 99), withCounters(changed(ONE_EACH, {{4, 2}}))), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: GLX_OML_sync_control's refresh counters are set aside, the frames timed instead: they "
         "count 9 refreshes from frame 1 to frame 9, 8.0 ms apart\n"
         "ghostrail-pacing: verdict: not synchronised: 93 frames shared a refresh, 1,000 frames per second on a "
         "60.00 Hz display (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 1.0 ms, p99 1.0 ms, longest 1.0 ms before frame 2 at 0.001 s\n"
         "ghostrail-pacing: 93 frames shared a refresh with the frame before: frame 2 at 0.001 s, frame 3 at "
         "0.002 s, frame 4 at 0.003 s, frame 5 at 0.004 s, frame 6 at 0.005 s\n"},
        {"counters going backwards", recordOf(repeated(P60, 99), withCounters(changed(ONE_EACH, {{20, -3}}))), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: GLX_OML_sync_control's refresh counters are set aside, the frames timed instead: they "
         "go backwards at frame 22\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"},
        {"a counter leaping", recordOf(repeated(P60, 99), withCounters(changed(ONE_EACH, {{10, 377002}}))), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: GLX_OML_sync_control's refresh counters are set aside, the frames timed instead: they "
         "count 377,002 refreshes from frame 11 to frame 12, 16.7 ms apart\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"},
        {"a counter leaping far, no rate reported",
         recordOf(repeated(P60, 99), [] {
             Made made = withCounters(changed(ONE_EACH, {{30, 2220276281541879441}}));
             made.refreshHz = 0;
             return made;
         }()),
         0,
         "ghostrail-pacing: refresh rate not reported by the X server (give it with --refresh HZ)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: GLX_OML_sync_control's refresh counters are set aside, the frames timed instead: they "
         "count 2,220,276,281,541,879,539 refreshes from frame 1 to frame 100, 1650.0 ms apart\n"
         "ghostrail-pacing: verdict: not judged: no refresh rate to judge by, 60 frames per second\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"},
        // Frame 52 returned before frame 51: no swap does.
        {"times going backwards", recordOf(changed(repeated(P60, 99), {{50, -5.0}})), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.63 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not judged: the record's times go backwards at frame 52, 61 frames per "
         "second\n"},
        {"a frame with no time", withAHole(recordOf(repeated(P60, 99)), 40), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn (99 timed: 1 frame has no time in the record)\n"
         "ghostrail-pacing: verdict: not judged: the record holds no time for frame 41, 59 frames per second\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 33.3 ms, longest 33.3 ms before frame 41 at 0.683 s\n"},
        {"counters standing still",
         recordOf(repeated(P60, 99), withCounters(changed(ONE_EACH, {{10, 0}, {20, 0}, {30, 2}}))), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 2 frames shared a refresh, 1 missed refresh, 60 frames per "
         "second on a 60.00 Hz display (counted by GLX_OML_sync_control)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"
         "ghostrail-pacing: missed refreshes before frame 32 at 0.517 s\n"
         "ghostrail-pacing: 2 frames shared a refresh with the frame before: frame 12 at 0.183 s, "
         "frame 22 at 0.350 s\n"},
        // Paced at 60 Hz by something else: judged by the timing all the same.
        {"rate known, no swap control", recordOf(changed(repeated(P60, 119), {{59, 2 * P60}}), noRate(false)), 60,
         "ghostrail-pacing: refresh rate 60.00 Hz (--refresh; the X server's: not reported by the X server)\n"
         "ghostrail-pacing: 2.00 s, 120 frames drawn\n"
         "ghostrail-pacing: the driver offers no swap control\n"
         "ghostrail-pacing: verdict: synchronised with 1 missed refresh (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 33.3 ms before frame 61 at 1.017 s\n"
         "ghostrail-pacing: missed refreshes before frame 61 at 1.017 s\n"},
        // The server says 60 Hz, the display runs at 50: judged at the rate given.
        {"a rate given over the server's", recordOf(repeated(20, 99)), 50,
         "ghostrail-pacing: refresh rate 50.00 Hz (--refresh; the X server's: 60.00 Hz (RandR, output DUMMY0))\n"
         "ghostrail-pacing: 1.98 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 20.0 ms, p99 20.0 ms, longest 20.0 ms before frame 2 at 0.020 s\n"},
        {"no refresh rate, no swap control", recordOf(repeated(1, 99), noRate(false)), 0,
         "ghostrail-pacing: refresh rate not reported by the X server (give it with --refresh HZ)\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: the driver offers no swap control\n"
         "ghostrail-pacing: verdict: not judged: no refresh rate to judge by, 1,000 frames per second\n"
         "ghostrail-pacing: frame times p50 1.0 ms, p99 1.0 ms, longest 1.0 ms before frame 2 at 0.001 s\n"},
    };
    for (const ReportCase &c : cases)
        EXPECT_EQ(reportOf(pacingRunFrom(*c.record, c.givenHz)), c.expected) << c.what;
}

TEST(PacingReport, CsvHasOneRowPerFrameWithItsRefreshes)
{
    Record record = recordOf({P60, 2 * P60}, withCounters({1, 2}));
    char *text = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&text, &length);
    PacingRun run = pacingRunFrom(*record, 0);
    writePacingCsv(run, judgePacing(run), file);
    fclose(file);
    EXPECT_EQ(std::string(text, length), "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc,refresh\n"
                                         "1,0.000000,,,16.6667,500,1,0\n"
                                         "2,0.016667,16.6667,1,16.6667,501,2,1\n"
                                         "3,0.050000,33.3333,2,16.6667,503,3,3\n");
    free(text);
}

// The demo's process can write the shared record: nothing in its header may
// take the report beyond the wrapper's own capacity or into the terminal.
TEST(PacingReport, AScribbledHeaderIsBoundedAndItsTextsEscaped)
{
    Record record = recordOf(repeated(P60, 9));
    record->capacity = 0xFFFFFFFF;
    record->frames = UINT64_MAX;
    record->refreshHz = NAN;
    record->counters = 7;
    memset(record->refreshSource, 'A', sizeof record->refreshSource);
    memcpy(record->outputName, "\x1b]0;owned\x07", 11);
    PacingRun run = pacingRunFrom(*record, 0);
    EXPECT_EQ(run.frames.size(), 10u);
    EXPECT_EQ(reportOf(run),
              "ghostrail-pacing: refresh rate not reported by the X server (give it with --refresh HZ)\n"
              "ghostrail-pacing: 0.15 s, 18,446,744,073,709,551,615 frames drawn (the first 10 timed)\n"
              "ghostrail-pacing: verdict: not judged: no refresh rate to judge by, 60 frames per second\n"
              "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n");
    EXPECT_EQ(run.serverSource, "AAAAAAAAAAAAAAAA, output \\x1b]0;owned\\x07");
}

// Returns made up against a known grid of refreshes: on-time returns come a
// little after their refresh with jitter, some come late by up to 0.9 of a
// period (a few by nearly a whole one), most of them may be held up as on a
// loaded CPU, and the display's clock runs off the reported rate.
struct GridCase {
    const char *what;
    double hz;
    double rateFrom, rateTo;  // the display's clock against hz, at the start and at the end
    size_t frames;
    double lateShare;         // of returns late by up to 0.9 of a period
    int missEvery;            // a missed refresh every so many frames, 0 for none
    int shareEvery;           // a frame on the refresh before every so many frames, 0 for none
    int refreshesPerFrame;
    double veryLateShare = 0;  // of returns late by 0.9 to 1.2 periods, beyond reach from 0.95 on
    double heldUpShare = 0;    // of returns held up by 0.1 to 0.6 of a period, leaving few on time
    int lateEvery = 0;         // a return 0.88 to 0.92 of a period late every so many frames, 0 for none
    double wavering = 0;       // each refresh period longer or shorter by up to this share, as variable refresh gives
    size_t stepAt = 0;         // from this frame on the clock runs at stepRate against hz, 0 for never
    double stepRate = 1;
};

struct Synthetic {
    std::vector<int64_t> returnedNs;
    std::vector<int64_t> refresh;
    int beyondReach = 0;
};

Synthetic synthetic(const GridCase &c, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    Synthetic made;
    double nominalNs = 1e9 / c.hz;
    double tickNs = 5e9 + unit(random) * nominalNs;
    int64_t tick = 0;
    double previousReturn = 0;
    for (size_t i = 0; i < c.frames; i++) {
        int64_t step = c.refreshesPerFrame;
        if (c.missEvery && i % c.missEvery == (size_t)c.missEvery - 1)
            step += 1 + (i / c.missEvery) % 10;  // a burst of up to 10
        bool shared = i > 0 && c.shareEvery && i % c.shareEvery == 0;
        if (shared)
            step = 0;
        double rate = c.stepAt && i >= c.stepAt ? c.stepRate : c.rateFrom;
        for (int64_t s = 0; s < step; s++) {
            double progress = (double)i / c.frames;
            double wavered = 1 + c.wavering * (2 * unit(random) - 1);
            tickNs += wavered * nominalNs / (rate + (c.rateTo - c.rateFrom) * progress);
        }
        tick += step;
        double periodNs = nominalNs / rate;
        double late = 0.02 + 0.05 * unit(random);
        if (unit(random) < c.heldUpShare)
            late = 0.1 + 0.5 * unit(random);
        if (unit(random) < c.lateShare)
            late = 0.9 * unit(random);
        if (unit(random) < c.veryLateShare)
            late = 0.9 + 0.3 * unit(random);
        if (c.lateEvery && i % c.lateEvery == (size_t)c.lateEvery - 1)
            late = 0.88 + 0.04 * unit(random);
        double returned = tickNs + late * periodNs;
        if (shared)
            returned = std::min(previousReturn + 0.02 * periodNs, tickNs + 0.95 * periodNs);
        if (i > 0 && !shared && returned <= previousReturn)
            returned = previousReturn + 1000;
        made.beyondReach += late > 0.95;
        made.returnedNs.push_back((int64_t)returned);
        made.refresh.push_back(tick);
        previousReturn = returned;
    }
    return made;
}

TEST(PacingReport, GridFromLateJitteredAndDriftingReturnsPutsEveryFrameOnItsRefresh)
{
    const GridCase CASES[] = {
        {"60 Hz, on time with jitter", 60, 1, 1, 2000, 0, 0, 0, 1},
        {"60 Hz, 10 % late by up to 0.9 of a period", 60, 1, 1, 2000, 0.1, 0, 0, 1},
        {"144 Hz, a third late, misses and bursts", 144, 1, 1, 3000, 0.33, 97, 0, 1},
        {"clock 0.5 % slow", 60, 0.995, 0.995, 2000, 0.1, 50, 0, 1},
        {"clock 0.5 % fast", 144, 1.005, 1.005, 3000, 0.1, 50, 0, 1},
        {"clock drifting from 0.5 % slow to 0.5 % fast", 60, 0.995, 1.005, 4000, 0.1, 0, 0, 1},
        {"59.94 Hz reported as 60", 60, 0.999, 0.999, 2000, 0.2, 0, 0, 1},
        {"frames sharing the refresh before", 60, 1.003, 1.003, 2000, 0.1, 0, 37, 1},
        {"half rate", 60, 0.997, 0.997, 1000, 0.1, 0, 0, 2},
        {"half the returns late by up to 0.9 of a period", 60, 1.005, 1.005, 2000, 0.5, 0, 0, 1},
        {"144 Hz, a sixth late, 3 % by 0.9 to 1.2 periods", 144, 0.998, 0.998, 3000, 0.16, 61, 0, 1, 0.03},
        // A start just past the few on-time returns would fold the many held
        // up closer after it, and take the on-time ones for late by nearly a
        // whole period.
        {"144 Hz, 92 % held up by 0.1 to 0.6 of a period", 144, 1, 1, 3000, 0.05, 61, 0, 1, 0.01, 0.92},
        // Every seventh return makes a second pile, late by about 0.9 of a
        // period, with a stretch before it as empty as the one before the
        // on-time pile: a start there is as close to its returns on average.
        {"144 Hz, every 7th about 0.9 of a period late", 144, 1, 1, 3000, 0, 61, 0, 1, 0, 0, 7},
        {"144 Hz, every 7th about 0.9 of a period late, a third held up", 144, 1, 1, 3000, 0, 61, 0, 1, 0, 0.33, 7},
        // A fit over a block of a wandering clock strays most at the block's
        // ends, where a frame must not come out on the refresh before. The
        // returns come on time: the clock wanders by a third of a period
        // over a block, which a return late by more than 0.6 may go beyond.
        {"144 Hz, each period 3 % longer or shorter", 144, 1, 1, 3000, 0, 0, 0, 1, 0, 0, 0, 0.03},
        {"144 Hz, each period 3 % longer or shorter, misses", 144, 1, 1, 3000, 0, 61, 0, 1, 0, 0, 0, 0.03},
        {"60 Hz, each period 3 % longer or shorter, a few shared", 60, 1, 1, 2000, 0, 0, 53, 1, 0, 0, 0, 0.03},
        {"half rate, late returns and misses", 60, 1, 1, 2000, 0.2, 71, 0, 2},
        {"60 Hz, then 75 Hz from frame 1,100", 60, 1, 1, 2000, 0.1, 97, 0, 1, 0, 0, 0, 0, 1100, 1.25},
        {"75 Hz, then 60 Hz from frame 900", 75, 1, 1, 2000, 0.1, 0, 0, 1, 0, 0, 0, 0, 900, 0.8},
        {"144 Hz, then 120 Hz from frame 1,500", 144, 1, 1, 3000, 0.1, 0, 0, 1, 0, 0, 0, 0, 1500, 120.0 / 144},
    };
    for (const GridCase &c : CASES) {
        for (unsigned seed = 1; seed <= 8; seed++) {
            Synthetic made = synthetic(c, seed);
            std::vector<int64_t> found = refreshesOnTheGrid(made.returnedNs, c.hz);
            ASSERT_EQ(found.size(), made.refresh.size()) << c.what;
            // A return beyond reach is taken for one of the next refresh: the
            // refreshes before and after it come out one off, and no others.
            int wrong = 0, first = 0;
            for (size_t i = 1; i < found.size(); i++) {
                if (found[i] - found[i - 1] != made.refresh[i] - made.refresh[i - 1] && !wrong++)
                    first = (int)i;
            }
            std::string around;
            for (int i = std::max(1, first - 2); i < std::min((int)found.size(), first + 3); i++)
                around += " " + std::to_string(found[i] - found[i - 1]) + "/" +
                          std::to_string(made.refresh[i] - made.refresh[i - 1]);
            EXPECT_LE(wrong, 2 * made.beyondReach) << c.what << ", seed " << seed << ": first at frame " << first + 1
                                                   << ", found/made refreshes from frame " << std::max(2, first - 1)
                                                   << " on:" << around;
            EXPECT_LE(abs(found.back() - found[0] - (made.refresh.back() - made.refresh[0])), made.beyondReach > 0)
                << c.what << ", seed " << seed;
        }
    }
}

std::vector<PacingFrame> framesAt(const std::vector<int64_t> &returnedNs)
{
    std::vector<PacingFrame> frames;
    for (int64_t ns : returnedNs)
        frames.push_back({0, ns, -1, -1});
    return frames;
}

// Returns made up against a clock: each a little after its tick, late by
// 0.02 to 0.07 of a period, as the stand-in driver's come back.
std::vector<int64_t> returnsOnTicks(const std::vector<double> &tickMs, double periodMs, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> late(0.02, 0.07);
    std::vector<int64_t> returned;
    for (double tick : tickMs)
        returned.push_back((int64_t)llround((1000 + tick + late(random) * periodMs) * 1e6));
    return returned;
}

// Ticks at hz, count of them, from the tick after `from`.
std::vector<double> ticksFrom(std::vector<double> ticks, double hz, size_t count)
{
    double at = ticks.empty() ? 0 : ticks.back();
    for (size_t i = 0; i < count; i++)
        ticks.push_back(at += 1000 / hz);
    return ticks;
}

// Returns made up against a clock at hz for `frames` frames (counted from 1),
// each on the tick after the frame before: one tick later still for the
// frames listed in missedBefore, and on the frame before's tick, back 2 ms
// after it, for those listed in sharing.
std::vector<int64_t> returnsFor(double hz, size_t frames, const std::vector<size_t> &missedBefore,
                                const std::vector<size_t> &sharing, unsigned seed)
{
    auto listed = [](const std::vector<size_t> &list, size_t frame) {
        return std::find(list.begin(), list.end(), frame) != list.end();
    };
    std::vector<double> ticks;
    for (size_t frame = 1; frame <= frames; frame++) {
        int step = frame == 1 || listed(sharing, frame) ? 0 : listed(missedBefore, frame) ? 2 : 1;
        ticks.push_back((ticks.empty() ? 0 : ticks.back()) + step * 1000 / hz);
    }
    std::vector<int64_t> returned = returnsOnTicks(ticks, 1000 / hz, seed);
    for (size_t frame = 2; frame <= frames; frame++) {
        if (listed(sharing, frame))
            returned[frame - 1] = returned[frame - 2] + 2000000;
    }
    return returned;
}

PacingRun runOf(const std::vector<int64_t> &returnedNs, double serverHz, double givenHz = 0)
{
    PacingRun run;
    run.frames = framesAt(returnedNs);
    run.framesDrawn = run.frames.size();
    run.swapControl = true;
    run.serverHz = serverHz;
    run.serverSource = "RandR, output DUMMY0";
    run.givenHz = givenHz;
    return run;
}

PacingRun seenChanging(PacingRun run, size_t frame, double hz)
{
    run.rateChanges.push_back({frame, hz});
    return run;
}

// The swap of frame 300 was under way when the demo was stopped for a second
// and returned when it went on; frame 301 landed on the first refresh after.
PacingRun stoppedInASwap(bool stopSeen)
{
    std::vector<double> ticks = ticksFrom({}, 60, 300);
    double heldMs = ticks.back() + 1000.3;
    std::vector<double> after = ticksFrom({ticks.back() + 60 * P60}, 60, 200);
    ticks.insert(ticks.end(), after.begin() + 1, after.end());
    std::vector<int64_t> returned = returnsOnTicks(ticks, P60, 3);
    PacingRun run = runOf(returned, 60);
    run.frames[299].returnedNs = (int64_t)llround((1000 + heldMs) * 1e6);
    for (size_t i = 1; i < run.frames.size(); i++)
        run.frames[i].calledNs = run.frames[i - 1].returnedNs + 1000000;
    if (stopSeen)
        run.stops.push_back({run.frames[298].returnedNs + 5000000, run.frames[299].returnedNs - 200000});
    return run;
}

struct LinesCase {
    const char *what;
    PacingRun run;
    std::vector<std::string> lines;  // patterns for lines the report must hold, after "ghostrail-pacing: "
};

TEST(PacingReport, CadencesOtherRatesChangesOfRateAndStopsAreJudgedByWhatTheFramesFollow)
{
    const std::string TIMED = " \\(timed against the refresh grid\\)";
    LinesCase cases[] = {
        // Refreshes missed one at a time, on two frames in a row among them.
        {"144 Hz, refreshes missed before frames 21, 22 and 101", runOf(returnsFor(144, 432, {21, 22, 101}, {}, 9), 144),
         {"refresh rate 144.00 Hz \\(RandR, output DUMMY0\\)", "verdict: synchronised with 3 missed refreshes" + TIMED,
          "missed refreshes before frame 21 at [0-9.]+ s, frame 22 at [0-9.]+ s, frame 101 at [0-9.]+ s"}},
        // Three frames on one refresh, and a refresh missed.
        {"frames 31, 91 and 92 on the refresh of the frame before, a refresh missed before frame 61",
         runOf(returnsFor(60, 120, {61}, {31, 91, 92}, 10), 60),
         {"verdict: not synchronised: 3 frames shared a refresh, 1 missed refresh, [0-9]+ frames per second on a "
          "60.00 Hz display" + TIMED,
          "missed refreshes before frame 61 at [0-9.]+ s",
          "3 frames shared a refresh with the frame before: frame 31 at [0-9.]+ s, frame 91 at [0-9.]+ s, "
          "frame 92 at [0-9.]+ s"}},
        // More new frames a second than the display refreshes, however regular.
        {"frames at 110 Hz, 60 Hz reported", runOf(returnsOnTicks(ticksFrom({}, 110, 220), 1000.0 / 110, 11), 60),
         {"verdict: not synchronised: the swaps follow 110.0 Hz, more than the 60 Hz the X server reports, 110 "
          "frames per second on a 60.00 Hz display" + TIMED}},
        {"swaps held to a 100 Hz clock, 60 Hz reported",
         runOf(returnsOnTicks(ticksFrom({}, 100, 500), 10, 12), 60),
         {"verdict: not synchronised: the swaps follow 100.0 Hz, more than the 60 Hz the X server reports, 100 "
          "frames per second on a 60.00 Hz display" + TIMED}},
        {"each frame 10.5 ms, no pacing, 60 Hz reported", runOf(returnsOnTicks(ticksFrom({}, 1000 / 10.5, 500), 0, 1), 60),
         {"verdict: not synchronised: the swaps follow 95.2 Hz, more than the 60 Hz the X server reports, 95 frames "
          "per second on a 60.00 Hz display" + TIMED}},
        // Every 2nd refresh is the frames' cadence; frames 102 and 202 came 1
        // and 2 refreshes after it.
        {"a swap interval of 2", runOf(returnsOnTicks(ticksFrom({}, 30, 300), P60, 1), 60),
         {"verdict: synchronised at half the refresh rate: every 2nd refresh" + TIMED}},
        {"a swap interval of 2, with departures",
         runOf(returnsOnTicks(ticksFrom(ticksFrom(ticksFrom({}, 30, 101), 20, 1), 30, 98), P60, 1), 60), 
         {"verdict: synchronised at half the refresh rate: every 2nd refresh, with 1 missed refresh" + TIMED,
          "missed refreshes before frame 102 at 3.383 s"}},
        // The X server has the display at 66 Hz; the rate given is wrong.
        {"--refresh 60 on 66 Hz", runOf(returnsOnTicks(ticksFrom({}, 66, 600), 1000.0 / 66, 2), 66, 60),
         {"refresh rate 60.00 Hz \\(--refresh; the X server's: 66.00 Hz \\(RandR, output DUMMY0\\)\\)",
          "verdict: synchronised; the swaps follow 66.0 Hz, not the 60 Hz given" + TIMED}},
        // The rate given is the display's as far as the tool knows.
        {"--refresh 60 on 66 Hz, no rate from the X server",
         runOf(returnsOnTicks(ticksFrom({}, 66, 600), 1000.0 / 66, 2), 0, 60),
         {"verdict: not synchronised: the swaps follow 66.0 Hz, more than the 60 Hz given, 66 frames per second on "
          "a 60.00 Hz display" + TIMED}},
        // 60 Hz, then 75 Hz: frame 601 is the first on the new rate's grid,
        // and from there the frames come faster than the display refreshes.
        {"60 Hz, then 75 Hz, found from the timing",
         runOf(returnsOnTicks(ticksFrom(ticksFrom({}, 60, 600), 75, 600), P60, 4), 60),
         {"the swaps' rate changed from 60.00 Hz to 7[45].[0-9][0-9] Hz at frame 601 at 9.99[0-9] s "
          "\\(found from the swaps' timing\\)",
          "verdict: not synchronised: from frame 601 the swaps follow 7[45].[0-9] Hz, more than the 60 Hz the X "
          "server reports, [0-9]+ frames per second on a 60.00 Hz display" + TIMED}},
        {"75 Hz, then 60 Hz, found from the timing",
         runOf(returnsOnTicks(ticksFrom(ticksFrom({}, 75, 700), 60, 500), 1000.0 / 75, 5), 75),
         {"the refresh rate changed from 75.00 Hz to (59.9[0-9]|60.0[0-9]) Hz at frame 701 at 9.3[0-9][0-9] s "
          "\\(found from the swaps' timing\\)",
          "verdict: synchronised" + TIMED}},
        // RandR told of the change five frames after it came.
        {"60 Hz, then 75 Hz, told by RandR",
         seenChanging(runOf(returnsOnTicks(ticksFrom(ticksFrom({}, 60, 600), 75, 600), P60, 6), 60), 605, 75.03),
         {"the refresh rate changed from 60.00 Hz to 75.03 Hz at frame 601 at 9.99[0-9] s \\(told by RandR\\)",
          "verdict: synchronised" + TIMED}},
        // Told in the block the rate changed in: the frames of that block
        // before the change keep to the old rate's grid.
        {"60 Hz, then 75 Hz from frame 281, told by RandR",
         seenChanging(runOf(returnsOnTicks(ticksFrom(ticksFrom({}, 60, 280), 75, 400), P60, 7), 60), 284, 75.03),
         {"the refresh rate changed from 60.00 Hz to 75.03 Hz at frame 281 at 4.66[0-9] s \\(told by RandR\\)",
          "verdict: synchronised" + TIMED}},
        {"stopped in a swap, the stop seen", stoppedInASwap(true),
         {"verdict: synchronised with 60 missed refreshes" + TIMED,
          "missed refreshes before frame 301 at [0-9.]+ s \\(60 refreshes\\)"}},
        // Without the stop, the held return looks like a frame after the misses.
        {"stopped in a swap, the stop not seen", stoppedInASwap(false),
         {"missed refreshes before frame 300 at [0-9.]+ s \\(60 refreshes\\)"}},
        // Swaps back at random times: no grid at any rate.
        {"no grid", [] {
             std::mt19937 random(7);
             std::uniform_real_distribution<double> gap(0, 2 * P60);
             std::vector<double> ticks = {0};
             for (int i = 0; i < 1200; i++)
                 ticks.push_back(ticks.back() + gap(random));
             return runOf(returnsOnTicks(ticks, 0, 1), 60);
         }(),
         {"verdict: not judged: the swaps fit no refresh grid near 60.00 Hz, [0-9]+ frames per second"}},
    };
    for (const LinesCase &c : cases) {
        std::string report = reportOf(c.run);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(std::regex_search(report, std::regex("(^|\n)ghostrail-pacing: " + line + "\n")))
                << c.what << ": no line " << line << " in\n" << report;
    }
}

// The hostile records leave no grid to find; the regular ones keep to theirs.
// The judging's work, counted in frames folded, sorted and counted, stays
// within a bound per frame however the returns are spread: at most ten
// searches of a block (near and wide, six other rates, the grid between it
// and the next, and a refit where the rate changed), each of at most 1,025
// periods of up to 384 frames and 512 bins, and eleven exact folds.
const uint64_t WORK_PER_FRAME = 70000;

struct WorkCase {
    const char *what;
    std::function<std::vector<int64_t>(size_t)> returnedNs;
    size_t frames;
    std::string verdict;  // a pattern
};

TEST(PacingReport, AnyRecordIsJudgedWithWorkBoundedPerFrame)
{
    const WorkCase CASES[] = {
        {"0 to 4,000 s apart",
         [](size_t n) {
             std::mt19937_64 random(1);
             std::vector<int64_t> returned = {1};
             for (size_t i = 1; i < n; i++)
                 returned.push_back(returned.back() + (int64_t)(random() % 4000000000000ull));
             return returned;
         },
         PACING_CAPACITY, "not judged: the swaps fit no refresh grid near 60.00 Hz, 0 frames per second"},
        {"at random within two periods",
         [](size_t n) {
             std::mt19937_64 random(2);
             std::vector<int64_t> returned = {1};
             for (size_t i = 1; i < n; i++)
                 returned.push_back(returned.back() + (int64_t)(random() % 33333333));
             return returned;
         },
         1 << 16, "not judged: the swaps fit no refresh grid near 60.00 Hz, 60 frames per second"},
        {"alternately 1 ns and 1,000 s apart",
         [](size_t n) {
             std::vector<int64_t> returned = {1};
             for (size_t i = 1; i < n; i++)
                 returned.push_back(returned.back() + (i % 2 ? 1 : 1000000000000));
             return returned;
         },
         1 << 18, "not judged: the swaps fit no refresh grid near 60.00 Hz, 0 frames per second"},
        {"all at one instant", [](size_t n) { return std::vector<int64_t>(n, 5000000000); }, 1 << 16,
         "not synchronised: 65,535 frames shared a refresh, 0 frames per second on a 60.00 Hz display.*"},
        {"a steady 60 Hz",
         [](size_t n) {
             GridCase c = {"", 60, 1, 1, n, 0.1, 0, 0, 1};
             return synthetic(c, 1).returnedNs;
         },
         1 << 16, "synchronised \\(timed against the refresh grid\\)"},
        {"a steady 60 Hz, 92 % held up",
         [](size_t n) {
             GridCase c = {"", 60, 1, 1, n, 0.05, 0, 0, 1, 0, 0.92};
             return synthetic(c, 1).returnedNs;
         },
         1 << 16, "synchronised.*"},
    };
    for (const WorkCase &c : CASES) {
        PacingRun run = runOf(c.returnedNs(c.frames), 60);
        PacingJudgement judgement = judgePacing(run);
        std::string report = pacingReport(run, judgement);
        printf("%s: %.0f judged per frame\n", c.what, (double)judgement.work / c.frames);
        EXPECT_LE(judgement.work, WORK_PER_FRAME * c.frames) << c.what;
        EXPECT_TRUE(std::regex_search(report, std::regex("ghostrail-pacing: verdict: " + c.verdict + "\n"))) << c.what << "\n"
                                                                                                         << report;
    }
}

// The CSV's period is the one each frame was judged by: the grid's, on a
// display at 59.94 Hz reported as 60, and the new rate's after a change.
TEST(PacingReport, CsvPeriodIsTheOneEachFrameWasJudgedBy)
{
    PacingRun run = runOf(returnsOnTicks(ticksFrom(ticksFrom({}, 59.94, 600), 75, 600), 1000 / 59.94, 8), 60);
    PacingJudgement judgement = judgePacing(run);
    char *text = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&text, &length);
    EXPECT_TRUE(writePacingCsv(run, judgement, file));
    fclose(file);
    std::istringstream rows(std::string(text, length));
    free(text);
    std::string row;
    std::getline(rows, row);
    for (int frame = 1; std::getline(rows, row); frame++) {
        std::smatch columns;
        ASSERT_TRUE(std::regex_match(row, columns, std::regex("([0-9]+),[0-9.]+,[0-9.]*,([0-9]*),([0-9.]+),,,([0-9]+)")))
            << row;
        double expected = frame <= 600 ? 1000 / 59.94 : 1000.0 / 75;
        EXPECT_NEAR(std::stod(columns[3].str()), expected, expected * 0.0005) << row;
        if (frame > 1) {
            EXPECT_EQ(columns[2].str(), "1") << row;
        }
    }
}

}  // namespace

// A driver that holds each swap until its refresh, on a CPU so loaded that
// the demo calls it at any time in the period and it comes back up to
// `heldUpTo` periods late, so that the returns alone show no grid; or one that
// queues the swap and returns at once.
struct LoadedCase {
    const char *what;
    double hz;
    int cadence;
    int skipEvery;          // the driver lands a swap a refresh later every so many frames, 0 for never
    double heldUpTo;        // periods
    bool callsNoted;
    int64_t queuedReturnNs; // where not 0, every swap returns this long after its call
    bool judged;
    double drawnWithin = 0.9;  // periods from a return to the next call, at most
    size_t frames = 1500;
};

struct Loaded {
    PacingRun run;
    std::vector<int64_t> refresh;
    int64_t missed = 0;
    int skips = 0;
    int closeCalls = 0;  // calls within a fiftieth of a period of a refresh
};

Loaded loaded(const LoadedCase &c, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double periodNs = 1e9 / c.hz, originNs = 5e9 + unit(random) * periodNs;
    Loaded made;
    made.run = runOf({}, c.hz);
    double returnedNs = originNs;
    for (size_t i = 0; i < c.frames; i++) {
        double calledNs = returnedNs + (c.queuedReturnNs ? 2 : c.drawnWithin) * unit(random) * periodNs;
        double periods = (calledNs - originNs) / periodNs;
        int64_t refresh = (int64_t)floor(periods) + 1;
        made.closeCalls += fabs(periods - llround(periods)) < 0.02;
        if (i > 0) {
            refresh = std::max(refresh, made.refresh.back() + c.cadence);
            bool skipped = c.skipEvery && i % c.skipEvery == 0;
            refresh += skipped;
            made.skips += skipped;
            made.missed += refresh - made.refresh.back() - c.cadence;
        }
        made.refresh.push_back(refresh);
        returnedNs = c.queuedReturnNs ? calledNs + c.queuedReturnNs
                                      : originNs + (refresh + unit(random) * c.heldUpTo) * periodNs;
        made.run.frames.push_back({c.callsNoted ? (int64_t)calledNs : 0, (int64_t)returnedNs, -1, -1});
    }
    made.run.framesDrawn = c.frames;
    return made;
}

TEST(PacingReport, UnderLoadTheWindowFromCallToReturnPutsEachFrameOnItsRefresh)
{
    const LoadedCase CASES[] = {
        {"144 Hz, returns up to 3 periods late", 144, 1, 0, 3, true, 0, true},
        {"144 Hz, up to 3 periods late, a refresh skipped every 41st frame", 144, 1, 41, 3, true, 0, true},
        {"60 Hz, every 2nd refresh, up to 2 periods late", 60, 2, 0, 2, true, 0, true},
        // Called soon after the return, a swap mostly waits a period or more
        // for its refresh: in a short run only the windows narrowed by the
        // cadence are short enough and many enough.
        {"144 Hz, every 2nd refresh, called within 0.3 of a period, up to 1.5 periods late, 600 frames", 144, 2, 0,
         1.5, true, 0, true, 0.3, 600},
        // The gaps of frames every 2nd refresh suggest half the rate, which is
        // the display's rate at that cadence, not a rate of its own.
        {"144 Hz, every 2nd refresh, up to 1 period late, 600 frames", 144, 2, 0, 1, true, 0, true, 0.9, 600},
        {"144 Hz, up to 3 periods late, the calls not noted", 144, 1, 0, 3, false, 0, false},
        {"144 Hz, a driver that returns 50 us after the call", 144, 1, 0, 0, true, 50000, false},
    };
    for (const LoadedCase &c : CASES) {
        for (unsigned seed = 1; seed <= 4; seed++) {
            Loaded made = loaded(c, seed);
            PacingJudgement judgement = judgePacing(made.run);
            std::string report = pacingReport(made.run, judgement);
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed) + "\n" + report);
            EXPECT_LE(judgement.work, WORK_PER_FRAME * made.run.frames.size());
            const bool byWindows = report.find("each frame was put on a refresh between its swap's call and its "
                                               "return\n") != std::string::npos;
            EXPECT_EQ(byWindows, c.judged);
            if (!c.judged) {
                EXPECT_TRUE(
                    std::regex_search(report, std::regex("verdict: not judged: the swaps fit no refresh grid")));
                continue;
            }
            std::string kept = c.cadence == 1 ? "synchronised with [0-9,]+ missed refreshes"
                                              : "synchronised at half the refresh rate: every 2nd refresh(, with "
                                                "[0-9,]+ missed refreshes?)?( and [0-9]+ frames? early)?";
            EXPECT_TRUE(
                std::regex_search(report, std::regex("verdict: " + kept + " \\(timed against the refresh grid\\)\n")));
            // A skip the window cannot tell from a late call shows one frame
            // later, and a call that close to a refresh may go on either side
            // of it: each puts one frame a refresh off, and the frame after
            // makes up for it.
            int wrong = 0;
            for (size_t i = 1; i < made.refresh.size(); i++)
                wrong += judgement.refresh[i] - judgement.refresh[i - 1] != made.refresh[i] - made.refresh[i - 1];
            EXPECT_LE(wrong, 2 * (made.skips + made.closeCalls));
            EXPECT_LE(llabs((int64_t)judgement.missed - made.missed), made.skips + made.closeCalls);
            EXPECT_LE(judgement.early, (uint64_t)made.closeCalls);
        }
    }
}
