// Judging a run's swaps: the model of the display's clock and each frame's
// refresh on it, from which the report and the CSV are made. Every frame is assigned to a refresh of the display:
// with the OML counters, where they agree with the timing, the one the driver
// counted when the swap returned; otherwise the last refresh of the display's
// grid at or before the return. A record with holes or times that go
// backwards is not judged at all.
// Most frames come a steady number of refreshes after the frame before, one,
// or two at half rate: that cadence is right. More mean missed refreshes (the
// frame before was shown again); the same one means two frames shared a
// refresh, and the first of them was never shown whole.
//
// The grid is found from the returns themselves. A swap never returns before
// the refresh it landed on, and often returns late, so the returns folded
// onto the refresh period pile up just after the refreshes and spread from
// there, leaving the stretch just before each refresh all but empty. The run
// is cut into blocks of frames; in each, the period within 1 % of the rate
// sought is found whose fold has such a stretch and puts the returns, on
// average, closest after its end (a wrong period smears the pile across the
// fold); that end marks the refreshes. Finding the period block by block
// follows a display clock that drifts against the rate the X server reports.
// A return later than 0.95 of a period after the earliest ones of its block
// is taken for one of the next refresh.
//
// A block whose grid leaves many frames off the cadence, or that has none, is
// tried against other rates: one RandR told of, the X server's where
// --refresh gave another, and the ones the gaps between its frames suggest.
// One that puts far fewer frames off the cadence wins: where that happens
// after the first block, the rate changed, and the frame it changed at is the
// one from which the new grid fits the returns better than the old. A rate so
// found above every rate the display is said to have is the swaps' own: the
// display cannot show them all.
//
// A stretch whose returns fit no grid, as on a CPU that holds most of them up,
// is judged by the windows from each swap's call to its return, where the
// driver holds the swap until its refresh (swap_windows.h).
//
// Every block is judged with bounded work, whatever its returns: the periods
// tried per block are bounded, a block whose frames come far apart is not
// folded at all, and after a block that fits nothing the wide searches are
// only tried again every so many blocks.
#include "pacing_judge.h"

#include "grid_limits.h"
#include "pacing_text.h"
#include "swap_windows.h"
#include "text/escape.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {


const size_t BLOCK_FRAMES = 256;

// Returns may come this share of a period before the earliest ones of their
// block and still count for that refresh: the earliest returns mark where the
// refreshes are seen, and a few come a little earlier still.
const double EARLY_MARGIN = 0.05;

const int FOLD_BINS = 256;

// Frames that come, in the median, more than this many periods apart show no
// grid, and nor does a block longer than so many periods, whose fold the
// periods tried are too far apart to show: such a block is not folded.
const double TOO_SELDOM = 16;
const double LONGEST_BLOCK = 2048;

// Rates the gaps between frames suggest are tried within this factor of the
// rate given or reported.
const double OTHER_RATES_WITHIN = 4;

// A block is searched near the period of the block before, and over the
// whole range where that finds no grid or one at the edge of the near search;
// after a block with no grid, only every so many blocks, as a run that never
// waits for the display has a grid nowhere. Other rates are tried as seldom
// after they failed, unless the block looks otherwise or RandR told of a change.
const size_t WIDE_SEARCH_EVERY = 16;

struct Start {
    double share;
    double lateness;
};

// What the fitting has counted, and room it reuses.
struct Fitter {
    uint64_t work = 0;
    std::vector<double> shares;
    std::vector<Start> likely;
    std::vector<int64_t> gaps;
};

struct Fold {
    double periodNs = 0;
    double anchorNs = 0;    // a refresh at or before the block's first return
    double lateness = 8;    // the returns' mean distance after the refreshes, in periods
    bool grid = false;      // whether a stretch all but empty comes before the refreshes
};

bool better(const Fold &a, const Fold &b)
{
    return a.grid != b.grid ? a.grid : a.lateness < b.lateness;
}

