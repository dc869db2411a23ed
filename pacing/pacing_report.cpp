// The words of ghostrail-pacing's report on a judged run: the rate it was
// judged by and where that came from, the verdict, the frame times, and the
// first frames of each kind of departure.
#include "pacing_report.h"

#include "pacing_text.h"

#include <math.h>

#include <algorithm>

namespace {

// A rate as a person writes it: 60, 59.94, 74.97.
std::string shortHz(double hz)
{
    std::string text = formatted("%.2f", hz);
    // "%.2f" leaves a point in any finite rate, so the stripping stops there at the latest and
    // spares the zeros before it: 60.00 becomes "60." and then 60, 74.50 becomes 74.5, and 59.94
    // stays.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string refreshLine(const PacingRun &run, const PacingJudgement &judgement)
{
    std::string reported = run.serverHz > 0 ? formatted("%.2f Hz (", run.serverHz) + run.serverSource + ")"
                                            : std::string("not reported by the X server");
    // A given rate goes first with the server's in brackets, so that a mismatch shows: "refresh
    // rate 59.94 Hz (--refresh; the X server's: 60.00 Hz (RandR))".
    if (run.givenHz > 0)
        return formatted("refresh rate %.2f Hz (--refresh; the X server's: ", run.givenHz) + reported + ")";
    if (run.serverHz > 0)
        return "refresh rate " + reported;
    return "refresh rate " + reported + (judgement.counted ? "" : " (give it with --refresh HZ)");
}

// The rate of the display, not the swaps', where they come faster.
double displayedHz(const PacingStretch &stretch)
{
    return stretch.beyondDisplay ? stretch.displayHz : stretch.hz;
}

std::string displayRates(const std::vector<PacingStretch> &stretches)
{
    std::string rates;
    size_t listed = 0;
    for (size_t s = 0; s < stretches.size() && listed <= PACING_LISTED; s++) {
        // Rates are compared as they would be printed, so 59.941 after 59.939 adds nothing. Only
        // the stretch just before counts: 60, 75 and 60 again are listed as three.
        if (s && formatted("%.2f", displayedHz(stretches[s])) == formatted("%.2f", displayedHz(stretches[s - 1])))
            continue;
        // The count goes one past the limit without writing that rate, which ends the loop and is
        // how the return line knows to add "and others".
        if (listed++ < PACING_LISTED)
            rates += (s ? ", then " : " on a ") + formatted("%.2f Hz", displayedHz(stretches[s]));
    }
    return rates + (listed > PACING_LISTED ? ", and others," : "") + " display";
}

// The first stretch whose frames come faster than the display refreshes, or null.
const PacingStretch *beyondTheDisplay(const PacingJudgement &judgement)
{
    for (const PacingStretch &stretch : judgement.stretches) {
        if (stretch.beyondDisplay)
            return &stretch;
    }
    return nullptr;
}

std::string namedRate(const PacingRun &run, double hz)
{
    // The comparison is exact: a rate that differs at all from the one given is put down to the X
    // server.
    return "the " + shortHz(hz) + (run.givenHz > 0 && hz == run.givenHz ? " Hz given" : " Hz the X server reports");
}

std::string fasterThanTheDisplay(const PacingRun &run, const PacingStretch &stretch)
{
    // Stretches hold indices from 0 while the report numbers frames from 1, so a first of 1199
    // reads "from frame 1,200". A stretch that starts the run needs no such words.
    std::string from = stretch.first ? "from frame " + withThousands(stretch.first + 1) + " " : "";
    return from + formatted("the swaps follow %.1f Hz, more than ", stretch.hz) + namedRate(run, stretch.displayHz);
}

// Where the first stretch is judged by another rate than the one given or
// reported, because the swaps follow it.
std::string followedRate(const PacingRun &run, const PacingJudgement &judgement)
{
    // Needs at least one stretch. verdict() calls this only once a method is set, after reading
    // the first stretch itself.
    const PacingStretch &first = judgement.stretches.front();
    if (judgement.counted || first.source == RATE_AS_GIVEN || first.beyondDisplay)
        return "";
    return formatted("; the swaps follow %.1f Hz, not the ", first.hz) + shortHz(rateAsGiven(run)) +
           (run.givenHz > 0 ? " Hz given" : " Hz the X server reports");
}

std::string ordinal(int n)
{
    return std::to_string(n) + (n == 2 ? "nd" : n == 3 ? "rd" : "th");
}

std::string ofTheRefreshRate(int cadence)
{
    switch (cadence) {
    case 2: return "half the refresh rate";
    case 3: return "a third of the refresh rate";
    case 4: return "a quarter of the refresh rate";
    default: return formatted("1/%d of the refresh rate", cadence);
    }
}

// The cadence most of the frames keep: that of the longest stretch.
int mainCadence(const PacingRun &run, const PacingJudgement &judgement)
{
    size_t longest = 0, length = 0;
    for (size_t s = 0; s < judgement.stretches.size(); s++) {
        // A stretch ends where the next begins, the last one with the timed frames. Starts at 0,
        // 600 and 700 in 1,000 frames give lengths of 600, 100 and 300, so the first is taken; a
        // tie keeps the earlier one.
        size_t end = s + 1 < judgement.stretches.size() ? judgement.stretches[s + 1].first : run.frames.size();
        if (end - judgement.stretches[s].first > length) {
            length = end - judgement.stretches[s].first;
            longest = s;
        }
    }
    return judgement.stretches[longest].cadence;
}

// The checks run from what rules a verdict out to what qualifies it: a reason not to judge, no
// method, swaps off the refresh, and then the cadence kept with its departures. The stretches are
// read only after the first two, since an unjudged run may have none.
std::string verdict(const PacingRun &run, const PacingJudgement &judgement, double framesPerSecond)
{
    std::string rate = withThousands((uint64_t)llround(framesPerSecond)) + " frames per second";
    if (!judgement.notJudged.empty())
        return "not judged: " + judgement.notJudged + ", " + rate;
    if (!judgement.method)
        return "not judged: no refresh rate to judge by, " + rate;
    if (judgement.stretches.front().hz > 0)
        rate += displayRates(judgement.stretches);
    std::string way = followedRate(run, judgement) + " (" + judgement.method + ")";
    std::string missed = plural(judgement.missed, "missed refresh", "missed refreshes");
    std::string early = plural(judgement.early, "frame early", "frames early");
    const PacingStretch *beyond = beyondTheDisplay(judgement);
    // Either one alone denies synchronisation. Each part of the reason ends in a comma and a
    // space, as the rate always follows: "3 frames shared a refresh, 1 missed refresh, 143 frames
    // per second on a 60.00 Hz display".
    if (judgement.shared || beyond) {
        std::string why;
        if (judgement.shared)
            why = plural(judgement.shared, "frame shared a refresh", "frames shared a refresh") +
                  (judgement.missed ? ", " + missed : "") + (judgement.early ? ", " + early : "") + ", ";
        if (beyond)
            why += fasterThanTheDisplay(run, *beyond) + ", ";
        return "not synchronised: " + why + rate + way;
    }
    int cadence = mainCadence(run, judgement);
    // Misses and early frames do not undo the verdict, they are added to it: "synchronised with 2
    // missed refreshes", or at cadence 2 "synchronised at half the refresh rate: every 2nd
    // refresh, with 2 missed refreshes".
    std::string kept = cadence == 1 ? "synchronised"
                                    : "synchronised at " + ofTheRefreshRate(cadence) + ": every " + ordinal(cadence) +
                                          " refresh";
    std::string departures = judgement.missed ? missed : "";
    if (judgement.early)
        departures += (departures.empty() ? "" : " and ") + early;
    if (!departures.empty())
        kept += (cadence == 1 ? " with " : ", with ") + departures;
    return kept + way;
}

std::string changeLines(const PacingRun &run, const PacingJudgement &judgement, const std::string &prefix)
{
    std::string lines;
    const std::vector<PacingStretch> &stretches = judgement.stretches;
    // Starts at 1 because a change lies between a stretch and the one before it; a run of a single
    // stretch gives no lines.
    for (size_t s = 1; s < stretches.size() && s <= PACING_LISTED; s++) {
        const char *how = stretches[s].source == RATE_CHANGE_SEEN   ? "told by RandR"
                          : stretches[s].source == RATE_FROM_TIMING ? "found from the swaps' timing"
                          : stretches[s].source == RATE_OF_SERVER   ? "the X server's rate"
                          : run.givenHz > 0                          ? "the rate given"
                                                                     : "the X server's rate";
        // The line prints the stretches' hz, which beyond the display is the pace of the swaps;
        // one such side is enough to make the change theirs and not the display's.
        const char *whose = stretches[s].beyondDisplay || stretches[s - 1].beyondDisplay ? "the swaps' rate"
                                                                                          : "the refresh rate";
        lines += prefix + whose +
                 formatted(" changed from %.2f Hz to %.2f Hz at frame ", stretches[s - 1].hz, stretches[s].hz) +
                 withThousands(stretches[s].first + 1) +
                 formatted(" at %.3f s (%s)\n", secondsSinceFirst(run, stretches[s].first), how);
    }
    // There is one change fewer than there are stretches, so PACING_LISTED + 3 stretches leave 2
    // changes to sum up here.
    if (stretches.size() > PACING_LISTED + 1)
        lines += prefix + "the refresh rate changed " + withThousands(stretches.size() - 1 - PACING_LISTED) +
                 " more times\n";
    return lines;
}

std::string listed(const std::vector<PacingListed> &frames, bool withRefreshes)
{
    std::string line;
    for (size_t i = 0; i < frames.size(); i++) {
        line += (i ? ", frame " : " frame ") + withThousands(frames[i].frame) +
                formatted(" at %.3f s", frames[i].seconds);
        // A single refresh goes unsaid, and so does the count where the caller asks for none, as
        // for shared and early frames.
        if (withRefreshes && frames[i].refreshes > 1)
            line += " (" + plural((uint64_t)frames[i].refreshes, "refresh", "refreshes") + ")";
    }
    return line;
}

std::string frameTimes(const PacingRun &run)
{
    std::vector<int64_t> intervals;
    // The index of the frame that ends the longest interval. It starts at 1, the first frame with
    // one before it, so at least two frames are needed; pacingReport() returns before this with
    // fewer.
    size_t longest = 1;
    for (size_t i = 1; i < run.frames.size(); i++) {
        intervals.push_back(run.frames[i].returnedNs - run.frames[i - 1].returnedNs);
        // Strictly longer, so that of equal intervals the first is reported.
        if (intervals.back() > run.frames[longest].returnedNs - run.frames[longest - 1].returnedNs)
            longest = i;
    }
    std::vector<int64_t> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    // The nearest rank, always a time that occurred: of 150 intervals p99 is the 149th, as 148.5
    // rounds up, at index 148. A single interval gives index 0 for both; with none the index would
    // wrap round.
    auto percentile = [&](double share) { return sorted[(size_t)ceil(share * sorted.size()) - 1] / 1e6; };
    return formatted("frame times p50 %.1f ms, p99 %.1f ms, longest %.1f ms before frame ", percentile(0.5),
                     percentile(0.99), sorted.back() / 1e6) +
           withThousands(longest + 1) + formatted(" at %.3f s", secondsSinceFirst(run, longest));
}

}  // namespace

std::string pacingReport(const PacingRun &run, const PacingJudgement &judgement)
{
    const std::string prefix = "ghostrail-pacing: ";
    // Everything below reads frames[0], so an empty record must end here even if frames were
    // counted.
    if (run.framesDrawn == 0 || run.frames.empty())
        return prefix + "no frame was drawn\n";
    std::string report = prefix + refreshLine(run, judgement) + "\n";
    size_t timed = run.frames.size();
    if (judgement.method)
        report += changeLines(run, judgement, prefix);
    // Where a return is earlier than the one before it, differences between neighbours would be
    // negative, so the line of frame times is left out.
    const bool inOrder = std::is_sorted(run.frames.begin(), run.frames.end(),
                                        [](const PacingFrame &a, const PacingFrame &b) { return a.returnedNs < b.returnedNs; });
    int64_t latestNs = run.frames[0].returnedNs;
    // The last frame need not have the latest return when they are out of order, so the length of
    // the run is taken from the greatest.
    for (const PacingFrame &frame : run.frames)
        latestNs = std::max(latestNs, frame.returnedNs);
    double seconds = (latestNs - run.frames[0].returnedNs) / 1e9;
    // Frames are one more than the intervals between them: 601 over 10 s make 60 per second. A run
    // of no length gives 0 and not a division by zero.
    double framesPerSecond = seconds > 0 ? (timed - 1) / seconds : 0;
    report += prefix + formatted("%.2f s, ", seconds) + plural(run.framesDrawn, "frame", "frames") + " drawn";
    // Frames without a time are named first, since "the first so many timed" holds only when the
    // missing ones all come at the end.
    if (run.untimed)
        report += " (" + withThousands(timed) + " timed: " +
                  plural(run.untimed, "frame has", "frames have") + " no time in the record)";
    else if (run.framesDrawn > timed)
        report += " (the first " + withThousands(timed) + " timed)";
    report += "\n";
    if (!run.swapControl)
        report += prefix + "the driver offers no swap control\n";
    // The verdict and the frame times need an interval, so a single timed frame ends the report
    // here.
    if (timed < 2)
        return report + prefix + "one frame is too few to judge\n";
    if (!judgement.countersSetAside.empty())
        report += prefix + "GLX_OML_sync_control's refresh counters are set aside, the frames timed instead: " +
                  judgement.countersSetAside + "\n";

    report += prefix + "verdict: " + verdict(run, judgement, framesPerSecond) + "\n";
    // One stretch judged this way is enough for the note, though others may not have been.
    if (std::any_of(judgement.stretches.begin(), judgement.stretches.end(),
                    [](const PacingStretch &stretch) { return stretch.byWindows; }))
        report += prefix + "the returns, most held up by a loaded CPU, fit no refresh grid: each frame was put on "
                           "a refresh between its swap's call and its return\n";
    if (inOrder)
        report += prefix + frameTimes(run) + "\n";
    if (!judgement.firstMisses.empty())
        report += prefix + "missed refreshes before" + listed(judgement.firstMisses, true) + "\n";
    if (judgement.shared)
        report += prefix + plural(judgement.shared, "frame", "frames") + " shared a refresh with the frame before:" +
                  listed(judgement.firstShared, false) + "\n";
    // The cadence named is that of the longest stretch, the same as in the verdict, so the two
    // lines agree.
    if (judgement.early)
        report += prefix + plural(judgement.early, "frame", "frames") + " came sooner than every " +
                  ordinal(mainCadence(run, judgement)) + " refresh:" + listed(judgement.firstEarly, false) + "\n";
    return report;
}

