// ghostrail-pacing on the real binary. Its verdict is checked against drivers
// whose behaviour is known, played by the preloaded stand-in: swaps that do not
// wait, swaps that wait for each tick of a 60 Hz or 144 Hz clock, ticks missed
// at chosen frames, and refresh counters. The refresh rate comes from a real X
// server: Xorg's dummy driver in a 60 Hz or a 144 Hz mode (one server each, as
// GLUT switches only between modes of the same rate), or Xvfb, which has none.
// The demo's exit status and output must pass through unchanged however it
// ends, and the report must come each time. The CSV record holds every frame
// and the plot script draws it.
#include "support/demo_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace {

// The wrapper under test: the one built here, or another (an installed one)
// named in GHOSTRAIL_PACING.
const char *pacingBinary()
{
    const char *other = getenv("GHOSTRAIL_PACING");
    return other && *other ? other : GHOSTRAIL_PACING_BINARY;
}

struct PacingRun {
    ProcessResult result;
    std::string report;      // the wrapper's standard error, the demo's included
    std::string driverLog;   // the stand-in driver's
};

// Runs ghostrail-pacing with the stand-in driver preloaded in a folder holding
// README.txt (none without one) until the demo has swapped `frames` times,
// then ends it with `end` (Escape when null).
PacingRun runPacing(const std::string &display, const char *readme, const std::vector<std::string> &environment,
                    int frames, const std::function<void(pid_t wrapper)> &end = nullptr)
{
    TempFolder logs = makeTempFolder();
    std::string mark = logs / "swapped";
    DemoOptions options;
    options.on(display).binary(pacingBinary()).errorsTo(logs / "stderr").environment(environment).environment({
        preloading(SWAP_CONTROL_INTERPOSER),
        "GHOSTRAIL_FAKE_SWAP_MARK=" + std::to_string(frames) + ":" + mark,
        "GHOSTRAIL_FAKE_GLX_LOG=" + logs / "driver.log",
    });
    if (readme)
        options.readme(readme);
    DemoRun demo = startDemo(options);
    if (frames > 0) {
        EXPECT_TRUE(waitUntil([&] { return access(mark.c_str(), F_OK) == 0; }, 20000))
            << frames << " frames were not drawn";
        if (end)
            end(demo.child.pid());
        else
            typeKey(display, "Escape");
    }
    PacingRun run;
    run.result = demo.child.wait(10000);
    EXPECT_FALSE(run.result.timedOut) << "ghostrail-pacing did not end";
    demo.child.end();
    run.report = readFile(logs / "stderr");
    run.driverLog = readFile(logs / "driver.log");
    return run;
}

std::string reportLine(const std::string &report, const std::string &start)
{
    std::smatch line;
    std::regex pattern("ghostrail-pacing: " + start + "([^\n]*)\n");
    return std::regex_search(report, line, pattern) ? line[1].str() : "(no line)";
}

// The frames listed as coming after missed refreshes.
std::vector<int> lateFrames(const std::string &report)
{
    std::string line = reportLine(report, "missed refreshes before");
    std::vector<int> frames;
    std::regex frame("frame ([0-9,]+) at");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), frame); it != std::sregex_iterator(); ++it)
        frames.push_back(std::stoi(std::regex_replace((*it)[1].str(), std::regex(","), "")));
    return frames;
}

enum Screen { XVFB, AT_60_HZ, AT_144_HZ };

// The refreshes the stand-in driver missed, and the frames they came before.
struct Missed {
    int refreshes = 0;
    std::vector<int> frames;
};

Missed missedByTheDriver(const std::string &log)
{
    Missed missed;
    std::regex line("missed ([0-9]+) before swap ([0-9]+)\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        missed.refreshes += std::stoi((*it)[1].str());
        missed.frames.push_back(std::stoi((*it)[2].str()));
    }
    return missed;
}

std::string synchronisedWith(int missed)
{
    if (missed == 0)
        return "synchronised";
    return "synchronised with " + std::to_string(missed) + (missed == 1 ? " missed refresh" : " missed refreshes");
}

struct DriverCase {
    const char *behaviour;
    Screen screen;
    const char *mode;
    std::vector<std::string> environment;
    int frames;
    std::string refresh;  // a pattern for the refresh line after "refresh rate "
    std::string verdict;  // and for the verdict line; in a synchronised run, after the misses
    std::vector<int> skipped;
};

