// Judging a run's swaps. Every frame is assigned to a refresh of the display:
// with the OML counters, the one the driver counted when the swap returned;
// otherwise the last refresh of the display's grid at or before the return.
// One refresh after the frame before is right; more mean missed refreshes
// (the frame before was shown again); the same one means two frames shared a
// refresh, and the first of them was never shown whole.
//
// The grid is found from the returns themselves. A swap never returns before
// the refresh it landed on, and often returns late, so the returns folded
// onto the refresh period pile up just after the refreshes and spread from
// there, leaving the stretch just before each refresh all but empty. The run
// is cut into blocks of frames; in each, the period within 1 % of the
// reported one is sought whose fold has such a stretch and puts the returns,
// on average, closest after its end (a wrong period smears the pile across
// the fold); that end marks the refreshes. Finding the period block by block
// follows a display clock that drifts against the rate the X server reports.
// A return later than 0.95 of a period after the earliest ones of its block
// is taken for one of the next refresh.
#include "pacing_report.h"

#include <math.h>
#include <stdarg.h>

#include <algorithm>

namespace {

const size_t LISTED = 5;

const size_t BLOCK_FRAMES = 256;

// How far the display's clock may stray from the reported rate, and how far it
// may move between two blocks.
const double DRIFT_RANGE = 0.01;
const double DRIFT_PER_BLOCK = 0.0005;

// Returns may come this share of a period before the earliest ones of their
// block and still count for that refresh: the earliest returns mark where the
// refreshes are seen, and a few come a little earlier still.
const double EARLY_MARGIN = 0.05;

const int FOLD_BINS = 256;

struct Fold {
    double periodNs = 0;
    double anchorNs = 0;    // a refresh at or before the block's first return
    double lateness = 8;    // the returns' mean distance after the refreshes, in periods
};

// The residuals of the returns folded onto the period, as shares of it.
void foldShares(const int64_t *returnedNs, size_t count, double periodNs, std::vector<double> &shares)
{
    shares.resize(count);
    for (size_t i = 0; i < count; i++) {
        double share = fmod((double)(returnedNs[i] - returnedNs[0]) / periodNs, 1.0);
        shares[i] = share < 0 ? share + 1 : share;
    }
}

// Where the refreshes fall in a fold, as a share of the period, and the
// returns' mean distance after them. No return comes before its refresh, so
// the start follows a stretch that is empty but for a few returns late by
// nearly a whole period, far fewer than come just after it; of those starts,
// the one that makes the mean distance least. A return that a start takes
// for late by nearly a whole period, or for a little early, counts a period
// more: on a loaded CPU most returns are held up and few come on time, and a
// start just past those few would bring the many closer after it, taking the
// on-time ones for late by 0.9 of a period and putting them on the refresh
// before, for a mean distance a little less. Starting at the j-th of n sorted
// shares, the j before it wrap round a whole period. A fold with no such
// stretch holds no grid, and its distance counts a whole period more, so that
// any fold with one is better.
//
// Two piles of returns can both have such a stretch before them, as when
// every seventh swap comes back 0.85 of a period late and the others are
// spread by a loaded CPU: their mean distances can then differ by less than
// the jitter. A start that jumps over returns puts them on the refresh before,
// which leaves a frame missed before them and one shared after; of the starts
// whose mean distance is close to the least, the one that gives the most
// regular cadence is kept.
struct Start {
    double share;
    double lateness;
};

// The stretches before and after a start, as a share of the period, how
// many times as many returns the one after must hold, and the share of all
// returns the one before may hold at most.
const double STRETCH = 0.05;
const int FEWER_BEFORE = 4;
const double FEW = 0.03;

// How late, in periods, a return that a start takes for one of the refresh
// before is nearly a whole period late: the returns from there on to the
// start, and so also those just before it that count for its own refresh as
// a little early.
const double NEARLY_A_PERIOD = 1 - STRETCH - EARLY_MARGIN;

const double NO_START = 4;

// How much further, in periods, a start's mean distance may lie than the
// least and still be weighed by its cadence.
const double CLOSE = 0.1;

Start foldStart(const std::vector<double> &sorted, std::vector<Start> &likely)
{
    const size_t n = sorted.size();
    double sum = 0;
    for (double share : sorted)
        sum += share;
    // The shares twice over, the second time a period on.
    auto at = [&](size_t i) { return i < n ? sorted[i] : sorted[i - n] + 1; };
    Start best = {sorted[0], NO_START}, anyStart = best;
    for (size_t j = 0, first = 0, nearlyLate = 0, last = 0; j < n; j++) {
        while (first < j + n && at(first) < sorted[j] + 1 - STRETCH)
            first++;
        while (nearlyLate < j + n && at(nearlyLate) < sorted[j] + NEARLY_A_PERIOD)
            nearlyLate++;
        last = std::max(last, j);
        while (last < j + n && at(last) < sorted[j] + STRETCH)
            last++;
        Start start = {sorted[j], sum / n - sorted[j] + (double)j / n};
        if (start.lateness < anyStart.lateness)
            anyStart = start;
        size_t before = j + n - first;
        start.lateness += (double)(j + n - nearlyLate) / n;
        if (before * FEWER_BEFORE <= last - j && before <= n * FEW) {
            likely.push_back(start);
            if (start.lateness < best.lateness)
                best = start;
        }
    }
    likely.erase(std::remove_if(likely.begin(), likely.end(),
                                [&](const Start &s) { return s.lateness > best.lateness + CLOSE; }),
                 likely.end());
    return best.lateness < NO_START ? best : Start{anyStart.share, anyStart.lateness + 1};
}

// The same, counted in bins, for the coarse search.
double binnedLateness(const std::vector<double> &shares)
{
    int counts[FOLD_BINS] = {};
    for (double share : shares)
        counts[std::min(FOLD_BINS - 1, (int)(share * FOLD_BINS))]++;
    const int stretch = (int)(STRETCH * FOLD_BINS);
    const int nearlyLateStretch = (int)((1 - NEARLY_A_PERIOD) * FOLD_BINS);
    const double n = shares.size();
    double sum = 0;
    // The returns in the stretches before bin i and from it on.
    int before = 0, nearlyLate = 0, ahead = 0, earlier = 0;
    for (int i = 0; i < FOLD_BINS; i++) {
        sum += counts[i] * (i + 0.5) / FOLD_BINS;
        before += i >= FOLD_BINS - stretch ? counts[i] : 0;
        nearlyLate += i >= FOLD_BINS - nearlyLateStretch ? counts[i] : 0;
        ahead += i < stretch ? counts[i] : 0;
    }
    double best = NO_START, anyStart = NO_START;
    for (int i = 0; i < FOLD_BINS; i++) {
        if (counts[i]) {
            double lateness = sum / n - (i + 0.5) / FOLD_BINS + earlier / n;
            if (before * FEWER_BEFORE <= ahead && before <= n * FEW)
                best = std::min(best, lateness + nearlyLate / n);
            anyStart = std::min(anyStart, lateness);
        }
        before += counts[i] - counts[(i - stretch + FOLD_BINS) % FOLD_BINS];
        nearlyLate += counts[i] - counts[(i - nearlyLateStretch + FOLD_BINS) % FOLD_BINS];
        ahead += counts[(i + stretch) % FOLD_BINS] - counts[i];
        earlier += counts[i];
    }
    return best < NO_START ? best : anyStart + 1;
}

double anchorOf(const int64_t *returnedNs, double periodNs, const Start &start)
{
    return returnedNs[0] + (start.share > 0 ? start.share - 1 : 0) * periodNs;
}

int64_t refreshOf(int64_t returnedNs, double anchorNs, double periodNs)
{
    return (int64_t)floor((returnedNs - anchorNs) / periodNs + EARLY_MARGIN);
}

// How many frames come more or fewer refreshes after the frame before than
// most do.
size_t offCadence(const int64_t *returnedNs, size_t count, double periodNs, double anchorNs)
{
    const int64_t LONGEST = 8;
    size_t intervals[LONGEST + 1] = {};
    for (size_t i = 1; i < count; i++) {
        int64_t interval =
            refreshOf(returnedNs[i], anchorNs, periodNs) - refreshOf(returnedNs[i - 1], anchorNs, periodNs);
        intervals[std::min(std::max(interval, (int64_t)0), LONGEST)]++;
    }
    return count - 1 - *std::max_element(intervals, intervals + LONGEST + 1);
}

Fold exactFold(const int64_t *returnedNs, size_t count, double periodNs, std::vector<double> &shares)
{
    foldShares(returnedNs, count, periodNs, shares);
    std::sort(shares.begin(), shares.end());
    std::vector<Start> likely;
    Start start = foldStart(shares, likely);
    if (likely.size() > 1) {
        size_t fewest = offCadence(returnedNs, count, periodNs, anchorOf(returnedNs, periodNs, start));
        for (const Start &other : likely) {
            size_t off = offCadence(returnedNs, count, periodNs, anchorOf(returnedNs, periodNs, other));
            if (off < fewest || (off == fewest && other.lateness < start.lateness)) {
                fewest = off;
                start = other;
            }
        }
    }
    Fold fold;
    fold.periodNs = periodNs;
    fold.lateness = start.lateness;
    fold.anchorNs = anchorOf(returnedNs, periodNs, start);
    return fold;
}

// The period within centre * (1 +- range) that folds the block's returns best.
Fold searchPeriod(const int64_t *returnedNs, size_t count, double centreNs, double range)
{
    // Neighbouring periods tried differ by a hundredth of a period over the block.
    double periods = std::max(1.0, (returnedNs[count - 1] - returnedNs[0]) / centreNs);
    double step = std::max(0.01 / periods, 2 * range / 4096);
    std::vector<double> shares;
    double best = centreNs, bestLateness = 8;
    for (double offset = -range; offset <= range + step / 2; offset += step) {
        foldShares(returnedNs, count, centreNs * (1 + offset), shares);
        double lateness = binnedLateness(shares);
        if (lateness < bestLateness - 1e-12 ||
            (lateness < bestLateness + 1e-12 && fabs(offset) < fabs(best / centreNs - 1))) {
            bestLateness = lateness;
            best = centreNs * (1 + offset);
        }
    }
    Fold fold;
    for (int i = -5; i <= 5; i++) {
        Fold tried = exactFold(returnedNs, count, best * (1 + i * step / 5), shares);
        if (tried.lateness < fold.lateness)
            fold = tried;
    }
    return fold;
}

// A block is searched near the period of the block before, and over the
// whole range where that finds no grid or one at the edge of the near search;
// after a block with no grid, only every so many blocks, as a run that never
// waits for the display has a grid nowhere.
const size_t WIDE_SEARCH_EVERY = 16;

Fold fitBlock(const int64_t *returnedNs, size_t count, double nominalNs, const Fold *previous, size_t block)
{
    if (!previous)
        return searchPeriod(returnedNs, count, nominalNs, DRIFT_RANGE);
    double centreNs =
        std::min(std::max(previous->periodNs, nominalNs * (1 - DRIFT_RANGE)), nominalNs * (1 + DRIFT_RANGE));
    Fold near = searchPeriod(returnedNs, count, centreNs, DRIFT_PER_BLOCK);
    bool inside = fabs(near.periodNs / centreNs - 1) < DRIFT_PER_BLOCK * 0.9;
    if ((near.lateness < 1 && inside) || (previous->lateness >= 1 && block % WIDE_SEARCH_EVERY))
        return near;
    Fold wide = searchPeriod(returnedNs, count, nominalNs, DRIFT_RANGE);
    return wide.lateness < near.lateness ? wide : near;
}

}  // namespace