// The residuals of the returns folded onto the period, as shares of it.
void foldShares(Fitter &fitter, const int64_t *returnedNs, size_t count, double periodNs)
{
    std::vector<double> &shares = fitter.shares;
    shares.resize(count);
    const double perNs = 1 / periodNs;
    for (size_t i = 0; i < count; i++) {
        double periods = (double)(returnedNs[i] - returnedNs[0]) * perNs;
        shares[i] = periods - floor(periods);
    }
    fitter.work += count;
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
// stretch holds no grid, and its distance counts a whole period more.
//
// Two piles of returns can both have such a stretch before them, as when
// every seventh swap comes back 0.85 of a period late and the others are
// spread by a loaded CPU: their mean distances can then differ by less than
// the jitter. A start that jumps over returns puts them on the refresh before,
// which leaves a frame missed before them and one shared after; of the starts
// whose mean distance is close to the least, one in each pile is kept, to be
// weighed by the cadence it gives.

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
// least and still be weighed by its cadence; and how many piles are weighed.
const double CLOSE = 0.1;
const size_t PILES_WEIGHED = 4;

bool foldStart(const std::vector<double> &sorted, Start &chosen, std::vector<Start> &likely)
{
    const size_t n = sorted.size();
    double sum = 0;
    for (double share : sorted)
        sum += share;
    // The shares twice over, the second time a period on.
    auto at = [&](size_t i) { return i < n ? sorted[i] : sorted[i - n] + 1; };
    Start best = {sorted[0], NO_START}, anyStart = best;
    likely.clear();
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
    if (best.lateness >= NO_START) {
        chosen = {anyStart.share, anyStart.lateness + 1};
        likely.clear();
        return false;
    }
    // The closest start of each pile, at most PILES_WEIGHED of them.
    std::sort(likely.begin(), likely.end(), [](const Start &a, const Start &b) { return a.lateness < b.lateness; });
    size_t kept = 0;
    for (const Start &start : likely) {
        if (start.lateness > best.lateness + CLOSE || kept == PILES_WEIGHED)
            break;
        bool samePile = false;
        for (size_t i = 0; i < kept && !samePile; i++) {
            double apart = fabs(likely[i].share - start.share);
            samePile = std::min(apart, 1 - apart) < STRETCH;
        }
        if (!samePile)
            likely[kept++] = start;
    }
    likely.resize(kept);
    chosen = best;
    return true;
}

// The same, counted in bins of the fold at a period, for the coarse search.
double binnedLateness(Fitter &fitter, const int64_t *returnedNs, size_t count, double periodNs)
{
    int counts[FOLD_BINS] = {};
    const double binsPerNs = FOLD_BINS / periodNs;
    for (size_t i = 0; i < count; i++) {
        double bins = (double)(returnedNs[i] - returnedNs[0]) * binsPerNs;
        counts[(int)(bins - floor(bins / FOLD_BINS) * FOLD_BINS) & (FOLD_BINS - 1)]++;
    }
    fitter.work += count + 2 * FOLD_BINS;
    const int stretch = (int)(STRETCH * FOLD_BINS);
    const int nearlyLateStretch = (int)((1 - NEARLY_A_PERIOD) * FOLD_BINS);
    const double n = count;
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

int64_t refreshOn(int64_t returnedNs, const Fold &fold)
{
    return refreshOf(returnedNs, fold.anchorNs, fold.periodNs);
}

// How many frames come more or fewer refreshes after the frame before than
// most do.
size_t offCadence(Fitter &fitter, const int64_t *returnedNs, size_t count, double periodNs, double anchorNs)
{
    size_t intervals[LONGEST_CADENCE + 1] = {};
    for (size_t i = 1; i < count; i++) {
        int64_t interval =
            refreshOf(returnedNs[i], anchorNs, periodNs) - refreshOf(returnedNs[i - 1], anchorNs, periodNs);
        intervals[std::min(std::max(interval, (int64_t)0), (int64_t)LONGEST_CADENCE)]++;
    }
    fitter.work += count;
    size_t most = *std::max_element(intervals + 1, intervals + LONGEST_CADENCE + 1);
    return count - 1 - most;
}

size_t offCadence(Fitter &fitter, const int64_t *returnedNs, size_t count, const Fold &fold)
{
    return offCadence(fitter, returnedNs, count, fold.periodNs, fold.anchorNs);
}

Fold exactFold(Fitter &fitter, const int64_t *returnedNs, size_t count, double periodNs)
{
    foldShares(fitter, returnedNs, count, periodNs);
    std::sort(fitter.shares.begin(), fitter.shares.end());
    fitter.work += count * (size_t)ceil(log2((double)count + 1)) + 3 * count;
    Start start;
    Fold fold;
    fold.grid = foldStart(fitter.shares, start, fitter.likely);
    if (fitter.likely.size() > 1) {
        size_t fewest = offCadence(fitter, returnedNs, count, periodNs, anchorOf(returnedNs, periodNs, start));
        for (const Start &other : fitter.likely) {
            size_t off = offCadence(fitter, returnedNs, count, periodNs, anchorOf(returnedNs, periodNs, other));
            if (off < fewest || (off == fewest && other.lateness < start.lateness)) {
                fewest = off;
                start = other;
            }
        }
    }
    fold.periodNs = periodNs;
    fold.lateness = start.lateness;
    fold.anchorNs = anchorOf(returnedNs, periodNs, start);
    return fold;
}

// The period within centre * (1 +- range) that folds the block's returns best.
Fold searchPeriod(Fitter &fitter, const int64_t *returnedNs, size_t count, double centreNs, double range)
{
    // Neighbouring periods tried differ by a hundredth of a period over the
    // block, or by the range over as many steps as are tried at most.
    double periods = std::max(1.0, (returnedNs[count - 1] - returnedNs[0]) / centreNs);
    double step = std::max(0.01 / periods, 2 * range / COARSE_STEPS);
    double best = centreNs, bestLateness = 8;
    for (double offset = -range; offset <= range + step / 2; offset += step) {
        double lateness = binnedLateness(fitter, returnedNs, count, centreNs * (1 + offset));
        if (lateness < bestLateness - 1e-12 ||
            (lateness < bestLateness + 1e-12 && fabs(offset) < fabs(best / centreNs - 1))) {
            bestLateness = lateness;
            best = centreNs * (1 + offset);
        }
    }
    Fold fold;
    for (int i = -5; i <= 5; i++) {
        Fold tried = exactFold(fitter, returnedNs, count, best * (1 + i * step / 5));
        if (i == -5 || better(tried, fold))
            fold = tried;
    }
    return fold;
}

// The median gap between the block's frames.
int64_t medianGap(Fitter &fitter, const int64_t *returnedNs, size_t count)
{
    std::vector<int64_t> &gaps = fitter.gaps;
    gaps.clear();
    for (size_t i = 1; i < count; i++)
        gaps.push_back(returnedNs[i] - returnedNs[i - 1]);
    fitter.work += count;
    if (gaps.empty())
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

Fold noGrid(const int64_t *returnedNs, double periodNs)
{
    Fold fold;
    fold.periodNs = periodNs;
    fold.anchorNs = (double)returnedNs[0];
    return fold;
}

bool unfoldable(const int64_t *returnedNs, size_t count, int64_t gapNs, double periodNs)
{
    return gapNs > TOO_SELDOM * periodNs || returnedNs[count - 1] - returnedNs[0] > LONGEST_BLOCK * periodNs;
}

// A block fitted near the period of the block before, and widely (over the
// whole range about the rate sought) where that finds no grid or one at the
// edge of the near search, when widely is allowed.
Fold fitBlock(Fitter &fitter, const int64_t *returnedNs, size_t count, double soughtNs, const Fold *previous,
              bool widely, int64_t gapNs)
{
    if (unfoldable(returnedNs, count, gapNs, soughtNs))
        return noGrid(returnedNs, soughtNs);
    if (!previous)
        return searchPeriod(fitter, returnedNs, count, soughtNs, DRIFT_RANGE);
    double centreNs =
        std::min(std::max(previous->periodNs, soughtNs * (1 - DRIFT_RANGE)), soughtNs * (1 + DRIFT_RANGE));
    Fold near = searchPeriod(fitter, returnedNs, count, centreNs, DRIFT_PER_BLOCK);
    // A clock that wanders, as a variable refresh rate does, can leave a
    // block at a period beyond the near search: then the fold comes out
    // smeared, its returns further after its refreshes than the block
    // before's.
    bool inside = fabs(near.periodNs / centreNs - 1) < DRIFT_PER_BLOCK * 0.9;
    bool asClose = near.lateness <= previous->lateness + CLOSE / 2;
    if ((near.grid && inside && asClose) || !widely)
        return near;
    Fold wide = searchPeriod(fitter, returnedNs, count, soughtNs, DRIFT_RANGE);
    return better(wide, near) ? wide : near;
}

struct BlockFit {
    size_t first, count;
    Fold fold;
    size_t stretch;  // the stretch whose rate it was fitted at
    bool holds;
};

struct Candidate {
    double hz;
    PacingRateSource source;
};

struct Tried {
    Candidate candidate;
    Fold fold;
    size_t off;
};

bool sameRate(double hz, double other)
{
    return fabs(hz / other - 1) <= DRIFT_RANGE;
}

// A rate the gaps suggest that is a named rate's half, third or quarter is
// that rate at a cadence, which its own grid judges; as a rate of its own it
// would win a loaded block of frames every 2nd refresh, its refreshes counted
// at half the display's.
bool cadenceOfANamedRate(double hz, const std::vector<Candidate> &named)
{
    for (const Candidate &rate : named) {
        for (int cadence = 2; cadence <= 4; cadence++) {
            if (sameRate(hz * cadence, rate.hz))
                return true;
        }
    }
    return false;
}

// The rates a poorly fitting block is tried at, those with a name first, then
// the ones its gaps suggest, nearest the rate given first: frames every k-th
// refresh come k refreshes apart.
std::vector<Candidate> otherRates(const PacingRun &run, const int64_t *returnedNs, double asGivenHz,
                                  double currentHz, size_t first, size_t count, int64_t gapNs)
{
    const size_t end = first + count;
    std::vector<Candidate> rates;
    for (const PacingRateSeen &seen : run.rateChanges) {
        if (seen.frame + BLOCK_FRAMES >= first && seen.frame < end + BLOCK_FRAMES)
            rates.push_back({seen.hz, RATE_CHANGE_SEEN});
    }
    if (run.givenHz > 0 && run.serverHz > 0)
        rates.push_back({run.serverHz, RATE_OF_SERVER});
    rates.push_back({asGivenHz, RATE_AS_GIVEN});
    std::vector<Candidate> suggested;
    for (int k = 1; gapNs > 0 && k <= 4; k++) {
        double hz = k * 1e9 / gapNs;
        if (hz >= asGivenHz / OTHER_RATES_WITHIN && hz <= asGivenHz * OTHER_RATES_WITHIN &&
            !cadenceOfANamedRate(hz, rates))
            suggested.push_back({hz, RATE_FROM_TIMING});
    }
    std::sort(suggested.begin(), suggested.end(), [&](const Candidate &a, const Candidate &b) {
        return fabs(log(a.hz / asGivenHz)) < fabs(log(b.hz / asGivenHz));
    });
    rates.insert(rates.end(), suggested.begin(), suggested.end());
    std::vector<Candidate> distinct;
    for (const Candidate &rate : rates) {
        bool seen = sameRate(rate.hz, currentHz) || rate.hz < 1 || rate.hz > 2000 ||
                    unfoldable(returnedNs, count, gapNs, 1e9 / rate.hz);
        for (const Candidate &kept : distinct)
            seen = seen || sameRate(rate.hz, kept.hz);
        if (!seen)
            distinct.push_back(rate);
    }
    return distinct;
}

// The most other rates a block is tried at.
const size_t RATES_TRIED = 6;

bool tryOtherRates(Fitter &fitter, const PacingRun &run, const std::vector<int64_t> &returnedNs, double asGivenHz,
                   double currentHz, size_t first, size_t count, int64_t gapNs, Tried &best)
{
    bool found = false;
    std::vector<Candidate> rates = otherRates(run, &returnedNs[first], asGivenHz, currentHz, first, count, gapNs);
    if (rates.size() > RATES_TRIED)
        rates.resize(RATES_TRIED);
    for (const Candidate &rate : rates) {
        Fold fold = searchPeriod(fitter, &returnedNs[first], count, 1e9 / rate.hz, DRIFT_RANGE);
        if (!fold.grid)
            continue;
        size_t off = offCadence(fitter, &returnedNs[first], count, fold);
        if (!found || off < best.off) {
            best = {rate, fold, off};
            found = true;
        }
    }
    if (found && best.candidate.source == RATE_FROM_TIMING)
        best.candidate.hz = 1e9 / best.fold.periodNs;
    return found;
}

// How long after its refresh on the grid a frame returned.
double latenessNs(int64_t returnedNs, const Fold &fold)
{
    return returnedNs - (fold.anchorNs + refreshOn(returnedNs, fold) * fold.periodNs);
}

// The refreshes from one frame to the next that most frames of a block keep
// on its grid.
int64_t cadenceOf(const int64_t *returnedNs, size_t count, const Fold &fold)
{
    size_t intervals[LONGEST_CADENCE + 1] = {};
    for (size_t i = 1; i < count; i++) {
        int64_t interval = refreshOn(returnedNs[i], fold) - refreshOn(returnedNs[i - 1], fold);
        if (interval >= 1 && interval <= LONGEST_CADENCE)
            intervals[interval]++;
    }
    return std::max_element(intervals + 1, intervals + LONGEST_CADENCE + 1) - intervals;
}

// The refreshes between two frames on either side of a change of rate: those
// of the new grid after the old grid's refresh of the frame before.
int64_t acrossTheChange(int64_t beforeNs, const Fold &old, int64_t afterNs, const Fold &fresh)
{
    double oldRefreshNs = old.anchorNs + refreshOn(beforeNs, old) * old.periodNs;
    double newRefreshNs = fresh.anchorNs + refreshOn(afterNs, fresh) * fresh.periodNs;
    if (newRefreshNs <= oldRefreshNs)
        return 0;
    return std::max<int64_t>(1, llround((newRefreshNs - oldRefreshNs) / fresh.periodNs));
}

// The first frame of [low, high) from which the new grid fits the frames
// better than the old one: the split that leaves the fewest frames off the
// cadence of their grid, the old one's before it and the new one's from it on;
// of those, the ones whose returns lie least late after their refreshes, and
// of these the last, so that a frame that fits both grids, as the last one
// before the change may, stays with the old one. A late return can fit a
// grid by chance, the cadence of the frames around it not.
size_t changeFrame(Fitter &fitter, const std::vector<int64_t> &returnedNs, size_t low, size_t high,
                   const BlockFit &old, const BlockFit &fresh)
{
    const int64_t *r = returnedNs.data();
    int64_t oldCadence = cadenceOf(&r[old.first], old.count, old.fold);
    int64_t newCadence = cadenceOf(&r[fresh.first], fresh.count, fresh.fold);
    auto offOn = [&](size_t i, const Fold &fold, int64_t cadence) {
        return refreshOn(r[i], fold) - refreshOn(r[i - 1], fold) != cadence;
    };
    std::vector<size_t> off(high - low);
    std::vector<double> late(high - low);
    size_t before = 0, after = 0;
    double lateBefore = 0, lateAfter = 0;
    for (size_t i = low; i < high; i++) {
        after += i > low && offOn(i, fresh.fold, newCadence);
        lateAfter += latenessNs(r[i], fresh.fold);
    }
    for (size_t i = low; i < high; i++) {
        bool across = i > 0 && acrossTheChange(r[i - 1], old.fold, r[i], fresh.fold) != newCadence;
        off[i - low] = before + after + across;
        late[i - low] = lateBefore + lateAfter;
        if (i + 1 < high) {
            before += i > low && offOn(i, old.fold, oldCadence);
            after -= offOn(i + 1, fresh.fold, newCadence);
        }
        lateBefore += latenessNs(r[i], old.fold);
        lateAfter -= latenessNs(r[i], fresh.fold);
    }
    fitter.work += 8 * (high - low);
    size_t fewest = *std::min_element(off.begin(), off.end());
    double least = 1e300;
    for (size_t j = 0; j < off.size(); j++) {
        if (off[j] == fewest)
            least = std::min(least, late[j]);
    }
    size_t split = high - 1;
    while (split > low && (off[split - low] != fewest || late[split - low] > least + EARLY_MARGIN * fresh.fold.periodNs))
        split--;
    return split;
}

// Whether a block of frames leaves so many off the cadence that other rates
// are worth trying.
bool poorly(const Fold &fold, size_t off, size_t count)
{
    return !fold.grid || off > std::max<size_t>(3, count / 32);
}

// Whether a block's grid holds its frames: returns piled close after the
// refreshes, or far apart from them but with most frames on the cadence, as
// under a loaded CPU. Returns at random times can leave an empty stretch by
// chance, and then neither.
const double PILED = 0.3;

bool holds(const Fold &fold, size_t off, size_t count)
{
    return fold.grid && (fold.lateness < PILED || off * 4 < count);
}

// Where the rate changed within the block before, its frames before the
// change are judged by a grid fitted to them alone, or, where they are few,
// by the grid of the block before it.
const size_t FEWEST_FITTED = 32;

void refitBeforeTheChange(Fitter &fitter, const std::vector<int64_t> &returnedNs, std::vector<BlockFit> &blocks,
                          size_t change)
{
    BlockFit &last = blocks.back();
    if (change <= last.first || change >= last.first + last.count)
        return;
    const BlockFit *earlier =
        blocks.size() > 1 && blocks[blocks.size() - 2].stretch == last.stretch ? &blocks[blocks.size() - 2] : nullptr;
    size_t before = change - last.first;
    if (before >= FEWEST_FITTED)
        last.fold = searchPeriod(fitter, &returnedNs[last.first], before,
                                 earlier ? earlier->fold.periodNs : last.fold.periodNs, DRIFT_PER_BLOCK);
    else if (earlier)
        last.fold = earlier->fold;
}

std::vector<BlockFit> fitBlocks(Fitter &fitter, const PacingRun &run, const std::vector<int64_t> &returnedNs,
                                double asGivenHz, std::vector<PacingStretch> &stretches)
{
    std::vector<BlockFit> blocks;
    stretches.assign(1, PacingStretch());
    stretches[0].hz = asGivenHz;
    const size_t total = returnedNs.size();
    double soughtNs = 1e9 / asGivenHz;
    // Other rates tried in vain since they last won, the block of the last
    // try, and how it fitted.
    size_t failures = 0, failedAt = 0, failedOff = 0;
    bool failedGrid = false;
    for (size_t first = 0, block = 0; first < total; block++) {
        size_t count = std::min(BLOCK_FRAMES, total - first);
        if (total - first - count < BLOCK_FRAMES / 2)
            count = total - first;
        const BlockFit *previous = blocks.empty() ? nullptr : &blocks.back();
        int64_t gapNs = medianGap(fitter, &returnedNs[first], count);
        bool widely = !previous || previous->fold.grid || block % WIDE_SEARCH_EVERY == 0;
        Fold fold = fitBlock(fitter, &returnedNs[first], count, soughtNs, previous ? &previous->fold : nullptr, widely,
                             gapNs);
        size_t off = fold.grid ? offCadence(fitter, &returnedNs[first], count, fold) : count;
        if (poorly(fold, off, count)) {
            bool told = std::any_of(run.rateChanges.begin(), run.rateChanges.end(), [&](const PacingRateSeen &seen) {
                return seen.frame + BLOCK_FRAMES >= first && seen.frame < first + count + BLOCK_FRAMES;
            });
            // Twice in vain, as with a block where the rate changed and the
            // one after, is enough for blocks that fit alike.
            bool asBefore = failures >= 2 && block - failedAt < WIDE_SEARCH_EVERY && fold.grid == failedGrid &&
                            off * 2 <= failedOff * 3 && off * 3 >= failedOff * 2;
            Tried other = {};
            bool tried = (told || !asBefore) && tryOtherRates(fitter, run, returnedNs, asGivenHz, 1e9 / soughtNs,
                                                              first, count, gapNs, other);
            if (tried && (fold.grid ? other.off * 4 <= off && other.off < off : other.off <= count / 8)) {
                fold = other.fold;
                off = other.off;
                soughtNs = 1e9 / other.candidate.hz;
                failures = 0;
                if (blocks.empty()) {
                    stretches[0].hz = other.candidate.hz;
                    stretches[0].source = other.candidate.source;
                } else {
                    // The block before may hold frames at the new rate already:
                    // the old rate's grid is the one of the block before it.
                    const BlockFit &old = blocks.size() > 1 && blocks[blocks.size() - 2].stretch == previous->stretch
                                              ? blocks[blocks.size() - 2]
                                              : *previous;
                    size_t low = std::max(previous->first, stretches.back().first + 1);
                    PacingStretch next;
                    next.first = changeFrame(fitter, returnedNs, low, first + count, old,
                                             {first, count, fold, stretches.size(), true});
                    next.hz = other.candidate.hz;
                    next.source = other.candidate.source;
                    stretches.push_back(next);
                    refitBeforeTheChange(fitter, returnedNs, blocks, next.first);
                }
            } else if (!told && !asBefore) {
                failures++;
                failedAt = block;
                failedOff = off;
                failedGrid = fold.grid;
            }
        }
        blocks.push_back({first, count, fold, stretches.size() - 1, holds(fold, off, count)});
        first += count;
    }
    return blocks;
}

// The rate a stretch found from the timing is judged by: the mean of its
// blocks' periods.
void settleFoundRates(std::vector<PacingStretch> &stretches, const std::vector<BlockFit> &blocks)
{
    for (size_t s = 0; s < stretches.size(); s++) {
        if (stretches[s].source != RATE_FROM_TIMING)
            continue;
        double sum = 0;
        size_t count = 0;
        for (const BlockFit &block : blocks) {
            if (block.stretch == s && block.fold.grid) {
                sum += block.fold.periodNs * block.count;
                count += block.count;
            }
        }
        if (count)
            stretches[s].hz = 1e9 * count / sum;
    }
}

// Which stretch each frame is in.
std::vector<size_t> stretchOfFrames(const std::vector<PacingStretch> &stretches, size_t frames)
{
    std::vector<size_t> of(frames);
    for (size_t i = 0, s = 0; i < frames; i++) {
        while (s + 1 < stretches.size() && stretches[s + 1].first <= i)
            s++;
        of[i] = s;
    }
    return of;
}

// A grid judges the frames nearest the middle of the returns it was fitted
// to, where a clock that wanders, as a variable refresh rate does, strays
// least from it: each block's grid, and between two blocks at the same rate,
// one fitted to the second half of the first and the first half of the second.
struct Judging {
    size_t first, end;  // the frames it was fitted to
    size_t stretch;
    Fold fold;
    bool holds;
};

std::vector<Judging> judgingGrids(Fitter &fitter, const std::vector<int64_t> &returnedNs,
                                  const std::vector<BlockFit> &blocks)
{
    std::vector<Judging> grids;
    for (size_t b = 0; b < blocks.size(); b++) {
        const BlockFit &block = blocks[b];
        grids.push_back({block.first, block.first + block.count, block.stretch, block.fold, block.holds});
        const BlockFit *next = b + 1 < blocks.size() ? &blocks[b + 1] : nullptr;
        if (!next || next->stretch != block.stretch || !block.holds || !next->holds)
            continue;
        size_t from = block.first + block.count / 2, to = next->first + next->count / 2;
        double centreNs = (block.fold.periodNs + next->fold.periodNs) / 2;
        double range = std::max(DRIFT_PER_BLOCK, fabs(block.fold.periodNs - next->fold.periodNs) / 2 / centreNs);
        Fold between = searchPeriod(fitter, &returnedNs[from], to - from, centreNs, range);
        size_t off = offCadence(fitter, &returnedNs[from], to - from, between);
        if (holds(between, off, to - from) &&
            between.lateness <= std::max(block.fold.lateness, next->fold.lateness) + CLOSE)
            grids.push_back({from, to, block.stretch, between, true});
    }
    return grids;
}

// For each frame, the two grids at its rate fitted to it and the frame before
// whose middles are nearest; where fewer were fitted to both, as where two
// blocks meet and no grid between them fits, those fitted to either.
struct Readers {
    size_t first, second;  // SIZE_MAX where there is no second
};

std::vector<Readers> gridsOfFrames(const std::vector<Judging> &grids, const std::vector<size_t> &stretchOf)
{
    std::vector<Readers> of(stretchOf.size());
    size_t low = 0;
    for (size_t i = 0; i < stretchOf.size(); i++) {
        size_t before = i ? i - 1 : 0;
        // Past the grids of earlier stretches, and past those of this one
        // that end before the frame before, but for its last.
        while (low + 1 < grids.size() &&
               (grids[low].stretch < stretchOf[i] ||
                (grids[low].end <= before && grids[low + 1].stretch == stretchOf[i])))
            low++;
        // Grids fitted to both frames count as nearer than any fitted to one.
        Readers readers = {SIZE_MAX, SIZE_MAX};
        double first = 1e300, second = 1e300;
        for (size_t g = low; g < grids.size() && grids[g].first <= i; g++) {
            const Judging &grid = grids[g];
            if (grid.stretch != stretchOf[i] || grid.end <= before)
                continue;
            double distance = fabs((grid.first + grid.end) / 2.0 - i);
            if (grid.first > before || i >= grid.end)
                distance += 4 * BLOCK_FRAMES;
            if (distance < first) {
                readers.second = readers.first;
                second = first;
                readers.first = g;
                first = distance;
            } else if (distance < second) {
                readers.second = g;
                second = distance;
            }
        }
        if (readers.first == SIZE_MAX)
            readers.first = low;
        of[i] = readers;
    }
    return of;
}

// How doubtful the refresh a grid puts a return on is: not at all where the
// return comes well within the period after it; the more, the earlier before
// it the return comes, as no return comes before its refresh, or the nearer a
// whole period after it.
const double DOUBTFULLY_LATE = NEARLY_A_PERIOD - STRETCH;

double doubt(int64_t returnedNs, const Fold &fold)
{
    double late = latenessNs(returnedNs, fold) / fold.periodNs;
    if (late < 0)
        return -late / EARLY_MARGIN;
    return std::max(0.0, (late - DOUBTFULLY_LATE) / (1 - EARLY_MARGIN - DOUBTFULLY_LATE));
}

// The refreshes between a frame and the one before, on one grid for both.
// Where two grids read them otherwise, the one that puts neither return on a
// refresh as doubtfully: a grid fitted to returns further off strays from a
// wandering clock, and the frames it misplaces lie at the edges of their
// refreshes.
int64_t refreshesBetween(const std::vector<int64_t> &returnedNs, size_t i, const std::vector<Judging> &grids,
                         const Readers &readers)
{
    const Fold &fold = grids[readers.first].fold;
    int64_t interval = refreshOn(returnedNs[i], fold) - refreshOn(returnedNs[i - 1], fold);
    if (readers.second == SIZE_MAX)
        return interval;
    const Fold &other = grids[readers.second].fold;
    int64_t otherInterval = refreshOn(returnedNs[i], other) - refreshOn(returnedNs[i - 1], other);
    if (otherInterval == interval)
        return interval;
    double doubtful = std::max(doubt(returnedNs[i], fold), doubt(returnedNs[i - 1], fold));
    double otherDoubtful = std::max(doubt(returnedNs[i], other), doubt(returnedNs[i - 1], other));
    return otherDoubtful < doubtful ? otherInterval : interval;
}

// The cadence of each stretch: the refreshes from one frame to the next that
// three quarters of its frames keep, or one.
void settleCadences(std::vector<PacingStretch> &stretches, const std::vector<size_t> &stretchOf,
                    const std::vector<int64_t> &interval)
{
    std::vector<std::vector<size_t>> counts(stretches.size(), std::vector<size_t>(LONGEST_CADENCE + 1));
    std::vector<size_t> intervals(stretches.size());
    for (size_t i = 1; i < interval.size(); i++) {
        if (interval[i] < 0 || stretchOf[i] != stretchOf[i - 1])
            continue;
        intervals[stretchOf[i]]++;
        if (interval[i] >= 1 && interval[i] <= LONGEST_CADENCE)
            counts[stretchOf[i]][(size_t)interval[i]]++;
    }
    for (size_t s = 0; s < stretches.size(); s++) {
        size_t cadence = (size_t)(std::max_element(counts[s].begin() + 1, counts[s].end()) - counts[s].begin());
        stretches[s].cadence = cadence > 1 && counts[s][cadence] * 4 >= intervals[s] * 3 ? (int)cadence : 1;
    }
}

// A stretch whose returns fit no grid, where its windows from call to return
// do: its frames on the refreshes in their windows. Rates found from the
// timing of such returns are doubtful, so the stretches after it at one go
// with it. Whether any was.
bool judgeStretchesByWindows(Fitter &fitter, const PacingRun &run, PacingJudgement &judgement,
                             std::vector<int64_t> &interval, std::vector<size_t> &stretchOf)
{
    bool judged = false;
    std::vector<PacingStretch> &stretches = judgement.stretches;
    for (size_t s = 0; s < stretches.size(); s++) {
        if (stretches[s].fits || stretches[s].faster)
            continue;
        size_t next = s + 1;
        while (next < stretches.size() && stretches[next].source == RATE_FROM_TIMING)
            next++;
        size_t first = stretches[s].first;
        size_t end = next < stretches.size() ? stretches[next].first : run.frames.size();
        WindowJudging windows = judgeByWindows(&run.frames[first], end - first, stretches[s].hz);
        fitter.work += windows.work;
        if (!windows.holds)
            continue;
        for (size_t i = first; i < end; i++) {
            if (i > first)
                interval[i] = windows.interval[i - first];
            judgement.periodNs[i] = windows.periodNs[i - first];
        }
        stretches[s].fits = stretches[s].byWindows = true;
        stretches.erase(stretches.begin() + (ptrdiff_t)s + 1, stretches.begin() + (ptrdiff_t)next);
        judged = true;
    }
    if (judged)
        stretchOf = stretchOfFrames(stretches, run.frames.size());
    return judged;
}

// A display shows no more new frames a second than it refreshes: a rate found
// from the timing above every rate the display is said to have (the one given,
// the X server's, one RandR told of up to then) is the swaps', not the
// display's. A lower one may be the display's own, as with a variable refresh
// rate or a compositor's pacing.
void markRatesBeyondTheDisplay(const PacingRun &run, std::vector<PacingStretch> &stretches)
{
    for (size_t s = 0; s < stretches.size(); s++) {
        PacingStretch &stretch = stretches[s];
        size_t end = s + 1 < stretches.size() ? stretches[s + 1].first : run.frames.size();
        stretch.displayHz = std::max(run.givenHz, run.serverHz);
        for (const PacingRateSeen &seen : run.rateChanges) {
            if (seen.frame < end)
                stretch.displayHz = std::max(stretch.displayHz, seen.hz);
        }
        stretch.beyondDisplay = stretch.source == RATE_FROM_TIMING && stretch.displayHz > 0 &&
                                stretch.hz > stretch.displayHz * (1 + DRIFT_RANGE);
    }
}

// Timed against the grid: the refreshes from each frame to the next.
std::vector<int64_t> timedIntervals(Fitter &fitter, const PacingRun &run, const std::vector<int64_t> &returnedNs,
                                    double asGivenHz, PacingJudgement &judgement, std::vector<size_t> &stretchOf)
{
    std::vector<BlockFit> blocks = fitBlocks(fitter, run, returnedNs, asGivenHz, judgement.stretches);
    settleFoundRates(judgement.stretches, blocks);
    const size_t n = returnedNs.size();
    stretchOf = stretchOfFrames(judgement.stretches, n);
    std::vector<Judging> grids = judgingGrids(fitter, returnedNs, blocks);
    std::vector<Readers> gridOf = gridsOfFrames(grids, stretchOf);
    judgement.periodNs.resize(n);
    std::vector<size_t> inGrid(judgement.stretches.size()), frames(judgement.stretches.size());
    for (size_t i = 0; i < n; i++) {
        judgement.periodNs[i] = grids[gridOf[i].first].fold.periodNs;
        frames[stretchOf[i]]++;
        inGrid[stretchOf[i]] += grids[gridOf[i].first].holds;
    }
    std::vector<int64_t> interval(n);
    for (size_t i = 1; i < n; i++) {
        interval[i] = stretchOf[i] != stretchOf[i - 1]
                          ? acrossTheChange(returnedNs[i - 1], grids[gridOf[i - 1].first].fold, returnedNs[i],
                                            grids[gridOf[i].first].fold)
                          : refreshesBetween(returnedNs, i, grids, gridOf[i]);
    }
    fitter.work += 8 * n;
    settleCadences(judgement.stretches, stretchOf, interval);
    for (size_t s = 0; s < judgement.stretches.size(); s++) {
        PacingStretch &stretch = judgement.stretches[s];
        stretch.fits = inGrid[s] * 4 >= frames[s] * 3;
        size_t last = s + 1 < judgement.stretches.size() ? judgement.stretches[s + 1].first - 1 : n - 1;
        double seconds = (returnedNs[last] - returnedNs[stretch.first]) / 1e9;
        stretch.faster = seconds > 0 && (last - stretch.first) / seconds > stretch.hz * 1.05;
    }
    if (judgeStretchesByWindows(fitter, run, judgement, interval, stretchOf))
        settleCadences(judgement.stretches, stretchOf, interval);
    markRatesBeyondTheDisplay(run, judgement.stretches);
    return interval;
}

// With the counters: the refreshes they counted from each frame to the next,
// -1 where they do not tell; stretches where RandR told of a change.
std::vector<int64_t> countedIntervals(const PacingRun &run, double asGivenHz, PacingJudgement &judgement,
                                      std::vector<size_t> &stretchOf)
{
    judgement.stretches.assign(1, PacingStretch());
    judgement.stretches[0].hz = asGivenHz;
    for (const PacingRateSeen &seen : run.rateChanges) {
        double current = judgement.stretches.back().hz;
        if ((current <= 0 || !sameRate(seen.hz, current)) && seen.frame > judgement.stretches.back().first) {
            PacingStretch next;
            next.first = seen.frame;
            next.hz = seen.hz;
            next.source = RATE_CHANGE_SEEN;
            judgement.stretches.push_back(next);
        }
    }
    const size_t n = run.frames.size();
    stretchOf = stretchOfFrames(judgement.stretches, n);
    judgement.periodNs.resize(n);
    for (size_t i = 0; i < n; i++) {
        double hz = judgement.stretches[stretchOf[i]].hz;
        judgement.periodNs[i] = hz > 0 ? 1e9 / hz : 0;
    }
    std::vector<int64_t> interval(n, -1);
    for (size_t i = 1; i < n; i++) {
        int64_t before = run.frames[i - 1].msc, now = run.frames[i].msc;
        if (before >= 0 && now >= before)
            interval[i] = now - before;
    }
    settleCadences(judgement.stretches, stretchOf, interval);
    return interval;
}

// A frame whose swap was under way when the demo was stopped was shown on
// time; only its return waited for the demo to go on. The refreshes missed
// meanwhile belong to the frame after it.
void moveMissesPastHeldReturns(const PacingRun &run, const std::vector<PacingStretch> &stretches,
                               const std::vector<size_t> &stretchOf, const std::vector<double> &periodNs,
                               std::vector<int64_t> &interval)
{
    const size_t n = run.frames.size();
    for (const PacingStop &stop : run.stops) {
        auto after = std::lower_bound(run.frames.begin(), run.frames.end(), stop.stoppedNs,
                                      [](const PacingFrame &frame, int64_t ns) { return frame.returnedNs < ns; });
        size_t i = (size_t)(after - run.frames.begin());
        if (i == 0 || i >= n || run.frames[i].calledNs <= 0 || run.frames[i].calledNs >= stop.stoppedNs ||
            stop.continuedNs - stop.stoppedNs < 2 * periodNs[i] || interval[i] < 0)
            continue;
        int64_t cadence = stretches[stretchOf[i]].cadence;
        if (interval[i] <= cadence)
            continue;
        bool next = i + 1 < n && interval[i + 1] >= 0 && stretchOf[i + 1] == stretchOf[i];
        if (next)
            interval[i + 1] += interval[i] - cadence;
        interval[i] = cadence;
    }
}

void countDepartures(const PacingRun &run, const std::vector<size_t> &stretchOf, const std::vector<int64_t> &interval,
                     PacingJudgement &judgement)
{
    const size_t n = run.frames.size();
    judgement.refresh.assign(n, -1);
    size_t judged = n;
    for (size_t s = 0; s < judgement.stretches.size(); s++) {
        const PacingStretch &stretch = judgement.stretches[s];
        if (!stretch.fits && !stretch.faster) {
            judged = stretch.first;
            judgement.notJudged = formatted("the swaps fit no refresh grid near %.2f Hz", stretch.hz);
            if (stretch.first > 0)
                judgement.notJudged += formatted(" from frame %zu on", stretch.first + 1);
            break;
        }
    }
    if (judged == 0) {
        judgement.method = nullptr;
        judgement.periodNs.assign(n, 0);
        return;
    }
    std::vector<int64_t> counted(n, -1);
    if (judgement.counted) {
        int64_t origin = -1;
        for (size_t i = 0; i < n; i++) {
            if (run.frames[i].msc >= 0 && origin < 0)
                origin = run.frames[i].msc;
            if (run.frames[i].msc >= origin && origin >= 0)
                counted[i] = run.frames[i].msc - origin;
        }
    }
    judgement.refresh[0] = judgement.counted ? counted[0] : 0;
    for (size_t i = 1; i < judged; i++) {
        int64_t before = judgement.refresh[i - 1];
        judgement.refresh[i] = before >= 0 && interval[i] >= 0 ? before + interval[i] : counted[i];
        if (before < 0 || interval[i] < 0)
            continue;
        int64_t cadence = judgement.stretches[stretchOf[i]].cadence;
        PacingListed listed = {i + 1, secondsSinceFirst(run, i), interval[i]};
        if (interval[i] == 0) {
            judgement.shared++;
            if (judgement.firstShared.size() < PACING_LISTED)
                judgement.firstShared.push_back(listed);
        } else if (interval[i] > cadence) {
            listed.refreshes = interval[i] - cadence;
            judgement.missed += (uint64_t)listed.refreshes;
            if (judgement.firstMisses.size() < PACING_LISTED)
                judgement.firstMisses.push_back(listed);
        } else if (interval[i] < cadence) {
            judgement.early++;
            if (judgement.firstEarly.size() < PACING_LISTED)
                judgement.firstEarly.push_back(listed);
        }
    }
    for (size_t i = judged; i < n; i++)
        judgement.periodNs[i] = 0;
}

// A text the demo's process wrote, escaped, up to its field's end.
std::string escaped(const char *text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length])
        length++;
    std::string shown(escapedSize(size), '\0');
    escapeText(text, length, &shown[0], size);
    shown.resize(strlen(shown.c_str()));
    return shown;
}

// A record no judging can trust: one with holes, or whose times go backwards.
// A swap never returns before the one before it; only a process writing over
// the record, or threads swapping at once, make them so.
std::string unjudgeable(const PacingRun &run)
{
    if (run.untimed)
        return "the record holds no time for frame " + withThousands(run.firstUntimed + 1);
    for (size_t i = 1; i < run.frames.size(); i++) {
        if (run.frames[i].returnedNs < run.frames[i - 1].returnedNs)
            return "the record's times go backwards at frame " + withThousands(i + 1);
    }
    return "";
}

// How many refreshes more than the time between two frames allows at the
// display's rate the counters may count, as each is read a little after its
// swap's return was timed; and the share of those refreshes they must count
// at least, as a variable refresh rate may run a display well below its mode.
const double COUNTER_SLACK = 8;
const double FEWEST_COUNTED = 0.25;

std::string countedBetween(const PacingRun &run, size_t from, size_t to)
{
    const PacingFrame &a = run.frames[from], &b = run.frames[to];
    return "they count " + plural((uint64_t)(b.msc - a.msc), "refresh", "refreshes") + " from frame " +
           withThousands(from + 1) + " to frame " + withThousands(to + 1) +
           formatted(", %.1f ms apart", (b.returnedNs - a.returnedNs) / 1e6);
}

// Why the driver's counters cannot be trusted, or nothing where they can:
// they go backwards, or count more refreshes (or far fewer) than the time
// between two frames holds at the display's rate, or, where there is no rate,
// at their own mean one.
std::string countersDoubted(const PacingRun &run, double asGivenHz)
{
    const std::vector<PacingFrame> &frames = run.frames;
    std::vector<size_t> read;
    for (size_t i = 0; i < frames.size(); i++) {
        if (frames[i].msc < 0)
            continue;
        if (!read.empty() && frames[i].msc < frames[read.back()].msc)
            return "they go backwards at frame " + withThousands(i + 1);
        read.push_back(i);
    }
    if (read.size() < 2)
        return "";
    const size_t first = read.front(), last = read.back();
    double hz = asGivenHz;
    if (!(hz > 0)) {
        double seconds = (frames[last].returnedNs - frames[first].returnedNs) / 1e9;
        int64_t counted = frames[last].msc - frames[first].msc;
        if (counted == 0)
            return "";
        hz = seconds > 0 ? counted / seconds : 0;
        if (!(hz >= 1 && hz <= 2000))
            return countedBetween(run, first, last);
    }
    size_t change = 0;
    double allowed = 0;  // the refreshes since the first frame read, at the rate
    double leastOver = 0, mostUnder = 0;
    size_t leastAt = first, mostAt = first;
    for (size_t k = 1; k < read.size(); k++) {
        size_t i = read[k], before = read[k - 1];
        while (change < run.rateChanges.size() && run.rateChanges[change].frame <= i)
            hz = run.rateChanges[change++].hz;
        allowed += (frames[i].returnedNs - frames[before].returnedNs) / 1e9 * hz;
        double counted = (double)(frames[i].msc - frames[first].msc);
        double over = counted - allowed * (1 + DRIFT_RANGE), under = counted - allowed * FEWEST_COUNTED;
        if (over - leastOver > COUNTER_SLACK)
            return countedBetween(run, leastAt, i);
        if (under - mostUnder < -COUNTER_SLACK)
            return countedBetween(run, mostAt, i);
        if (over < leastOver) {
            leastOver = over;
            leastAt = i;
        }
        if (under > mostUnder) {
            mostUnder = under;
            mostAt = i;
        }
    }
    return "";
}

}  // namespace

