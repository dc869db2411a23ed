// Frame cost of the real demo against the floor program, side by side: for each
// screen size a private Xvfb, then the demo, the demo under ghostrail-pacing,
// the floor program, the floor program with the demo's overlay and the floor
// program without a depth buffer (colour-only) in turn, each for a few seconds
// with its swaps counted by a preloaded library. Prints frames per second of
// each, the demo/floor ratio and the ratio with and without the pacing library
// (medians of the pairs), the time from process start to the first swapped
// frame, and the demo's peak resident memory; then, against the colour-only
// frame, what the depth buffer and the overlay's text add.
#include "harness/x_server.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

struct Sample {
    double fps = 0;
    double firstFrameMs = 0;
    long peakKiB = 0;
};

long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (lowest to highest)" of ratios.
std::string spread(const std::vector<double> &ratios)
{
    char text[64];
    snprintf(text, sizeof text, "%.3f (%.3f to %.3f)", median(ratios),
             *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return text;
}

Sample runFor(const std::vector<std::string> &command, const XServer &server, const std::string &folder,
             int seconds)
{
    std::string log = folder + "/swaps";
    unlink(log.c_str());
    long long started = nowNs();
    // The programs' own standard error (GLUT's notice that the mode cannot be
    // switched, every run; the pacing report) would bury the table.
    Child child = startProcess(command, folder,
                               {"DISPLAY=" + server.display, "LD_PRELOAD=" SWAP_COUNTER, "GHOSTRAIL_SWAP_LOG=" + log},
                               "/dev/null");
    sleepMs(seconds * 1000);
    typeKey(server.display, "Escape");
    ProcessResult ended = child.wait(60000);

    Sample sample;
    long long swaps = 0, first = 0, last = 0;
    FILE *file = fopen(log.c_str(), "r");
    if (!file || fscanf(file, "%lld %lld %lld", &swaps, &first, &last) != 3 || swaps < 2) {
        fprintf(stderr, "%s: no swaps counted (status %d)\n", command[0].c_str(), ended.exitStatus);
        exit(1);
    }
    fclose(file);
    sample.fps = (swaps - 1) / ((last - first) / 1e9);
    sample.firstFrameMs = (first - started) / 1e6;
    sample.peakKiB = ended.peakResidentKiB;
    return sample;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    int seconds = argc > 2 ? atoi(argv[2]) : 3;
    std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    if (argc > 3) {
        // One size only, as WIDTHxHEIGHT.
        int width = 0, height = 0;
        if (sscanf(argv[3], "%dx%d", &width, &height) != 2) {
            fprintf(stderr, "usage: frame_bench [ROUNDS [SECONDS [WIDTHxHEIGHT]]]\n");
            return 2;
        }
        sizes = {{width, height}};
    }
    printf("%d rounds of %d s each for the demo and the floor, alternating\n\n", rounds, seconds);
    std::string referenceTable = "| screen | colour-only fps | demo/colour-only | floor/colour-only "
                                 "| (floor + overlay)/floor |\n|---|---|---|---|---|\n";
    printf("| screen | demo fps | floor fps | demo/floor | floor + overlay fps | demo/(floor + overlay) "
           "| demo under ghostrail-pacing fps | with/without pacing | start to first frame | demo peak memory |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &size : sizes) {
        XServer server = startXvfb(size.first, size.second);
        TempFolder files = makeTempFolder();
        const std::string &folder = files.path();
        std::string mode = std::to_string(size.first) + "x" + std::to_string(size.second);
        writeFile(folder + "/README.txt", mode + "\n");
        std::vector<double> demoFps, floorFps, ratios, overlayFps, overlayRatios, pacedFps, pacedRatios, firstFrame;
        std::vector<double> colourOnlyFps, demoToColourOnly, floorToColourOnly, overlayToFloor;
        long peakKiB = 0;
        for (int round = 0; round < rounds; round++) {
            Sample demo = runFor({GHOSTRAIL_BINARY}, server, folder, seconds);
            Sample paced = runFor({PACING_WRAPPER}, server, folder, seconds);
            Sample floor = runFor({FLOOR_BINARY}, server, folder, seconds);
            Sample floorWithOverlay = runFor({FLOOR_BINARY, "overlay"}, server, folder, seconds);
            Sample colourOnly = runFor({FLOOR_BINARY, "colour-only"}, server, folder, seconds);
            demoFps.push_back(demo.fps);
            floorFps.push_back(floor.fps);
            ratios.push_back(demo.fps / floor.fps);
            overlayFps.push_back(floorWithOverlay.fps);
            overlayRatios.push_back(demo.fps / floorWithOverlay.fps);
            pacedFps.push_back(paced.fps);
            pacedRatios.push_back(paced.fps / demo.fps);
            firstFrame.push_back(demo.firstFrameMs);
            peakKiB = std::max(peakKiB, demo.peakKiB);
            colourOnlyFps.push_back(colourOnly.fps);
            demoToColourOnly.push_back(demo.fps / colourOnly.fps);
            floorToColourOnly.push_back(floor.fps / colourOnly.fps);
            overlayToFloor.push_back(floorWithOverlay.fps / floor.fps);
        }
        printf("| %s | %.0f | %.0f | %s | %.0f | %.3f | %.0f | %s | %.0f ms | %.1f MiB |\n", mode.c_str(),
               median(demoFps), median(floorFps), spread(ratios).c_str(), median(overlayFps), median(overlayRatios),
               median(pacedFps), spread(pacedRatios).c_str(), median(firstFrame), peakKiB / 1024.0);
        fflush(stdout);
        char row[256];
        snprintf(row, sizeof row, "| %s | %.0f | %s | %s | %s |\n", mode.c_str(), median(colourOnlyFps),
                 spread(demoToColourOnly).c_str(), spread(floorToColourOnly).c_str(), spread(overlayToFloor).c_str());
        referenceTable += row;
    }
    printf("\n%s", referenceTable.c_str());
    return 0;
}