std::vector<int64_t> refreshesOnTheGrid(const std::vector<int64_t> &returnedNs, double hz)
{
    std::vector<int64_t> refreshes(returnedNs.size());
    if (returnedNs.empty() || !(hz > 0))
        return refreshes;
    const double nominalNs = 1e9 / hz;
    Fold previous;
    int64_t base = 0;
    for (size_t first = 0, block = 0; first < returnedNs.size(); block++) {
        size_t count = std::min(BLOCK_FRAMES, returnedNs.size() - first);
        if (returnedNs.size() - first - count < BLOCK_FRAMES / 2)
            count = returnedNs.size() - first;
        Fold fold = fitBlock(&returnedNs[first], count, nominalNs, first ? &previous : nullptr, block);
        if (first)
            base += llround((fold.anchorNs - previous.anchorNs) / ((fold.periodNs + previous.periodNs) / 2));
        for (size_t i = first; i < first + count; i++) {
            int64_t refresh = base + refreshOf(returnedNs[i], fold.anchorNs, fold.periodNs);
            refreshes[i] = i ? std::max(refresh, refreshes[i - 1]) : refresh;
        }
        previous = fold;
        first += count;
    }
    int64_t firstRefresh = refreshes[0];
    for (int64_t &refresh : refreshes)
        refresh -= firstRefresh;
    return refreshes;
}

