// The pacing report's rules on records made up frame by frame: how swap
// returns and refresh counters become a verdict, missed refreshes, frames
// that shared a refresh and the frames they came before; the grid of
// refreshes found from late, jittered and drifting returns; and a record
// whose header the demo's process scribbled over.
#include "pacing_report.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <memory>
#include <random>

namespace {

struct RecordFree {
    void operator()(PacingRecord *record) const { free(record); }
};
typedef std::unique_ptr<PacingRecord, RecordFree> Record;

struct Made {
    double refreshHz = 60;
    std::vector<int> counted;  // refresh counter steps between frames; none without the counters
    bool swapControl = true;
};

// A record of swaps returning after the given gaps in milliseconds (the
// first swap at 1 s), with refresh counters that move by `counted` between
// frames where given.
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
    record->frame[0] = {1000000000, counters ? 500 : -1, counters ? 1 : -1};
    double returnedMs = 1000;
    for (size_t i = 0; i < gapsMs.size(); i++) {
        const PacingFrame &previous = record->frame[i];
        returnedMs += gapsMs[i];
        record->frame[i + 1] = {(int64_t)llround(returnedMs * 1e6), counters ? previous.msc + made.counted[i] : -1,
                                counters ? previous.sbc + 1 : -1};
    }
    return record;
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

const double P60 = 1000.0 / 60;

Made withCounters(const std::vector<int> &counted)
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
         "ghostrail-pacing: verdict: not synchronised: 60 frames per second on a 60.00 Hz display "
         "(timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n"
         "ghostrail-pacing: 2 frames shared a refresh with the frame before: frame 101 at 1.652 s, "
         "frame 201 at 3.302 s\n"},
        {"racing on a 60 Hz display", recordOf(repeated(1000.0 / 1920, 3840)), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 2.00 s, 3,841 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 1,920 frames per second on a 60.00 Hz display "
         "(timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 0.5 ms, p99 0.5 ms, longest 0.5 ms before frame 3 at 0.001 s\n"
         "ghostrail-pacing: 3,720 frames shared a refresh with the frame before: frame 2 at 0.001 s, "
         "frame 3 at 0.001 s, frame 4 at 0.002 s, frame 5 at 0.002 s, frame 6 at 0.003 s\n"},
        // 75 frames a second round to one refresh each, interval by interval.
        {"75 frames per second on a 60 Hz display", recordOf(repeated(1000.0 / 75, 150)), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 2.00 s, 151 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 75 frames per second on a 60.00 Hz display "
         "(timed against the refresh grid)\n"
         "ghostrail-pacing: frame times p50 13.3 ms, p99 13.3 ms, longest 13.3 ms before frame 3 at 0.027 s\n"
         "ghostrail-pacing: 30 frames shared a refresh with the frame before: frame 2 at 0.013 s, "
         "frame 7 at 0.080 s, frame 12 at 0.147 s, frame 17 at 0.213 s, frame 22 at 0.280 s\n"},
        // The swaps return every millisecond, but the counters show each frame
        // on a refresh of its own, and one refresh missed before frame 6.
        {"counters, not timing", recordOf(repeated(1, 99), withCounters(changed(std::vector<int>(99, 1), {{4, 2}}))),
         0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised with 1 missed refresh (counted by GLX_OML_sync_control)\n"
         "ghostrail-pacing: frame times p50 1.0 ms, p99 1.0 ms, longest 1.0 ms before frame 2 at 0.001 s\n"
         "ghostrail-pacing: missed refreshes before frame 6 at 0.005 s\n"},
        {"counters standing still",
         recordOf(repeated(P60, 99), withCounters(changed(std::vector<int>(99, 1), {{10, 0}, {20, 0}, {30, 2}}))), 0,
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR, output DUMMY0)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 60 frames per second on a 60.00 Hz display, "
         "1 missed refresh (counted by GLX_OML_sync_control)\n"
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
        EXPECT_EQ(pacingReport(pacingRunFrom(*c.record, c.givenHz)), c.expected) << c.what;
}

TEST(PacingReport, CsvHasOneRowPerFrameWithItsRefreshes)
{
    Record record = recordOf({P60, 2 * P60}, withCounters({1, 2}));
    char *text = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&text, &length);
    writePacingCsv(pacingRunFrom(*record, 0), file);
    fclose(file);
    EXPECT_EQ(std::string(text, length), "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc,refresh\n"
                                         "1,0.000000,,,16.6667,500,1,0\n"
                                         "2,0.016667,16.6667,1,16.6667,501,2,1\n"
                                         "3,0.050000,33.3333,2,16.6667,503,3,3\n");
    free(text);
}

// The demo's process can write the shared record: nothing in its header may
// take the report beyond the wrapper's own capacity or into the terminal.
TEST(PacingReport, AScribbledHeaderIsBoundedAndItsTextsCutToPrintableCharacters)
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
    EXPECT_EQ(pacingReport(run),
              "ghostrail-pacing: refresh rate not reported by the X server (give it with --refresh HZ)\n"
              "ghostrail-pacing: 0.15 s, 18,446,744,073,709,551,615 frames drawn (the first 10 timed)\n"
              "ghostrail-pacing: verdict: not judged: no refresh rate to judge by, 60 frames per second\n"
              "ghostrail-pacing: frame times p50 16.7 ms, p99 16.7 ms, longest 16.7 ms before frame 2 at 0.017 s\n");
    EXPECT_EQ(run.serverSource, "AAAAAAAAAAAAAAAA, output ?]0;owned?");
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
        for (int64_t s = 0; s < step; s++) {
            double progress = (double)i / c.frames;
            tickNs += nominalNs / (c.rateFrom + (c.rateTo - c.rateFrom) * progress);
        }
        tick += step;
        double periodNs = nominalNs / c.rateFrom;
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
    };
    for (const GridCase &c : CASES) {
        for (unsigned seed = 1; seed <= 5; seed++) {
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
            EXPECT_LE(wrong, 2 * made.beyondReach) << c.what << ", seed " << seed << ": first at frame " << first + 1;
            EXPECT_LE(abs(found.back() - found[0] - (made.refresh.back() - made.refresh[0])), made.beyondReach > 0)
                << c.what << ", seed " << seed;
        }
    }
}

}  // namespace
