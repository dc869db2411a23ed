// Finding the grid from the windows from each swap's call to its return, and
// putting each frame on a refresh in its window. Folded onto the period, a
// window shorter than a period is an arc, and the display's refreshes fall
// where nearly all arcs overlap; at any other period or phase only those that
// happen to be long do. Windows of a period or more hold a refresh wherever the
// grid lies, so only the shorter ones are folded, and a block of frames is
// made long enough to have many: with few, a grid no display has could hold
// nearly all of them by chance. Work is bounded per frame: each block tries a
// bounded number of periods over its short windows alone.
#include "swap_windows.h"

#include "grid_limits.h"

#include <math.h>

#include <algorithm>

namespace {

// Short windows a block needs at least, and the fewest frames it has.
const size_t WINDOWS_PER_BLOCK = 64;
const size_t FRAMES_PER_BLOCK = 256;

// The share of a block's short windows that must hold a refresh of its grid:
// the scheduler may take a few swaps away between the call being noted and
// the driver seeing it.
const double HELD = 0.95;

struct Window {
    double fromNs, toNs;  // from the block's first return
};

struct Edge {
    double at;  // as a share of the period
    int change;
};

struct Grid {
    double periodNs = 0;
    double anchorNs = 0;  // a refresh
    size_t held = 0;      // short windows holding one of its refreshes
    double room = 0;      // how far, as a share of the period, the refreshes could move and stay in as many
};

bool better(const Grid &a, const Grid &b)
{
    return a.held != b.held ? a.held > b.held : a.room > b.room;
}

// The most refreshes apart that swaps are taken to land, to narrow their
// windows with.
const int NARROWED_UP_TO = 4;

// Where each frame's window starts, for swaps that land at least `cadence`
// refreshes apart: at its call, or, as the swap before landed after its own
// call, that many periods after that call where later; 0 without a call. At
// half rate under load a call mostly comes a period or more before its
// refresh, and only the narrowed windows are short.
std::vector<double> windowStarts(const PacingFrame *frames, size_t count, int cadence, double soughtNs)
{
    std::vector<double> starts(count, 0);
    const double apartNs = cadence * soughtNs * (1 - DRIFT_RANGE);
    for (size_t i = 0; i < count; i++) {
        if (frames[i].calledNs <= 0)
            continue;
        starts[i] = (double)frames[i].calledNs;
        if (i > 0 && frames[i - 1].calledNs > 0)
            starts[i] = std::max(starts[i], frames[i - 1].calledNs + apartNs);
    }
    return starts;
}

// A window that starts at or after its return holds no refresh at all: the
// swaps did not land that far apart.
bool isShort(double startNs, const PacingFrame &frame, double shortNs)
{
    return startNs > 0 && frame.returnedNs - startNs < shortNs;
}

// At one period, the phase that the most windows hold: the middle of the
// widest stretch of phases held by that many.
Grid bestPhase(const std::vector<Window> &windows, double originNs, double periodNs, std::vector<Edge> &edges,
               uint64_t &work)
{
    edges.clear();
    int wrapped = 0;
    for (const Window &window : windows) {
        double from = window.fromNs / periodNs, to = window.toNs / periodNs;
        double whole = floor(from);
        from -= whole;
        to -= whole;
        if (to >= 1) {
            wrapped++;  // it holds the phases from 0 to its end, and from its start on
            to -= 1;
        }
        edges.push_back({from, +1});
        edges.push_back({to, -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.at < b.at; });
    work += edges.size() * (size_t)(log2((double)edges.size() + 1) + 2);
    Grid grid;
    grid.periodNs = periodNs;
    if (edges.empty())
        return grid;
    // The stretch after the last edge goes on before the first one.
    int best = wrapped, covered = wrapped;
    double bestFrom = edges.back().at - 1, bestWidth = edges.front().at - bestFrom;
    for (size_t e = 0; e + 1 < edges.size(); e++) {
        covered += edges[e].change;
        double width = edges[e + 1].at - edges[e].at;
        if (covered > best || (covered == best && width > bestWidth)) {
            best = covered;
            bestFrom = edges[e].at;
            bestWidth = width;
        }
    }
    grid.anchorNs = originNs + (bestFrom + bestWidth / 2) * periodNs;
    grid.held = (size_t)best;
    grid.room = bestWidth;
    return grid;
}

// The period within centre * (1 +- range) whose refreshes the most windows
// hold: neighbouring periods differ by a hundredth of a period over the block,
// or by the range over as many steps as are tried at most.
Grid searchPeriod(const std::vector<Window> &windows, double originNs, double spanNs, double centreNs,
                  double range, std::vector<Edge> &edges, uint64_t &work)
{
    double periods = std::max(1.0, spanNs / centreNs);
    double step = std::max(0.01 / periods, 2 * range / COARSE_STEPS);
    Grid best;
    for (double offset = -range; offset <= range + step / 2; offset += step) {
        Grid tried = bestPhase(windows, originNs, centreNs * (1 + offset), edges, work);
        if (best.periodNs == 0 || better(tried, best))
            best = tried;
    }
    const double bestNs = best.periodNs;
    for (int i = -5; i <= 5; i++) {
        Grid tried = bestPhase(windows, originNs, bestNs * (1 + i * step / 5), edges, work);
        if (better(tried, best))
            best = tried;
    }
    return best;
}

struct Block {
    size_t first, end;
};

// Blocks of at least so many frames and short windows; the frames left at
// the end, too few in windows, join the last block.
std::vector<Block> blocksOf(const PacingFrame *frames, const std::vector<double> &starts, double shortNs)
{
    std::vector<Block> blocks;
    const size_t count = starts.size();
    size_t first = 0, windows = 0;
    for (size_t i = 0; i < count; i++) {
        windows += isShort(starts[i], frames[i], shortNs);
        if (windows >= WINDOWS_PER_BLOCK && i + 1 - first >= FRAMES_PER_BLOCK) {
            blocks.push_back({first, i + 1});
            first = i + 1;
            windows = 0;
        }
    }
    if (first < count) {
        if (windows < WINDOWS_PER_BLOCK && !blocks.empty())
            blocks.back().end = count;
        else
            blocks.push_back({first, count});
    }
    return blocks;
}

// Each block's grid; none where a block's windows fit no grid.
std::vector<Grid> gridsOf(const PacingFrame *frames, const std::vector<double> &starts,
                          const std::vector<Block> &blocks, double soughtNs, double shortNs, uint64_t &work)
{
    std::vector<Grid> grids;
    std::vector<Window> windows;
    std::vector<Edge> edges;
    for (const Block &block : blocks) {
        const double originNs = (double)frames[block.first].returnedNs;
        windows.clear();
        size_t empty = 0;
        for (size_t i = block.first; i < block.end; i++) {
            if (!isShort(starts[i], frames[i], shortNs))
                continue;
            if (starts[i] < frames[i].returnedNs)
                windows.push_back({starts[i] - originNs, frames[i].returnedNs - originNs});
            else
                empty++;
        }
        work += block.end - block.first;
        const size_t shortOnes = windows.size() + empty;
        if (shortOnes < WINDOWS_PER_BLOCK)
            return {};
        // Near the block before's period first, as the clock drifts slowly;
        // over the whole range where that holds too few.
        const double spanNs = frames[block.end - 1].returnedNs - originNs;
        auto holds = [&](const Grid &grid) { return grid.held >= HELD * shortOnes; };
        Grid grid;
        if (!grids.empty())
            grid = searchPeriod(windows, originNs, spanNs, grids.back().periodNs, DRIFT_PER_BLOCK, edges, work);
        if (grids.empty() || !holds(grid))
            grid = searchPeriod(windows, originNs, spanNs, soughtNs, DRIFT_RANGE, edges, work);
        if (!holds(grid))
            return {};
        grids.push_back(grid);
    }
    return grids;
}

// The refreshes in a frame's window on a grid: from the first after its start
// to the last at or before the return. Without a call, only that last one,
// as the return alone tells.
struct Span {
    int64_t low, high;
    bool started;
};

Span spanOn(double startNs, const PacingFrame &frame, const Grid &grid)
{
    Span span;
    span.high = (int64_t)floor((frame.returnedNs - grid.anchorNs) / grid.periodNs);
    span.started = startNs > 0;
    span.low = span.started ? (int64_t)floor((startNs - grid.anchorNs) / grid.periodNs) + 1 : span.high;
    return span;
}

// The refreshes from frame to frame where both windows hold a single refresh
// and leave no choice: the fewest that an eighth of such pairs keep, as a
// loaded CPU makes many frames miss but none come sooner than the driver
// lets them; 1 where there are none.
const size_t CADENCE_SHARE = 8;

int cadenceOf(const std::vector<Span> &spans, const std::vector<size_t> &blockOf)
{
    size_t counts[LONGEST_CADENCE + 1] = {}, pairs = 0;
    for (size_t i = 1; i < spans.size(); i++) {
        const Span &a = spans[i - 1], &b = spans[i];
        int64_t interval = b.low - a.low;
        if (blockOf[i] == blockOf[i - 1] && a.started && b.started && a.low == a.high && b.low == b.high &&
            interval >= 1 && interval <= LONGEST_CADENCE) {
            counts[interval]++;
            pairs++;
        }
    }
    for (int cadence = 1; cadence <= LONGEST_CADENCE; cadence++) {
        if (pairs && counts[cadence] * CADENCE_SHARE >= pairs)
            return cadence;
    }
    return 1;
}

}  // namespace

WindowJudging judgeByWindows(const PacingFrame *frames, size_t count, double hz)
{
    WindowJudging judging;
    judging.interval.assign(count, 0);
    judging.periodNs.assign(count, 0);
    if (count < 2 || !(hz > 0))
        return judging;
    const double soughtNs = 1e9 / hz;
    const double shortNs = soughtNs * (1 - DRIFT_RANGE);
    // Windows narrowed by a cadence the swaps do not keep hold no grid; the
    // least that gives one is taken.
    std::vector<double> starts;
    std::vector<Block> blocks;
    std::vector<Grid> grids;
    for (int cadence = 1; cadence <= NARROWED_UP_TO && grids.empty(); cadence++) {
        starts = windowStarts(frames, count, cadence, soughtNs);
        blocks = blocksOf(frames, starts, shortNs);
        grids = gridsOf(frames, starts, blocks, soughtNs, shortNs, judging.work);
    }
    if (grids.empty())
        return judging;
    std::vector<Span> spans(count);
    std::vector<size_t> blockOf(count);
    for (size_t b = 0; b < blocks.size(); b++) {
        for (size_t i = blocks[b].first; i < blocks[b].end; i++) {
            spans[i] = spanOn(starts[i], frames[i], grids[b]);
            blockOf[i] = b;
            judging.periodNs[i] = grids[b].periodNs;
        }
    }
    const int cadence = cadenceOf(spans, blockOf);
    // Each frame goes on the refresh in its window that keeps the cadence
    // after the frame before, or the nearest to it; one whose window holds
    // none, on the last refresh before its return.
    const Grid &start = grids[0];
    int64_t first = spans[0].low <= spans[0].high ? spans[0].low : spans[0].high;
    double beforeNs = start.anchorNs + first * start.periodNs;
    for (size_t i = 1; i < count; i++) {
        const Grid &grid = grids[blockOf[i]];
        const Span &span = spans[i];
        int64_t before = llround((beforeNs - grid.anchorNs) / grid.periodNs);
        int64_t refresh = span.high;
        if (span.low <= span.high)
            refresh = std::min(std::max(before + cadence, span.low), span.high);
        judging.interval[i] = std::max<int64_t>(0, refresh - before);
        beforeNs = grid.anchorNs + std::max(refresh, before) * grid.periodNs;
    }
    judging.work += 4 * count;
    judging.holds = true;
    return judging;
}