PacingRun pacingRunFrom(const PacingRecord &record, double givenHz)
{
    PacingRun run;
    run.framesDrawn = record.frames;
    uint64_t timed = std::min<uint64_t>(record.frames, PACING_CAPACITY);
    // Frames past the last timed one were counted but never noted, as when
    // the demo was killed in a swap; those before it are holes in the record.
    uint64_t missing = 0, firstMissing = 0;
    for (uint64_t i = 0; i < timed; i++) {
        PacingFrame frame = record.frame[i];
        if (frame.returnedNs <= 0) {
            if (!missing++)
                firstMissing = i;
            continue;
        }
        if (missing && !run.untimed)
            run.firstUntimed = (size_t)firstMissing;
        run.untimed += missing;
        missing = 0;
        if (frame.calledNs > frame.returnedNs)
            frame.calledNs = 0;
        run.frames.push_back(frame);
    }
    run.counters = record.counters == 1;
    run.swapControl = record.swapControl == 1;
    if (std::isfinite(record.refreshHz) && record.refreshHz > 0 && record.refreshHz <= 2000)
        run.serverHz = record.refreshHz;
    run.serverSource = escaped(record.refreshSource, sizeof record.refreshSource);
    std::string output = escaped(record.outputName, sizeof record.outputName);
    if (!output.empty())
        run.serverSource += ", output " + output;
    run.givenHz = givenHz;
    uint32_t changes = std::min(record.rateChanges, PACING_RATE_CHANGES);
    for (uint32_t i = 0; i < changes; i++) {
        const PacingRateChange &change = record.rateChange[i];
        if (change.frame < run.frames.size() && std::isfinite(change.hz) && change.hz >= 1 && change.hz <= 2000)
            run.rateChanges.push_back({(size_t)change.frame, change.hz});
    }
    std::stable_sort(run.rateChanges.begin(), run.rateChanges.end(),
                     [](const PacingRateSeen &a, const PacingRateSeen &b) { return a.frame < b.frame; });
    return run;
}