namespace {

struct Listed {
    uint64_t frame;  // 1-based
    double seconds;  // since the first frame
    int64_t refreshes;
};

struct Judgement {
    const char *method = nullptr;  // null when there is nothing to judge against
    std::vector<int64_t> refresh;  // per timed frame, -1 where unknown
    uint64_t missed = 0;
    uint64_t shared = 0;
    std::vector<Listed> firstMisses;
    std::vector<Listed> firstShared;
};

double rateInUse(const PacingRun &run)
{
    return run.givenHz > 0 ? run.givenHz : run.serverHz;
}

double secondsSinceFirst(const PacingRun &run, size_t i)
{
    return (run.frames[i].returnedNs - run.frames[0].returnedNs) / 1e9;
}

std::vector<int64_t> countedRefreshes(const PacingRun &run)
{
    std::vector<int64_t> refresh(run.frames.size(), -1);
    int64_t origin = -1;
    for (size_t i = 0; i < run.frames.size(); i++) {
        int64_t msc = run.frames[i].msc;
        if (msc < 0)
            continue;
        if (origin < 0)
            origin = msc;
        if (msc >= origin)
            refresh[i] = msc - origin;
    }
    return refresh;
}

Judgement judge(const PacingRun &run)
{
    Judgement judgement;
    if (run.counters) {
        judgement.method = "counted by GLX_OML_sync_control";
        judgement.refresh = countedRefreshes(run);
    } else if (rateInUse(run) > 0) {
        judgement.method = "timed against the refresh grid";
        std::vector<int64_t> returned;
        for (const PacingFrame &frame : run.frames)
            returned.push_back(frame.returnedNs);
        judgement.refresh = refreshesOnTheGrid(returned, rateInUse(run));
    } else {
        return judgement;
    }
    for (size_t i = 1; i < run.frames.size(); i++) {
        int64_t before = judgement.refresh[i - 1], now = judgement.refresh[i];
        if (before < 0 || now < before)
            continue;
        Listed listed = {i + 1, secondsSinceFirst(run, i), now - before};
        if (now == before) {
            judgement.shared++;
            if (judgement.firstShared.size() < LISTED)
                judgement.firstShared.push_back(listed);
        } else if (now - before > 1) {
            listed.refreshes--;
            judgement.missed += (uint64_t)listed.refreshes;
            if (judgement.firstMisses.size() < LISTED)
                judgement.firstMisses.push_back(listed);
        }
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

std::string refreshLine(const PacingRun &run)
{
    std::string reported = run.serverHz > 0 ? formatted("%.2f Hz (", run.serverHz) + run.serverSource + ")"
                                            : std::string("not reported by the X server");
    if (run.givenHz > 0)
        return formatted("refresh rate %.2f Hz (--refresh; the X server's: ", run.givenHz) + reported + ")";
    if (run.serverHz > 0)
        return "refresh rate " + reported;
    return "refresh rate " + reported + (run.counters ? "" : " (give it with --refresh HZ)");
}

std::string verdict(const PacingRun &run, const Judgement &judgement, double framesPerSecond)
{
    std::string rate = withThousands((uint64_t)llround(framesPerSecond)) + " frames per second";
    if (rateInUse(run) > 0)
        rate += formatted(" on a %.2f Hz display", rateInUse(run));
    if (!judgement.method)
        return "not judged: no refresh rate to judge by, " + rate;
    std::string way = std::string(" (") + judgement.method + ")";
    std::string missed = plural(judgement.missed, "missed refresh", "missed refreshes");
    if (judgement.shared)
        return "not synchronised: " + rate + (judgement.missed ? ", " + missed : "") + way;
    if (judgement.missed == 0)
        return "synchronised" + way;
    return "synchronised with " + missed + way;
}

std::string listed(const std::vector<Listed> &frames, bool withRefreshes)
{
    std::string line;
    for (size_t i = 0; i < frames.size(); i++) {
        line += (i ? ", frame " : " frame ") + withThousands(frames[i].frame) +
                formatted(" at %.3f s", frames[i].seconds);
        if (withRefreshes && frames[i].refreshes > 1)
            line += " (" + plural((uint64_t)frames[i].refreshes, "refresh", "refreshes") + ")";
    }
    return line;
}

std::string frameTimes(const PacingRun &run)
{
    std::vector<int64_t> intervals;
    size_t longest = 1;
    for (size_t i = 1; i < run.frames.size(); i++) {
        intervals.push_back(run.frames[i].returnedNs - run.frames[i - 1].returnedNs);
        if (intervals.back() > run.frames[longest].returnedNs - run.frames[longest - 1].returnedNs)
            longest = i;
    }
    std::vector<int64_t> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&](double share) { return sorted[(size_t)ceil(share * sorted.size()) - 1] / 1e6; };
    return formatted("frame times p50 %.1f ms, p99 %.1f ms, longest %.1f ms before frame ", percentile(0.5),
                     percentile(0.99), sorted.back() / 1e6) +
           withThousands(longest + 1) + formatted(" at %.3f s", secondsSinceFirst(run, longest));
}

// Only printable ASCII of a text the demo's process wrote.
std::string printable(const char *text, size_t size)
{
    std::string kept;
    for (size_t i = 0; i < size && text[i]; i++)
        kept += text[i] >= 0x20 && text[i] < 0x7f ? text[i] : '?';
    return kept;
}

}  // namespace

PacingRun pacingRunFrom(const PacingRecord &record, double givenHz)
{
    PacingRun run;
    run.framesDrawn = record.frames;
    uint64_t timed = std::min<uint64_t>(record.frames, PACING_CAPACITY);
    for (uint64_t i = 0; i < timed; i++) {
        if (record.frame[i].returnedNs > 0)
            run.frames.push_back(record.frame[i]);
    }
    // Threads may note their swaps a little out of order.
    std::stable_sort(run.frames.begin(), run.frames.end(),
                     [](const PacingFrame &a, const PacingFrame &b) { return a.returnedNs < b.returnedNs; });
    run.counters = record.counters == 1;
    run.swapControl = record.swapControl == 1;
    if (std::isfinite(record.refreshHz) && record.refreshHz > 0 && record.refreshHz <= 2000)
        run.serverHz = record.refreshHz;
    run.serverSource = printable(record.refreshSource, sizeof record.refreshSource);
    std::string output = printable(record.outputName, sizeof record.outputName);
    if (!output.empty())
        run.serverSource += ", output " + output;
    run.givenHz = givenHz;
    return run;
}

std::string pacingReport(const PacingRun &run)
{
    const std::string prefix = "ghostrail-pacing: ";
    if (run.framesDrawn == 0 || run.frames.empty())
        return prefix + "no frame was drawn\n";
    std::string report = prefix + refreshLine(run) + "\n";
    size_t timed = run.frames.size();
    double seconds = secondsSinceFirst(run, timed - 1);
    double framesPerSecond = seconds > 0 ? (timed - 1) / seconds : 0;
    report += prefix + formatted("%.2f s, ", seconds) + plural(run.framesDrawn, "frame", "frames") + " drawn";
    if (run.framesDrawn > timed)
        report += " (the first " + withThousands(timed) + " timed)";
    report += "\n";
    if (!run.swapControl)
        report += prefix + "the driver offers no swap control\n";
    if (timed < 2)
        return report + prefix + "one frame is too few to judge\n";

    Judgement judgement = judge(run);
    report += prefix + "verdict: " + verdict(run, judgement, framesPerSecond) + "\n";
    report += prefix + frameTimes(run) + "\n";
    if (!judgement.firstMisses.empty())
        report += prefix + "missed refreshes before" + listed(judgement.firstMisses, true) + "\n";
    if (judgement.shared)
        report += prefix + plural(judgement.shared, "frame", "frames") + " shared a refresh with the frame before:" +
                  listed(judgement.firstShared, false) + "\n";
    return report;
}

void writePacingCsv(const PacingRun &run, FILE *file)
{
    fprintf(file, "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc,refresh\n");
    std::string period = rateInUse(run) > 0 ? formatted("%.4f", 1000 / rateInUse(run)) : "";
    Judgement judgement = judge(run);
    for (size_t i = 0; i < run.frames.size(); i++) {
        const PacingFrame &frame = run.frames[i];
        std::string interval, refreshes, refresh, counters = ",";
        if (i > 0)
            interval = formatted("%.4f", (frame.returnedNs - run.frames[i - 1].returnedNs) / 1e6);
        if (judgement.method && judgement.refresh[i] >= 0) {
            refresh = std::to_string(judgement.refresh[i]);
            if (i > 0 && judgement.refresh[i - 1] >= 0 && judgement.refresh[i] >= judgement.refresh[i - 1])
                refreshes = std::to_string(judgement.refresh[i] - judgement.refresh[i - 1]);
        }
        if (run.counters && frame.msc >= 0)
            counters = std::to_string(frame.msc) + "," + std::to_string(frame.sbc);
        fprintf(file, "%zu,%.6f,%s,%s,%s,%s,%s\n", i + 1, secondsSinceFirst(run, i), interval.c_str(),
                refreshes.c_str(), period.c_str(), counters.c_str(), refresh.c_str());
    }
}
