// What judging a run costs ghostrail-pacing once the demo has ended: records
// made up in memory, regular ones, ones that fit no grid and one whose returns
// show none but its calls do, each judged a few times, with the time and the
// work (frames folded, sorted and counted) per frame. Nothing here fails on a
// timing.
//
//     judging_bench [ROUNDS [FRAMES]]
#include "pacing_judge.h"
#include "pacing_report.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Returns on a clock at hz, each late by 0.02 to 0.07 of a period, or, for
// the share held up, by 0.1 to 0.6, with a missed refresh every so often.
std::vector<int64_t> regular(size_t frames, double hz, double heldUp, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<int64_t> returned;
    double periodNs = 1e9 / hz, tickNs = 1e9;
    for (size_t i = 0; i < frames; i++) {
        tickNs += periodNs * (i % 997 == 996 ? 2 : 1);
        double late = unit(random) < heldUp ? 0.1 + 0.5 * unit(random) : 0.02 + 0.05 * unit(random);
        returned.push_back((int64_t)(tickNs + late * periodNs));
    }
    return returned;
}

// Every gap at random from 0 to maxGapNs.
std::vector<int64_t> spread(size_t frames, uint64_t maxGapNs, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<int64_t> returned = {1};
    for (size_t i = 1; i < frames; i++)
        returned.push_back(returned.back() + (int64_t)(random() % maxGapNs));
    return returned;
}

// A swap held until its refresh on a loaded CPU: called at any time in the
// period after the frame before returned, back up to 3 periods late, so that
// only the windows from call to return show the grid.
std::vector<PacingFrame> loaded(size_t frames, double hz, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<PacingFrame> made;
    double periodNs = 1e9 / hz, returnedNs = 1e9;
    int64_t refresh = 0;
    for (size_t i = 0; i < frames; i++) {
        double calledNs = returnedNs + 0.9 * unit(random) * periodNs;
        refresh = std::max(refresh + 1, (int64_t)floor((calledNs - 1e9) / periodNs) + 1);
        returnedNs = 1e9 + (refresh + 3 * unit(random)) * periodNs;
        made.push_back({(int64_t)calledNs, (int64_t)returnedNs, -1, -1});
    }
    return made;
}

std::vector<PacingFrame> returnsOnly(const std::vector<int64_t> &returnedNs)
{
    std::vector<PacingFrame> frames;
    for (int64_t ns : returnedNs)
        frames.push_back({0, ns, -1, -1});
    return frames;
}

struct Record {
    const char *what;
    double hz;  // the rate the X server reports
    std::function<std::vector<PacingFrame>(size_t)> frames;
};

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 3;
    size_t frames = argc > 2 ? (size_t)atoll(argv[2]) : PACING_CAPACITY;
    const Record RECORDS[] = {
        {"60 Hz, regular", 60, [](size_t n) { return returnsOnly(regular(n, 60, 0, 1)); }},
        {"144 Hz, regular", 144, [](size_t n) { return returnsOnly(regular(n, 144, 0, 2)); }},
        {"144 Hz, 90 % held up", 144, [](size_t n) { return returnsOnly(regular(n, 144, 0.9, 3)); }},
        {"75 Hz, 60 Hz reported", 60, [](size_t n) { return returnsOnly(regular(n, 75, 0, 4)); }},
        {"0 to 4,000 s apart", 60, [](size_t n) { return returnsOnly(spread(n, 4000000000000ull, 5)); }},
        {"0 to 33 ms apart, at random", 60, [](size_t n) { return returnsOnly(spread(n, 33333333, 6)); }},
        {"144 Hz, up to 3 periods late, calls noted", 144, [](size_t n) { return loaded(n, 144, 7); }},
    };
    printf("| record | frames | judging, s (median of %d) | ns per frame | work per frame |\n|---|---|---|---|---|\n",
           rounds);
    for (const Record &record : RECORDS) {
        PacingRun run;
        run.serverHz = record.hz;
        run.serverSource = "RandR";
        run.swapControl = true;
        run.frames = record.frames(frames);
        run.framesDrawn = run.frames.size();
        std::vector<double> seconds;
        uint64_t work = 0;
        for (int round = 0; round < rounds; round++) {
            int64_t start = nowNs();
            PacingJudgement judgement = judgePacing(run);
            std::string report = pacingReport(run, judgement);
            seconds.push_back((nowNs() - start) / 1e9);
            work = judgement.work;
            if (round == 0)
                fputs(report.c_str(), stderr);
        }
        std::sort(seconds.begin(), seconds.end());
        double median = seconds[seconds.size() / 2];
        printf("| %s | %zu | %.2f | %.0f | %.0f |\n", record.what, frames, median, median * 1e9 / frames,
               (double)work / frames);
    }
    return 0;
}
