// The pacing report's rules on records made up frame by frame: how swap
// returns and refresh counters become a verdict, missed refreshes and the
// frames they came before.
#include "pacing_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

namespace {

struct RecordFree {
    void operator()(PacingRecord *record) const { free(record); }
};
typedef std::unique_ptr<PacingRecord, RecordFree> Record;

// A record of swaps returning after the given gaps in milliseconds (the
// first swap at 0), with refresh counters that move by `counted` between
// frames where given.
Record recordOf(double refreshHz, const std::vector<double> &gapsMs, const std::vector<int> &counted = {},
                bool swapControl = true)
{
    Record record((PacingRecord *)calloc(1, sizeof(PacingRecord)));
    record->magic = PACING_RECORD_MAGIC;
    record->capacity = PACING_CAPACITY;
    record->refreshHz = refreshHz;
    snprintf(record->refreshSource, sizeof record->refreshSource, "RandR");
    record->swapControl = swapControl;
    record->counters = !counted.empty();
    record->frames = gapsMs.size() + 1;
    record->frame[0] = {1000000000, counted.empty() ? -1 : 500, counted.empty() ? -1 : 1};
    for (size_t i = 0; i < gapsMs.size(); i++) {
        const PacingFrame &previous = record->frame[i];
        record->frame[i + 1] = {previous.returnedNs + (int64_t)(gapsMs[i] * 1e6),
                                counted.empty() ? -1 : previous.msc + counted[i], previous.sbc + 1};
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
    Record record = recordOf(60, {});
    record->frames = 0;
    return record;
}

const double P60 = 1000.0 / 60;

struct ReportCase {
    const char *what;
    Record record;
    std::string expected;
};

TEST(PacingReport, VerdictsMissesAndTheirFrames)
{
    ReportCase cases[] = {
        {"nothing drawn", nothingDrawn(), "ghostrail-pacing: no frame was drawn\n"},
        {"one frame", recordOf(60, {}),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 0.00 s, 1 frame drawn\n"
         "ghostrail-pacing: one frame is too few to judge\n"},
        // Late by 40 % of a period, then early by as much: no refresh lost.
        {"jittered 60 Hz", recordOf(60, changed(repeated(P60, 600), {{100, P60 * 1.4}, {101, P60 * 0.6}})),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 10.00 s, 601 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised (timed against the refresh period)\n"
         "ghostrail-pacing: longest gap 23.3 ms, before frame 102 at 1.690 s\n"},
        {"one and two refreshes missed", recordOf(60, changed(repeated(P60, 99), {{9, 2 * P60}, {49, 3 * P60}})),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 1.70 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised with 3 missed refreshes (timed against the refresh period)\n"
         "ghostrail-pacing: longest gap 50.0 ms, before frame 51 at 0.883 s\n"
         "ghostrail-pacing: missed refreshes before frame 11 at 0.183 s, frame 51 at 0.883 s (2 refreshes)\n"},
        {"racing on a 60 Hz display", recordOf(60, repeated(1000.0 / 1920, 3840)),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 2.00 s, 3,841 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 1,920 frames per second on a 60.00 Hz display "
         "(timed against the refresh period)\n"
         "ghostrail-pacing: longest gap 0.5 ms, before frame 2 at 0.001 s\n"},
        // The swaps return every millisecond, but the counters show each frame
        // on a refresh of its own, and one refresh missed before frame 6.
        {"counters, not timing", recordOf(60, repeated(1, 99), changed(std::vector<int>(99, 1), {{4, 2}})),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: synchronised with 1 missed refresh (counted by GLX_OML_sync_control)\n"
         "ghostrail-pacing: longest gap 1.0 ms, before frame 2 at 0.001 s\n"
         "ghostrail-pacing: missed refreshes before frame 6 at 0.005 s\n"},
        // Two swaps on one refresh, more than once in twenty frames.
        {"counters standing still", recordOf(60, repeated(P60, 99), changed(std::vector<int>(99, 1),
                                                                            {{10, 0}, {20, 0}, {30, 0}, {40, 0},
                                                                             {50, 0}, {60, 0}})),
         "ghostrail-pacing: refresh rate 60.00 Hz (RandR)\n"
         "ghostrail-pacing: 1.65 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: 60 frames per second on a 60.00 Hz display "
         "(counted by GLX_OML_sync_control)\n"
         "ghostrail-pacing: longest gap 16.7 ms, before frame 2 at 0.017 s\n"},
        {"no refresh rate, no swap control", recordOf(0, repeated(1, 99), {}, false),
         "ghostrail-pacing: refresh rate not reported by the X server\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not synchronised: the driver offers no swap control, 1,000 frames per second\n"
         "ghostrail-pacing: longest gap 1.0 ms, before frame 2 at 0.001 s\n"},
        {"no refresh rate, swap control", recordOf(0, repeated(1, 99)),
         "ghostrail-pacing: refresh rate not reported by the X server\n"
         "ghostrail-pacing: 0.10 s, 100 frames drawn\n"
         "ghostrail-pacing: verdict: not judged: the X server reports no refresh rate, 1,000 frames per second\n"
         "ghostrail-pacing: longest gap 1.0 ms, before frame 2 at 0.001 s\n"},
    };
    for (const ReportCase &c : cases)
        EXPECT_EQ(pacingReport(*c.record), c.expected) << c.what;
}

TEST(PacingReport, CsvHasOneRowPerFrameWithItsRefreshes)
{
    Record record = recordOf(60, {P60, 2 * P60}, {1, 2});
    char *text = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&text, &length);
    writePacingCsv(*record, file);
    fclose(file);
    EXPECT_EQ(std::string(text, length), "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc\n"
                                         "1,0.000000,,,16.6667,500,1\n"
                                         "2,0.016667,16.6667,1,16.6667,501,2\n"
                                         "3,0.050000,33.3333,2,16.6667,503,3\n");
    free(text);
}

}  // namespace