const std::string TIMED = " \\(timed against the refresh period\\)";

const DriverCase DRIVER_CASES[] = {
    {"Xvfb, no swap control", XVFB, "640x480", {}, 60, "not reported by the X server",
     "not synchronised: the driver offers no swap control, [0-9,]+ frames per second", {}},
    {"60 Hz display, swaps that do not wait", AT_60_HZ, "1024x768", {}, 120, "60.00 Hz \\(RandR\\)",
     "not synchronised: [0-9,]+ frames per second on a 60.00 Hz display" + TIMED, {}},
    {"vertical sync at 60 Hz", AT_60_HZ, "1024x768", {"GHOSTRAIL_FAKE_SWAP_HZ=60"}, 60, "60.00 Hz \\(RandR\\)",
     TIMED, {}},
    {"vertical sync at 144 Hz", AT_144_HZ, "640x360", {"GHOSTRAIL_FAKE_SWAP_HZ=144"}, 144, "144.00 Hz \\(RandR\\)",
     TIMED, {}},
    {"60 Hz, ticks missed at frames 20, 21 and 50", AT_60_HZ, "1024x768",
     {"GHOSTRAIL_FAKE_SWAP_HZ=60", "GHOSTRAIL_FAKE_SWAP_SKIPS=20,21,50"}, 70, "60.00 Hz \\(RandR\\)",
     TIMED, {20, 21, 50}},
    {"144 Hz, tick missed at frame 100", AT_144_HZ, "640x360",
     {"GHOSTRAIL_FAKE_SWAP_HZ=144", "GHOSTRAIL_FAKE_SWAP_SKIPS=100"}, 150, "144.00 Hz \\(RandR\\)",
     TIMED, {100}},
    // The swaps race on Xvfb; the counters alone say what the display showed.
    {"OML counters missing refreshes at frames 10, 40 and 41", XVFB, "640x480",
     {"GHOSTRAIL_FAKE_GLX_EXTENSIONS=GLX_OML_sync_control", "GHOSTRAIL_FAKE_SWAP_SKIPS=10,40,41"}, 60,
     "not reported by the X server",
     " \\(counted by GLX_OML_sync_control\\)", {10, 40, 41}},
};

TEST(Pacing, VerdictAndMissesMatchTheDriversBehaviour)
{
    XServer servers[] = {startXvfb(640, 480), startXorgDummy({"1024x768"}), startXorgDummy({"640x360"})};
    bool dummyRuns = !servers[AT_60_HZ].display.empty() && !servers[AT_144_HZ].display.empty();
    for (const DriverCase &c : DRIVER_CASES) {
        if (c.screen != XVFB && !dummyRuns)
            continue;
        PacingRun run = runPacing(servers[c.screen].display, (std::string(c.mode) + "\n").c_str(), c.environment,
                                  c.frames);
        SCOPED_TRACE(std::string(c.behaviour) + "\n" + run.report);
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_EQ(run.result.output, "");
        EXPECT_TRUE(std::regex_match(reportLine(run.report, "refresh rate "), std::regex(c.refresh)));
        if (c.verdict.rfind("not synchronised", 0) == 0) {
            EXPECT_TRUE(std::regex_match(reportLine(run.report, "verdict: "), std::regex(c.verdict)));
            EXPECT_EQ(lateFrames(run.report), std::vector<int>());
            continue;
        }
        // The driver's own count is the truth. It holds the chosen ticks, and
        // on a loaded machine a tick the demo itself came too late for.
        Missed missed = missedByTheDriver(run.driverLog);
        for (int frame : c.skipped)
            EXPECT_NE(std::find(missed.frames.begin(), missed.frames.end(), frame), missed.frames.end()) << frame;
        if (missed.frames.size() > c.skipped.size())
            printf("note: the demo itself came late for a tick (%s)\n", c.behaviour);
        EXPECT_TRUE(std::regex_match(reportLine(run.report, "verdict: "),
                                     std::regex(synchronisedWith(missed.refreshes) + c.verdict)));
        missed.frames.resize(std::min<size_t>(missed.frames.size(), 5));
        EXPECT_EQ(lateFrames(run.report), missed.frames);
    }
    if (!dummyRuns)
        GTEST_SKIP() << "only the Xvfb cases ran: the 60 Hz and 144 Hz modes need root and xserver-xorg-video-dummy";
}

