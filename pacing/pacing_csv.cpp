// The per-frame record of a judged run as CSV: each frame's time, the gap
// before it, the refresh it was assigned and the period it was judged by.
#include "pacing_csv.h"

#include "pacing_text.h"

bool writePacingCsv(const PacingRun &run, const PacingJudgement &judgement, FILE *file)
{
    fprintf(file, "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc,refresh\n");
    for (size_t i = 0; i < run.frames.size(); i++) {
        const PacingFrame &frame = run.frames[i];
        std::string interval, refreshes, refresh, period, counters = ",";
        if (i > 0)
            interval = formatted("%.4f", (frame.returnedNs - run.frames[i - 1].returnedNs) / 1e6);
        if (i < judgement.periodNs.size() && judgement.periodNs[i] > 0)
            period = formatted("%.4f", judgement.periodNs[i] / 1e6);
        if (i < judgement.refresh.size() && judgement.refresh[i] >= 0) {
            refresh = std::to_string(judgement.refresh[i]);
            if (i > 0 && judgement.refresh[i - 1] >= 0 && judgement.refresh[i] >= judgement.refresh[i - 1])
                refreshes = std::to_string(judgement.refresh[i] - judgement.refresh[i - 1]);
        }
        if (run.counters && frame.msc >= 0)
            counters = std::to_string(frame.msc) + "," + std::to_string(frame.sbc);
        fprintf(file, "%zu,%.6f,%s,%s,%s,%s,%s\n", i + 1, secondsSinceFirst(run, i), interval.c_str(),
                refreshes.c_str(), period.c_str(), counters.c_str(), refresh.c_str());
    }
    return !ferror(file);
}