PacingJudgement judgePacing(const PacingRun &run)
{
    PacingJudgement judgement;
    const size_t n = run.frames.size();
    double asGivenHz = rateAsGiven(run);
    judgement.refresh.assign(n, -1);
    judgement.periodNs.assign(n, 0);
    judgement.stretches.assign(1, PacingStretch());
    if (n < 2)
        return judgement;
    judgement.notJudged = unjudgeable(run);
    if (!judgement.notJudged.empty())
        return judgement;
    if (run.counters)
        judgement.countersSetAside = countersDoubted(run, asGivenHz);
    judgement.counted = run.counters && judgement.countersSetAside.empty();
    if (!judgement.counted && !(asGivenHz > 0))
        return judgement;
    Fitter fitter;
    std::vector<size_t> stretchOf;
    std::vector<int64_t> interval;
    if (judgement.counted) {
        judgement.method = "counted by GLX_OML_sync_control";
        interval = countedIntervals(run, asGivenHz, judgement, stretchOf);
    } else {
        judgement.method = "timed against the refresh grid";
        std::vector<int64_t> returnedNs(n);
        for (size_t i = 0; i < n; i++)
            returnedNs[i] = run.frames[i].returnedNs;
        interval = timedIntervals(fitter, run, returnedNs, asGivenHz, judgement, stretchOf);
    }
    moveMissesPastHeldReturns(run, judgement.stretches, stretchOf, judgement.periodNs, interval);
    countDepartures(run, stretchOf, interval, judgement);
    judgement.work = fitter.work + 4 * n;
    return judgement;
}

std::vector<int64_t> refreshesOnTheGrid(const std::vector<int64_t> &returnedNs, double hz)
{
    PacingRun run;
    run.givenHz = hz;
    for (int64_t ns : returnedNs)
        run.frames.push_back({0, ns, -1, -1});
    run.framesDrawn = run.frames.size();
    return judgePacing(run).refresh;
}