pid_t onlyChildOf(pid_t parent)
{
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

struct Ending {
    const char *how;
    const char *readme;
    std::function<void(pid_t wrapper)> end;
    int exitStatus;  // -1 when it ends by a signal
    int signal;
    std::string output;
    const char *reportStart;  // how the report's first line starts
};

TEST(Pacing, TheDemosStatusAndOutputStayAndTheReportComesHoweverItEnds)
{
    XServer server = startXvfb(640, 480);
    const Ending ENDINGS[] = {
        {"Escape", "640x480\n", nullptr, 0, 0, "", "refresh rate "},
        {"SIGTERM to ghostrail-pacing, passed on", "640x480\n", [](pid_t wrapper) { kill(wrapper, SIGTERM); }, -1,
         SIGTERM, "", "refresh rate "},
        {"SIGKILL to the demo", "640x480\n", [](pid_t wrapper) { kill(onlyChildOf(wrapper), SIGKILL); }, -1, SIGKILL,
         "", "refresh rate "},
        {"no README.txt", nullptr, nullptr, 255, 0, "no README.txt found\n", "no frame was drawn"},
        // Last: it takes the X server away.
        {"X server killed", "640x480\n", [&](pid_t) { kill(server.process.pid(), SIGKILL); }, 1, 0, "", "refresh rate "},
    };
    for (const Ending &ending : ENDINGS) {
        PacingRun run = runPacing(server.display, ending.readme, {}, ending.readme ? 10 : 0, ending.end);
        SCOPED_TRACE(std::string(ending.how) + "\n" + run.report);
        if (ending.signal) {
            EXPECT_EQ(run.result.signal, ending.signal);
        } else {
            EXPECT_TRUE(run.result.exited);
            EXPECT_EQ(run.result.exitStatus, ending.exitStatus);
        }
        EXPECT_EQ(run.result.output, ending.output);
        std::string first = "ghostrail-pacing: " + std::string(ending.reportStart);
        size_t at = run.report.find(first);
        EXPECT_NE(at, std::string::npos) << "no report";
        EXPECT_EQ(run.report.rfind(first), at) << "the report came twice";
    }
}

uint32_t bigEndianAt(const std::string &bytes, size_t at)
{
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
}

TEST(Pacing, CsvRecordHoldsEveryFrameAndPlotsAsAPng)
{
    XServer server = startXvfb(640, 480);
    TempFolder folder = makeTempFolder();
    PacingRun run = runPacing(server.display, "640x480\n", {"GHOSTRAIL_PACING_CSV=" + folder / "record.csv"}, 30);
    server.stop();
    SCOPED_TRACE(run.report);
    std::string drawn = std::regex_replace(reportLine(run.report, "[0-9.]+ s, "), std::regex(",| frames drawn"), "");
    int frames = std::stoi(drawn);
    EXPECT_GE(frames, 30);

    std::ifstream record(folder / "record.csv");
    std::string line;
    std::getline(record, line);
    EXPECT_EQ(line, "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc");
    int rows = 0;
    double lastTime = -1;
    while (std::getline(record, line)) {
        rows++;
        std::smatch row;
        // Xvfb: no refresh period, no counters, so only the times are there.
        ASSERT_TRUE(std::regex_match(line, row, std::regex("([0-9]+),([0-9.]+),([0-9.]*),,,,"))) << line;
        EXPECT_EQ(std::stoi(row[1].str()), rows);
        EXPECT_GE(std::stod(row[2].str()), lastTime);
        EXPECT_EQ(row[3].str().empty(), rows == 1);
        lastTime = std::stod(row[2].str());
    }
    EXPECT_EQ(rows, frames);

    std::string command = std::string("bash ") + PLOT_SCRIPT + " " + folder / "record.csv" + " " + folder / "plot.png";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string png = readFile(folder / "plot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bigEndianAt(png, 16), 1000u);
    EXPECT_EQ(bigEndianAt(png, 20), 440u);
}

}  // namespace
