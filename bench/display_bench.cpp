// What the display layer costs the user on the three-monitor layout of the
// display tests (Xorg with the switching dummy driver, no window manager):
// the time from the demo's start to its first frame, and from Escape until
// the whole layout reads as it was before. Each binary named on the command
// line is run in turn, round after round, on the same server; prints the
// median and range of each. Needs root, as the display tests do, and the
// switching dummy driver built (the target switching_dummy).
#include "harness/xorg.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

const Layout &LAYOUT = THREE_MONITORS;

long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

std::string spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char text[64];
    snprintf(text, sizeof text, "%.0f ms (%.0f to %.0f)", median, values.front(), values.back());
    return text;
}

struct Sample {
    double firstFrameMs = -1;
    double layoutBackMs = -1;
};

Sample runOnce(const std::string &binary, const std::string &display, const ScreenState &before,
               const std::string &folder)
{
    Sample sample;
    std::string log = folder + "/swaps";
    unlink(log.c_str());
    long long started = nowNs();
    Child demo = startProcess({binary}, folder,
                              {"DISPLAY=" + display, "LD_PRELOAD=" SWAP_COUNTER, "GHOSTRAIL_SWAP_LOG=" + log},
                              "/dev/null");
    const std::string primary = before.primary;
    bool switched = waitUntil([&] { return readScreenState(display).crtcOf(primary).width == 800; }, 10000);
    // Long enough for the picture to be up, whatever the demo's first frame took.
    sleepMs(1000);
    long long escaped = nowNs();
    typeKey(display, "Escape");
    long long back = 0;
    for (int polls = 0; switched && polls < 20000 && !back; polls++) {
        if (readScreenState(display) == before)
            back = nowNs();
    }
    demo.wait(10000);
    long long swaps = 0, first = 0, last = 0;
    FILE *file = fopen(log.c_str(), "r");
    if (file && fscanf(file, "%lld %lld %lld", &swaps, &first, &last) == 3 && swaps > 0)
        sample.firstFrameMs = (first - started) / 1e6;
    if (file)
        fclose(file);
    if (back)
        sample.layoutBackMs = (back - escaped) / 1e6;
    return sample;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 10;
    std::vector<std::string> binaries;
    for (int i = 2; i < argc; i++)
        binaries.push_back(argv[i]);
    if (binaries.empty())
        binaries.push_back(GHOSTRAIL_BINARY);
    // The build's own driver, unless GHOSTRAIL_SWITCHING_DUMMY names another.
    setenv("GHOSTRAIL_SWITCHING_DUMMY", SWITCHING_DUMMY_MODULES, 0);
    std::string problem, failure;
    XServer server = startSwitchingXorg(LAYOUT.monitors, &problem, &failure);
    if (server.display.empty()) {
        fprintf(stderr, "display_bench: %s\n", failure.empty() ? problem.c_str() : failure.c_str());
        return 1;
    }
    const std::string &display = server.display;
    ScreenState before = readScreenState(display);
    TempFolder folder = makeTempFolder();
    writeFile(folder / "README.txt", "800x600\n");
    std::vector<std::vector<double>> firstFrames(binaries.size()), layoutsBack(binaries.size());
    for (int round = 0; round < rounds; round++) {
        for (size_t b = 0; b < binaries.size(); b++) {
            Sample sample = runOnce(binaries[b], display, before, folder.path());
            if (sample.firstFrameMs < 0 || sample.layoutBackMs < 0) {
                fprintf(stderr, "display_bench: %s %s\n", binaries[b].c_str(),
                        sample.firstFrameMs < 0 ? "drew nothing" : "did not give the layout back");
                return 1;
            }
            firstFrames[b].push_back(sample.firstFrameMs);
            layoutsBack[b].push_back(sample.layoutBackMs);
        }
    }
    printf("%s, README.txt 800x600 on the primary, %d rounds\n\n", LAYOUT.name, rounds);
    printf("| binary | start to first frame | Escape to layout back |\n|---|---|---|\n");
    for (size_t b = 0; b < binaries.size(); b++)
        printf("| %s | %s | %s |\n", binaries[b].c_str(), spread(firstFrames[b]).c_str(),
               spread(layoutsBack[b]).c_str());
    return 0;
}
