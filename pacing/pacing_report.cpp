// Judging a run's swaps. Each frame after the first is placed against the
// display's refreshes: with the OML counters, the refreshes between two swaps
// are counted by the driver; otherwise the time between the two swap returns
// is rounded to whole refresh periods, which a late return followed by an
// early one (jitter below half a period) leaves at one each. One refresh is
// right, more are missed refreshes (the previous frame was shown again), none
// means the frame came within the same refresh as the one before.
#include "pacing_report.h"

#include <math.h>
#include <stdarg.h>

#include <vector>

namespace {

const size_t MISSES_LISTED = 5;

// Where more than one frame in twenty shares a refresh with the one before,
// the swaps do not wait for the display.
const uint64_t UNSYNCHRONISED_SHARE = 20;

struct Miss {
    uint64_t frame;  // 1-based, the frame that came late
    double seconds;  // since the first frame
    int64_t refreshes;
};

struct Judgement {
    const char *method = nullptr;  // null when there is nothing to judge against
    uint64_t intervals = 0;
    uint64_t early = 0;
    uint64_t missed = 0;
    std::vector<Miss> firstMisses;
    int64_t longestGapNs = 0;
    uint64_t longestGapFrame = 0;
};

uint64_t timedFrames(const PacingRecord &record)
{
    return record.frames < record.capacity ? record.frames : record.capacity;
}

double secondsSinceFirst(const PacingRecord &record, uint64_t i)
{
    return (record.frame[i].returnedNs - record.frame[0].returnedNs) / 1e9;
}

// The refreshes from frame i-1 to frame i (0-based), or -1 when unknown.
int64_t refreshesBefore(const PacingRecord &record, uint64_t i)
{
    const PacingFrame &previous = record.frame[i - 1];
    const PacingFrame &current = record.frame[i];
    if (record.counters)
        return previous.msc >= 0 && current.msc >= previous.msc ? current.msc - previous.msc : -1;
    if (record.refreshHz > 0)
        return llround((current.returnedNs - previous.returnedNs) / 1e9 * record.refreshHz);
    return -1;
}

Judgement judge(const PacingRecord &record)
{
    Judgement judgement;
    if (record.counters)
        judgement.method = "counted by GLX_OML_sync_control";
    else if (record.refreshHz > 0)
        judgement.method = "timed against the refresh period";
    uint64_t timed = timedFrames(record);
    for (uint64_t i = 1; i < timed; i++) {
        int64_t gap = record.frame[i].returnedNs - record.frame[i - 1].returnedNs;
        if (gap > judgement.longestGapNs) {
            judgement.longestGapNs = gap;
            judgement.longestGapFrame = i + 1;
        }
        int64_t refreshes = refreshesBefore(record, i);
        if (refreshes < 0)
            continue;
        judgement.intervals++;
        if (refreshes == 0)
            judgement.early++;
        if (refreshes < 2)
            continue;
        judgement.missed += refreshes - 1;
        if (judgement.firstMisses.size() < MISSES_LISTED)
            judgement.firstMisses.push_back({i + 1, secondsSinceFirst(record, i), refreshes - 1});
    }
    return judgement;
}

std::string withThousands(uint64_t n)
{
    std::string digits = std::to_string(n);
    for (int i = (int)digits.size() - 3; i > 0; i -= 3)
        digits.insert((size_t)i, ",");
    return digits;
}

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char *format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

std::string plural(uint64_t n, const char *one, const char *many)
{
    return withThousands(n) + " " + (n == 1 ? one : many);
}

std::string verdict(const PacingRecord &record, const Judgement &judgement, double framesPerSecond)
{
    std::string rate = withThousands((uint64_t)llround(framesPerSecond)) + " frames per second";
    if (record.refreshHz > 0)
        rate += formatted(" on a %.2f Hz display", record.refreshHz);
    if (!judgement.method) {
        if (!record.swapControl)
            return "not synchronised: the driver offers no swap control, " + rate;
        return "not judged: the X server reports no refresh rate, " + rate;
    }
    if (judgement.early * UNSYNCHRONISED_SHARE > judgement.intervals)
        return "not synchronised: " + rate;
    if (judgement.missed == 0)
        return "synchronised";
    return "synchronised with " + plural(judgement.missed, "missed refresh", "missed refreshes");
}

}  // namespace

std::string pacingReport(const PacingRecord &record)
{
    const std::string prefix = "ghostrail-pacing: ";
    if (record.frames == 0)
        return prefix + "no frame was drawn\n";
    std::string report = prefix;
    if (record.refreshHz > 0)
        report += formatted("refresh rate %.2f Hz (%s)\n", record.refreshHz, record.refreshSource);
    else
        report += "refresh rate not reported by the X server\n";

    uint64_t timed = timedFrames(record);
    double seconds = secondsSinceFirst(record, timed - 1);
    double framesPerSecond = seconds > 0 ? (timed - 1) / seconds : 0;
    report += prefix + formatted("%.2f s, ", seconds) + plural(record.frames, "frame", "frames") + " drawn";
    if (record.frames > timed)
        report += " (the first " + withThousands(timed) + " timed)";
    report += "\n";
    if (timed < 2)
        return report + prefix + "one frame is too few to judge\n";

    Judgement judgement = judge(record);
    report += prefix + "verdict: " + verdict(record, judgement, framesPerSecond);
    if (judgement.method)
        report += std::string(" (") + judgement.method + ")";
    report += "\n";
    report += prefix + formatted("longest gap %.1f ms, before frame ", judgement.longestGapNs / 1e6) +
              withThousands(judgement.longestGapFrame) +
              formatted(" at %.3f s\n", secondsSinceFirst(record, judgement.longestGapFrame - 1));
    if (!judgement.firstMisses.empty()) {
        report += prefix + "missed refreshes before";
        for (size_t i = 0; i < judgement.firstMisses.size(); i++) {
            const Miss &miss = judgement.firstMisses[i];
            report += (i ? ", frame " : " frame ") + withThousands(miss.frame) + formatted(" at %.3f s", miss.seconds);
            if (miss.refreshes > 1)
                report += " (" + plural((uint64_t)miss.refreshes, "refresh", "refreshes") + ")";
        }
        report += "\n";
    }
    return report;
}

void writePacingCsv(const PacingRecord &record, FILE *file)
{
    fprintf(file, "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc\n");
    std::string period = record.refreshHz > 0 ? formatted("%.4f", 1000 / record.refreshHz) : "";
    uint64_t timed = timedFrames(record);
    for (uint64_t i = 0; i < timed; i++) {
        const PacingFrame &frame = record.frame[i];
        std::string interval, refreshes, counters = ",";
        if (i > 0) {
            interval = formatted("%.4f", (frame.returnedNs - record.frame[i - 1].returnedNs) / 1e6);
            int64_t n = refreshesBefore(record, i);
            if (n >= 0)
                refreshes = std::to_string(n);
        }
        if (record.counters && frame.msc >= 0)
            counters = std::to_string(frame.msc) + "," + std::to_string(frame.sbc);
        fprintf(file, "%llu,%.6f,%s,%s,%s,%s\n", (unsigned long long)i + 1, secondsSinceFirst(record, i),
                interval.c_str(), refreshes.c_str(), period.c_str(), counters.c_str());
    }
}
