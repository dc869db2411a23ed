// ghostrail-pacing on the real binary, for what only a real X server and the
// real demo show. Its verdict and counts are checked against the stand-in
// driver's own log of the tick every swap landed on and when it really
// returned, and each frame's refresh in the CSV against its tick: swaps that wait for each tick of a 60 Hz clock, or every second
// tick of a 144 Hz one, the rate from RandR or --refresh or none at all, a
// mode switched by another program meanwhile, a demo stopped for a second,
// the driver's refresh counters, and some of that under CPU contention. The
// refresh rate comes from a real X server: Xorg's dummy driver in a 60 Hz or a
// 144 Hz mode, or switching from 60 Hz to 75 Hz (one server each, as GLUT
// switches only between modes of the same rate), or Xvfb, which has none. The
// CSV record holds every frame, is put in place whole or not at all, never
// through a planted link nor over a file unasked, and the plot script draws
// it whatever its name and title. The tool is also copied under a path with a
// space, with a library planted where a split path would point, and run
// around programs that swap from threads, fork, scribble over the shared
// record or fill it with nonsense, or wait; it answers --help and --version
// with no display at all, takes the demo's name as a first word, shows what
// it echoes escaped, starts with its standard descriptors closed, and ends by
// a signal once the demo has ended. How the demo's endings pass through it is
// pacing_endings_test.cpp's.
#include "harness/xorg.h"
#include "support/pacing_run.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

int numberIn(const std::string &text)
{
    return std::stoi(std::regex_replace(text, std::regex(","), ""));
}

// The frames a line of the report lists.
std::vector<int> framesListed(const std::string &line)
{
    std::vector<int> frames;
    std::regex frame("frame ([0-9,]+) at");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), frame); it != std::sregex_iterator(); ++it)
        frames.push_back(numberIn((*it)[1].str()));
    return frames;
}

// What the report tells.
struct Told {
    int frames = -1;
    double seconds = 0;
    std::string verdict;
    int missed = 0;
    int shared = 0;
    std::vector<int> missFrames;
    std::vector<int> sharedFrames;
};

Told toldBy(const std::string &report)
{
    Told told;
    std::smatch match;
    if (std::regex_search(report, match, std::regex("ghostrail-pacing: ([0-9.]+) s, ([0-9,]+) frames? drawn"))) {
        told.seconds = std::stod(match[1].str());
        told.frames = numberIn(match[2].str());
    }
    told.verdict = reportLine(report, "verdict: ");
    if (std::regex_search(told.verdict, match, std::regex("([0-9,]+) missed refresh")))
        told.missed = numberIn(match[1].str());
    told.missFrames = framesListed(reportLine(report, "missed refreshes before"));
    if (std::regex_search(report, match, std::regex("ghostrail-pacing: ([0-9,]+) frames? shared a refresh[^\n]*"))) {
        told.shared = numberIn(match[1].str());
        told.sharedFrames = framesListed(match[0].str());
    }
    return told;
}

// What the stand-in driver's log of every swap holds: the truth.
struct Truth {
    int swaps = 0;
    int missed = 0;   // ticks beyond the cadence with no new frame
    int shared = 0;
    int overLate = 0;  // returns so late that the timing may take them for the next refresh's
    int halfLate = 0;  // returns more than half a period late
    int held = 0;      // returns held up for many periods, as by a stopped demo
    double latestReturn = 0;
    int changeFrame = 0;  // the first swap at another rate than the first one's, 0 for none
    std::vector<int> missFrames;
    std::vector<int> sharedFrames;
    std::vector<long long> returnedNs;  // when each swap really returned
    std::vector<long long> ticks;       // the tick each swap landed on
    std::vector<double> lates;          // how late, in periods, it returned
};

// How late a return may come, in periods, and still be told apart from one of
// the next refresh for sure; and how late one came whose swap was held up in
// the demo. The timing reaches 0.95 of a period from the grid it folds the
// returns onto, and under load that grid lies up to about 0.06 of a period off
// the refreshes: a return 0.89 of a period late was seen put on the next
// refresh, and an exact count demanded of it failed the contention rows now
// and then.
const double WITHIN_REACH = 0.85;
const double HELD = 10;

// The truth for a driver that lands a swap on every `cadence`-th tick.
Truth truthIn(const std::string &log, int cadence = 1)
{
    Truth truth;
    std::regex line("swap ([0-9]+) tick ([0-9]+) late ([-0-9.]+) at ([0-9]+) hz ([0-9.]+)\n");
    long long previous = -1;
    std::string firstHz;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        int swap = std::stoi((*it)[1].str());
        long long tick = std::stoll((*it)[2].str());
        double late = std::stod((*it)[3].str());
        truth.returnedNs.push_back(std::stoll((*it)[4].str()));
        truth.ticks.push_back(tick);
        truth.lates.push_back(late);
        if (firstHz.empty())
            firstHz = (*it)[5].str();
        else if (!truth.changeFrame && (*it)[5].str() != firstHz)
            truth.changeFrame = swap;
        truth.swaps = swap;
        truth.latestReturn = std::max(truth.latestReturn, late);
        truth.held += late > HELD;
        truth.overLate += late > WITHIN_REACH && late <= HELD;
        truth.halfLate += late > 0.5;
        if (previous >= 0 && tick == previous) {
            truth.shared++;
            if (truth.sharedFrames.size() < 5)
                truth.sharedFrames.push_back(swap);
        } else if (previous >= 0 && tick > previous + cadence) {
            truth.missed += (int)(tick - previous - cadence);
            if (truth.missFrames.size() < 5)
                truth.missFrames.push_back(swap);
        }
        previous = tick;
    }
    return truth;
}

// The refresh the CSV record puts each frame on, -1 for none.
std::vector<long long> placedIn(const std::string &csv)
{
    std::vector<long long> placed;
    std::istringstream rows(csv);
    std::string row;
    std::getline(rows, row);
    std::regex columns("[0-9]+,[0-9.]+,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,([0-9]*)");
    while (std::getline(rows, row)) {
        std::smatch match;
        if (!std::regex_match(row, match, columns))
            break;
        placed.push_back(match[1].str().empty() ? -1 : std::stoll(match[1].str()));
    }
    return placed;
}

// How the tool's placing of the frames compares with the driver's log: the
// frames on another refresh than the log's tick, and how late the latest
// return placed right came, and the earliest placed wrong, which show how far
// the timing reached in the run.
struct Comparison {
    int framesOff = 0;
    double latestRight = 0, earliestWrong = 99;
};

Comparison compared(const Truth &truth, const std::vector<long long> &placed)
{
    Comparison comparison;
    size_t n = std::min(truth.ticks.size(), placed.size());
    // The refreshes are counted from the first frame's, the ticks from the
    // clock's start: the offset between them that most frames have is right.
    std::map<long long, int> offsets;
    for (size_t i = 0; i < n; i++) {
        if (placed[i] >= 0)
            offsets[truth.ticks[i] - placed[i]]++;
    }
    int most = 0;
    long long right = 0;
    for (const auto &offset : offsets) {
        if (offset.second > most) {
            most = offset.second;
            right = offset.first;
        }
    }
    comparison.framesOff = (int)n - most;
    for (size_t i = 0; i < n; i++) {
        if (truth.lates[i] > HELD)
            continue;
        if (placed[i] >= 0 && truth.ticks[i] - placed[i] == right)
            comparison.latestRight = std::max(comparison.latestRight, truth.lates[i]);
        else
            comparison.earliestWrong = std::min(comparison.earliestWrong, truth.lates[i]);
    }
    return comparison;
}

std::string plural(int n, const std::string &one, const std::string &many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One X server each: Xvfb, and Xorg's dummy driver in each of its modes, or in
// 1024x768 at 60 Hz with the same size at 75 Hz to switch to.
enum Screen { XVFB, AT_60_HZ, AT_144_HZ, AT_60_HZ_OR_75, SCREENS };

XServer startScreen(Screen screen)
{
    switch (screen) {
    case XVFB: return startXvfb(640, 480);
    case AT_60_HZ: return startXorgDummy({"1024x768"});
    case AT_144_HZ: return startXorgDummy({"640x360"});
    case AT_60_HZ_OR_75: return startXorgDummy({"1024x768", "1024x768_75"});
    default: return XServer();
    }
}

// How the verdict is judged.
enum Expected {
    BY_THE_LOG,  // verdict and counts as the stand-in's log has them
    NOT_JUDGED,  // no refresh rate
};

struct DriverCase {
    const char *behaviour;
    Screen screen;
    const char *mode;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    int frames;
    std::string refresh;  // a pattern for the refresh line after "refresh rate "
    Expected expected;
    const char *way;      // how the verdict was reached, as the report puts it
    bool contention;      // under stress-ng on two CPUs that the demo and the X server are kept on
    int cadence = 1;      // the ticks from one swap to the next that the stand-in keeps
    const char *changedHow = nullptr;  // how the report found the rate changed, where it did
    int actAt = 0;        // the swaps after which act is done, 0 for none
    std::function<void(const std::string &display, pid_t demo)> act = nullptr;
};

const std::vector<std::string> SWAP_CONTROL = {"GHOSTRAIL_FAKE_GLX_EXTENSIONS=GLX_EXT_swap_control"};

std::vector<std::string> with(std::vector<std::string> environment, const std::vector<std::string> &more)
{
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

const char *TIMED = "timed against the refresh grid";
const char *COUNTED = "counted by GLX_OML_sync_control";
const std::string AT_60 = "60.00 Hz \\(RandR, output DUMMY0\\)";
const std::string AT_144 = "144.00 Hz \\(RandR, output DUMMY0\\)";
const std::string NONE_REPORTED = "not reported by the X server \\(give it with --refresh HZ\\)";
// The rate of the 75 Hz mode: 78.75 MHz over 1312 by 800.
const std::string MODE_75_HZ = "75.0286";

void stopForASecond(const std::string &, pid_t demo)
{
    signalOne(demo, SIGSTOP);
    sleepMs(1000);
    signalOne(demo, SIGCONT);
}

// What only the real binary on a real X server shows: the rate the X server
// reports and --refresh reaching the report, swap control or none, the
// verdict and its counts against the stand-in driver's own log, a change of
// mode that RandR tells of, a stop the wrapper sees, the driver's refresh
// counters, and all that under CPU contention. The judging's rules on misses,
// late returns, drift, shared frames, cadences, other rates, a wrong
// --refresh and wandering periods are the unit tables' (pacing_report_test.cpp).
const DriverCase DRIVER_CASES[] = {
    {"Xvfb, no swap control", XVFB, "640x480", {}, {}, 60, NONE_REPORTED, NOT_JUDGED, nullptr, false},
    {"Xvfb, no swap control, paced at 60 Hz, --refresh=60", XVFB, "640x480", {"GHOSTRAIL_FAKE_SWAP_HZ=60"},
     {"--refresh=60"}, 120, "60.00 Hz \\(--refresh; the X server's: not reported by the X server\\)", BY_THE_LOG,
     TIMED, false},
    {"vertical sync at 60 Hz", AT_60_HZ, "1024x768", with(SWAP_CONTROL, {"GHOSTRAIL_FAKE_SWAP_HZ=60"}), {}, 240,
     AT_60, BY_THE_LOG, TIMED, false},
    // The rate changes, and RandR tells of the switch a little after the clock changed.
    {"60 Hz, then 75 Hz from frame 300, the mode switched by another program", AT_60_HZ_OR_75, "1024x768",
     with(SWAP_CONTROL, {"GHOSTRAIL_FAKE_SWAP_HZ=60", "GHOSTRAIL_FAKE_SWAP_HZ_FROM=300:" + MODE_75_HZ}), {}, 600,
     AT_60, BY_THE_LOG, TIMED, false, 1, "told by RandR", 300,
     [](const std::string &display, pid_t) {
         EXPECT_EQ(runXrandr(display, {"--output", "DUMMY0", "--mode", "1024x768_75"}), "");
     }},
    {"vertical sync every 2nd refresh at 144 Hz under CPU contention", AT_144_HZ, "640x360",
     with(SWAP_CONTROL, {"GHOSTRAIL_FAKE_SWAP_HZ=144", "GHOSTRAIL_FAKE_SWAP_INTERVAL=2"}), {}, 600, AT_144,
     BY_THE_LOG, TIMED, true, 2},
    // Stopped for a second, most often in the middle of a swap: the misses
    // belong to the frame after it.
    {"60 Hz, the demo stopped for a second", AT_60_HZ, "1024x768", with(SWAP_CONTROL, {"GHOSTRAIL_FAKE_SWAP_HZ=60"}),
     {}, 300, AT_60, BY_THE_LOG, TIMED, false, 1, nullptr, 120, stopForASecond},
    // The swaps race on Xvfb; the counters alone say what the display showed.
    {"OML counters missing refreshes at frames 10, 40 and 41", XVFB, "640x480",
     {"GHOSTRAIL_FAKE_GLX_EXTENSIONS=GLX_OML_sync_control GLX_EXT_swap_control",
      "GHOSTRAIL_FAKE_SWAP_HZ=60", "GHOSTRAIL_FAKE_SWAP_SKIPS=10,40,41"},
     {}, 60, "not reported by the X server", BY_THE_LOG, COUNTED, false},
    {"144 Hz under CPU contention", AT_144_HZ, "640x360", with(SWAP_CONTROL, {"GHOSTRAIL_FAKE_SWAP_HZ=144"}), {},
     864, AT_144, BY_THE_LOG, TIMED, true},
    {"144 Hz under CPU contention, OML counters", AT_144_HZ, "640x360",
     {"GHOSTRAIL_FAKE_GLX_EXTENSIONS=GLX_OML_sync_control GLX_EXT_swap_control", "GHOSTRAIL_FAKE_SWAP_HZ=144"}, {},
     864, AT_144, BY_THE_LOG, COUNTED, true},
};

std::string twoCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    if (cpus.size() < 2)
        return std::to_string(cpus.empty() ? 0 : cpus[0]);
    return std::to_string(cpus[cpus.size() - 2]) + "," + std::to_string(cpus.back());
}

// Keeps a process and its threads on the CPUs ("12,13"), or lets it run on
// all this test may use again.
void pinTo(pid_t pid, const std::string &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpus.empty()) {
        sched_getaffinity(0, sizeof set, &set);
    } else {
        for (size_t start = 0, end; start < cpus.size(); start = end + 1) {
            end = std::min(cpus.find(',', start), cpus.size());
            CPU_SET(std::stoi(cpus.substr(start, end - start)), &set);
        }
    }
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *folder = opendir(tasks.c_str())) {
        while (dirent *entry = readdir(folder)) {
            if (entry->d_name[0] != '.')
                sched_setaffinity(atoi(entry->d_name), sizeof set, &set);
        }
        closedir(folder);
    }
}

// A program's path as the shell finds it, as processes are started without a search.
std::string onThePath(const std::string &program)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    for (size_t start = 0, end; start <= path.size(); start = end + 1) {
        end = std::min(path.find(':', start), path.size());
        std::string candidate = path.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return program;
}

// stress-ng keeping eight workers busy on the two CPUs for at most two minutes;
// ended (SIGTERM, then SIGKILL) when the Child goes.
Child contention(const std::string &cpus)
{
    Child stress = startProcess({onThePath("stress-ng"), "--cpu", "8", "--taskset", cpus, "--timeout", "120s",
                                 "--quiet"},
                                "/");
    stress.endsWith(SIGTERM, 10000);
    return stress;
}

std::string missedRefreshes(int missed)
{
    return plural(missed, "missed refresh", "missed refreshes");
}

// The verdict the stand-in's log calls for, as a pattern.
std::string verdictFor(const DriverCase &c, const Truth &truth)
{
    if (truth.shared)
        return "not synchronised: " + plural(truth.shared, "frame shared a refresh", "frames shared a refresh") +
               (truth.missed ? ", " + missedRefreshes(truth.missed) : std::string()) +
               ", [0-9,]+ frames per second on a [0-9.]+ Hz(, then [0-9.]+ Hz)? display";
    std::string verdict = c.cadence == 1 ? "synchronised"
                                         : "synchronised at half the refresh rate: every 2nd refresh";
    if (truth.missed)
        verdict += (c.cadence == 1 ? " with " : ", with ") + missedRefreshes(truth.missed);
    return verdict;
}

void checkAgainstTheLog(const DriverCase &c, const Told &told, const Truth &truth, const std::vector<long long> &placed,
                        const std::string &report)
{
    Comparison comparison = compared(truth, placed);
    printf("%s: the log %d swaps, %d missed, %d shared, %d returns over half a period late, %d beyond reach, the "
           "latest %.2f; %d frames on another refresh in the CSV, the latest return placed right %.3f late, the "
           "earliest wrong %.3f; the verdict: %s\n",
           c.behaviour, truth.swaps, truth.missed, truth.shared, truth.halfLate, truth.overLate, truth.latestReturn,
           comparison.framesOff, comparison.latestRight, comparison.earliestWrong, told.verdict.c_str());
    EXPECT_EQ(told.frames, truth.swaps);
    EXPECT_EQ(placed.size(), truth.ticks.size()) << "the CSV's rows";
    // Frame by frame, the CSV against the log: every frame on its tick, but
    // that a return beyond reach may put its own frame a refresh late, in any
    // row on a busy machine. Under contention the grid may also slip a
    // refresh between two late returns, the frames between them a refresh off
    // with every count right (149 of 867 in one run): a quarter of the frames
    // allows for that, and still fails a grid at a wrong rate, which puts
    // every frame off.
    int allowedOff = truth.overLate + (c.contention ? truth.swaps / 4 : 0);
    EXPECT_LE(comparison.framesOff, allowedOff) << "frames on another refresh than the log's";
    if (c.changedHow) {
        EXPECT_GT(truth.changeFrame, 0) << "the stand-in's rate never changed";
        // The first frame at the new rate is told by how soon it follows the
        // one before: from 60 to 75 Hz it lies a fifth of a period before the
        // old rate's next refresh, which the fit may still take for the old
        // rate's (seen once in a loaded run, every frame on its refresh), so
        // the frame after it may be named; where its return came over half a
        // period late, the next frame's may be the first to tell, and so on.
        int latestTold = truth.changeFrame + 1;
        while (latestTold <= (int)truth.lates.size() && truth.lates[latestTold - 2] > 0.5)
            latestTold++;
        std::smatch named;
        const std::string changed = reportLine(report, "the refresh rate changed ");
        ASSERT_TRUE(std::regex_match(changed, named,
                                     std::regex("from [0-9.]+ Hz to [0-9.]+ Hz at frame ([0-9]+) at [0-9.]+ s \\(" +
                                                std::string(c.changedHow) + "\\)")))
            << "the log has the rate changed at frame " << truth.changeFrame;
        const int at = std::stoi(named[1].str());
        EXPECT_TRUE(at >= truth.changeFrame && at <= latestTold)
            << "the change named at frame " << at << "; the log has it at frame " << truth.changeFrame
            << ", which frames up to " << latestTold << " may be named for";
    }
    std::string way = std::string(" \\(") + c.way + "\\)";
    if (truth.overLate > 0) {
        // Beyond the timing's reach: each such return may hide a miss or show a frame shared.
        printf("note: %d returns came more than %.2f of a period late\n", truth.overLate, WITHIN_REACH);
        EXPECT_LE(abs(told.missed - truth.missed), truth.overLate) << truth.missed << " missed in the log";
        EXPECT_LE(abs(told.shared - truth.shared), truth.overLate) << truth.shared << " shared in the log";
        return;
    }
    EXPECT_TRUE(std::regex_match(told.verdict, std::regex(verdictFor(c, truth) + way)))
        << "the log: " << truth.missed << " missed, " << truth.shared << " shared";
    EXPECT_EQ(told.shared, truth.shared);
    EXPECT_EQ(told.missFrames, truth.missFrames);
    EXPECT_EQ(told.sharedFrames, truth.sharedFrames);
}

TEST(Pacing, VerdictAndCountsMatchTheStandInDriversLog)
{
    XServer servers[SCREENS];
    for (int screen = XVFB; screen < SCREENS; screen++)
        servers[screen] = startScreen((Screen)screen);
    bool dummyRuns = !servers[AT_60_HZ].display.empty() && !servers[AT_144_HZ].display.empty();
    const std::string cpus = twoCpus();
    const bool stressRuns = onThePath("stress-ng")[0] == '/';
    for (const DriverCase &c : DRIVER_CASES) {
        if ((c.screen != XVFB && !dummyRuns) || (c.contention && !stressRuns))
            continue;
        PacingStart start;
        start.readme = std::string(c.mode) + "\n";
        start.environment = with(c.environment, {"GHOSTRAIL_PACING_CSV=record.csv"});
        start.arguments = c.arguments;
        start.frames = c.frames;
        if (c.act) {
            start.frames = c.actAt;
            start.marks = {c.frames};
            start.end = [&](const Running &running) {
                c.act(running.display, onlyChildOf(running.wrapper));
                running.reached(c.frames);
                typeKey(running.display, "Escape");
            };
        }
        Child stress;
        if (c.contention) {
            stress = contention(cpus);
            start.before = {onThePath("taskset"), "-c", cpus};
            pinTo(servers[c.screen].process.pid(), cpus);
        }
        PacingRun run = runPacing(servers[c.screen].display, start);
        stress.end();
        pinTo(servers[c.screen].process.pid(), "");
        SCOPED_TRACE(std::string(c.behaviour) + "\n" + run.report);
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_EQ(run.result.output, "");
        EXPECT_TRUE(std::regex_match(reportLine(run.report, "refresh rate "), std::regex(c.refresh)));
        bool swapControl = std::any_of(c.environment.begin(), c.environment.end(), [](const std::string &entry) {
            return entry.find("swap_control") != std::string::npos;
        });
        EXPECT_EQ(run.report.find("the driver offers no swap control\n") == std::string::npos, swapControl);
        Told told = toldBy(run.report);
        switch (c.expected) {
        case BY_THE_LOG:
            checkAgainstTheLog(c, told, truthIn(run.swapLog, c.cadence), placedIn(readFile(run.folder / "record.csv")),
                               run.report);
            break;
        case NOT_JUDGED:
            EXPECT_TRUE(
                std::regex_match(told.verdict, std::regex("not judged: no refresh rate to judge by, [0-9,]+ frames "
                                                          "per second")));
            break;
        }
    }
    if (!dummyRuns)
        GTEST_SKIP() << "only the Xvfb cases ran: the 60 Hz and 144 Hz modes need root and xserver-xorg-video-dummy";
    if (!stressRuns)
        GTEST_SKIP() << "the cases under CPU contention did not run: stress-ng is not installed (scripts/test.sh "
                        "installs it)";
}

uint32_t bigEndianAt(const std::string &bytes, size_t at)
{
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
}

bool gnuplotInstalled()
{
    return system("command -v gnuplot >/dev/null") == 0;
}

// The plot script run as a user would, from the folder the files are in.
int plot(const std::string &folder, const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv = {"/bin/bash", PLOT_SCRIPT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child child = startProcess(argv, folder, {}, folder + "/plot.stderr");
    ProcessResult result = child.wait(60000);
    EXPECT_EQ(readFile(folder + "/plot.stderr"), "");
    return result.exited ? result.exitStatus : -1;
}

void expectAPlot(const std::string &path)
{
    std::string png = readFile(path);
    ASSERT_GT(png.size(), 24u) << path;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bigEndianAt(png, 16), 1000u);
    EXPECT_EQ(bigEndianAt(png, 20), 440u);
}

TEST(Pacing, CsvRecordHoldsEveryFrameWithItsRefreshAndPlotsAsAPngWhateverItsNameAndTitle)
{
    XServer server = startXvfb(640, 480);
    PacingStart start;
    start.environment = {"GHOSTRAIL_PACING_CSV=record.csv", "GHOSTRAIL_FAKE_SWAP_HZ=60"};
    start.arguments = {"--refresh", "60"};
    start.frames = 30;
    PacingRun run = runPacing(server.display, start);
    server.stop();
    const std::string &folder = run.folder.path();
    SCOPED_TRACE(run.report);
    Told told = toldBy(run.report);
    EXPECT_GE(told.frames, 30);

    std::ifstream record(folder + "/record.csv");
    std::string line;
    std::getline(record, line);
    EXPECT_EQ(line, "frame,time_s,interval_ms,refreshes,period_ms,msc,sbc,refresh");
    int rows = 0;
    double lastTime = -1;
    long long lastRefresh = -1, refreshesSum = 0;
    while (std::getline(record, line)) {
        rows++;
        std::smatch row;
        // No counters on Xvfb, so no msc and sbc; the period the frame was
        // judged by, the grid's, within 1 % of the rate given.
        ASSERT_TRUE(
            std::regex_match(line, row, std::regex("([0-9]+),([0-9.]+),([0-9.]*),([0-9]*),([0-9.]+),,,([0-9]+)")))
            << line;
        EXPECT_NEAR(std::stod(row[5].str()), 1000.0 / 60, 1000.0 / 60 * 0.01) << line;
        EXPECT_EQ(std::stoi(row[1].str()), rows);
        EXPECT_GE(std::stod(row[2].str()), lastTime);
        EXPECT_EQ(row[3].str().empty(), rows == 1);
        EXPECT_EQ(row[4].str().empty(), rows == 1);
        long long refresh = std::stoll(row[6].str());
        EXPECT_EQ(rows == 1, refresh == 0);
        if (rows > 1) {
            EXPECT_EQ(refresh - lastRefresh, std::stoll(row[4].str()));
            refreshesSum += std::stoll(row[4].str());
        }
        lastTime = std::stod(row[2].str());
        lastRefresh = refresh;
    }
    EXPECT_EQ(rows, told.frames);
    Truth truth = truthIn(run.swapLog);
    EXPECT_EQ(refreshesSum, rows - 1 + truth.missed - truth.shared);

    if (!gnuplotInstalled())
        GTEST_SKIP() << "the plots are not drawn: gnuplot is not installed (scripts/test.sh installs it)";
    EXPECT_EQ(plot(folder, {"record.csv", "plot.png"}), 0);
    expectAPlot(folder + "/plot.png");
    // No file name or title becomes gnuplot's code.
    const std::string hostile = "a';system('id>PWNED');'b.csv";
    ASSERT_EQ(rename((folder + "/record.csv").c_str(), (folder + "/" + hostile).c_str()), 0);
    EXPECT_EQ(plot(folder, {hostile, "a';system('id>PWNED');'b.png", "Bob's display\", system('id>PWNED'), \""}), 0);
    expectAPlot(folder + "/a';system('id>PWNED');'b.png");
    // gnuplot runs in the caller's folder, or in the checkout where the script moves.
    std::string checkout = std::string(PLOT_SCRIPT).substr(0, std::string(PLOT_SCRIPT).rfind("/scripts/"));
    for (const std::string &where : {folder, checkout})
        EXPECT_NE(access((where + "/PWNED").c_str(), F_OK), 0) << "a file name ran as gnuplot code in " << where;
}

// A file where the record is to go, as the user or someone else left it.
struct CsvCase {
    const char *what;
    std::function<void(const std::string &folder)> prepare;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string report;     // a pattern for all the wrapper says; empty when the run goes ahead and writes its record
    std::string untouched;  // a file whose contents must stay "precious"
    std::string readme = "640x480\n";
    bool withoutLibrary = false;
};

// The tool as installed, copied under `root`, with `demo` as its ghostrail.
std::string copyOfTheTool(const std::string &root, const std::string &demo);

TEST(Pacing, CsvIsWrittenWholeOrNotAtAllNeverThroughALinkNorOverAFileUnasked)
{
    XServer server = startXvfb(640, 480);
    TempFolder top = makeTempFolder();
    const std::string withoutLibrary = copyOfTheTool(top / "without library", demoBinary());
    ASSERT_EQ(system(("rm -r '" + top.path() + "/without library/bin/" PACING_LIBRARY_FROM_BINDIR "'").c_str()), 0);
    const std::string cannotWrite = "ghostrail-pacing: cannot write the record to record[.]csv: ";
    auto precious = [](const std::string &folder) { writeFile(folder + "/record.csv", "precious"); };
    const CsvCase CASES[] = {
        {"a link planted to another file", [](const std::string &folder) {
             writeFile(folder + "/precious", "precious");
             EXPECT_EQ(symlink((folder + "/precious").c_str(), (folder + "/record.csv").c_str()), 0);
         }, {"--replace-csv"}, 2, cannotWrite + "it is a symbolic link, which is not followed\n", "precious"},
        {"a dangling link planted", [](const std::string &folder) {
             EXPECT_EQ(symlink((folder + "/precious").c_str(), (folder + "/record.csv").c_str()), 0);
         }, {}, 2, cannotWrite + "it is a symbolic link, which is not followed\n", ""},
        {"an earlier record", precious, {}, 2, cannotWrite + "the file exists \\(--replace-csv replaces it\\)\n",
         "record.csv"},
        {"an earlier record, --replace-csv", precious, {"--replace-csv"}, 0, "", ""},
        {"a folder that is not there", [](const std::string &folder) { rmdir((folder + "/out").c_str()); }, {}, 2,
         "ghostrail-pacing: cannot write the record to out/record[.]csv: No such file or directory\n", ""},
        {"a FIFO", [](const std::string &folder) { EXPECT_EQ(mkfifo((folder + "/record.csv").c_str(), 0600), 0); },
         {"--replace-csv"}, 2, cannotWrite + "not a regular file\n", ""},
        // No new record, and the one before stays.
        {"an earlier record, --replace-csv, no README.txt", precious, {"--replace-csv"}, 255,
         "ghostrail-pacing: no frame was drawn\n"
         "ghostrail-pacing: no record is written to record[.]csv: no frame was timed\n",
         "record.csv", ""},
        {"an earlier record, --replace-csv, no library", precious, {"--replace-csv"}, 127,
         "ghostrail-pacing: cannot open its library .*: No such file or directory\n", "record.csv", "640x480\n",
         true},
    };
    for (const CsvCase &c : CASES) {
        bool inOut = std::string(c.what) == "a folder that is not there";
        std::string name = inOut ? "out/record.csv" : "record.csv";
        PacingStart start;
        start.environment = {"GHOSTRAIL_PACING_CSV=" + name};
        start.arguments = c.arguments;
        start.readme = c.readme;
        start.frames = c.report.empty() ? 10 : 0;
        if (c.withoutLibrary)
            start.wrapper = withoutLibrary;
        start.prepare = [&](const std::string &folder) {
            mkdir((folder + "/out").c_str(), 0755);
            c.prepare(folder);
        };
        PacingRun run = runPacing(server.display, start);
        const std::string folder = run.folder.path(), path = folder + "/" + name;
        SCOPED_TRACE(std::string(c.what) + "\n" + run.report);
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitStatus, c.exitStatus);
        if (c.report.empty()) {
            EXPECT_EQ(readFile(path).rfind("frame,time_s,", 0), 0u);
        } else {
            // Its own lines only, and the demo never swapped.
            EXPECT_TRUE(std::regex_match(run.report, std::regex(c.report)));
            EXPECT_EQ(run.swapLog, "");
        }
        if (!c.untouched.empty()) {
            EXPECT_EQ(readFile(folder + "/" + c.untouched), "precious");
        }
        EXPECT_FALSE(holdsFileStarting(folder, ".ghostrail-pacing.")) << "a temporary file was left";
    }
}

// Whether this process may mount a file system where only its children see it.
bool privateMountsWork()
{
    return geteuid() == 0 && onThePath("unshare")[0] == '/' &&
           system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

// A full disk, played by a tmpfs of three pages in a mount namespace of the
// run's own: an earlier record takes one, the new one does not fit in the rest.
TEST(Pacing, ACsvThatDoesNotFitEndsWithStatusTwoLeavingNoPartOfItAndTheEarlierRecord)
{
    if (!privateMountsWork())
        GTEST_SKIP() << "a full disk is a small tmpfs mounted in a private mount namespace, which needs root, "
                        "unshare, and / to be a mount point, which in a plain chroot it is not";
    XServer server = startXvfb(640, 480);
    PacingStart start;
    const std::string script =
        "mount -t tmpfs -o size=12k ghostrail-full \"$1\" || exit 99\n"
        "printf precious > \"$1/record.csv\"\n"
        "full=$1 listing=$2\n"
        "shift 2\n"
        "\"$@\"\n"
        "status=$?\n"
        "ls -A \"$full\" > \"$listing\"\n"
        "cat \"$full/record.csv\" >> \"$listing\"\n"
        "exit $status\n";
    start.before = {onThePath("unshare"), "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                    "full", "listing"};
    start.arguments = {"--replace-csv", "--refresh", "60"};
    start.environment = {"GHOSTRAIL_PACING_CSV=full/record.csv", "GHOSTRAIL_FAKE_SWAP_HZ=60"};
    start.frames = 600;
    start.prepare = [](const std::string &folder) { ASSERT_EQ(mkdir((folder + "/full").c_str(), 0755), 0); };
    PacingRun run = runPacing(server.display, start);
    SCOPED_TRACE(run.report);
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_NE(run.report.find("ghostrail-pacing: cannot write the record to full/record.csv: No space left on device\n"),
              std::string::npos);
    // Only the earlier record, as it was.
    EXPECT_EQ(readFile(run.folder / "listing"), "record.csv\nprecious");
}

// The tool as installed (the wrapper, its library in the library folder, the
// demo beside it) copied under `root`, with `demo` as its ghostrail.
std::string copyOfTheTool(const std::string &root, const std::string &demo)
{
    std::string wrapper = pacingBinary();
    std::string bin = wrapper.substr(0, wrapper.rfind('/'));
    std::string library = bin + "/" PACING_LIBRARY_FROM_BINDIR "/libghostrail-pacing.so";
    std::string libraryFolder = root + "/bin/" PACING_LIBRARY_FROM_BINDIR;
    std::string command = "mkdir -p '" + root + "/bin' '" + libraryFolder + "' && cp '" + wrapper + "' '" + root +
                          "/bin/' && cp '" + library + "' '" + libraryFolder + "/' && ln -s '" + demo + "' '" + root +
                          "/bin/ghostrail'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return root + "/bin/ghostrail-pacing";
}

TEST(Pacing, UnderAPathWithASpaceItLoadsItsOwnLibraryAndNothingFromTheWorkingFolder)
{
    XServer server = startXvfb(640, 480);
    TempFolder top = makeTempFolder();
    PacingStart start;
    start.wrapper = copyOfTheTool(top / "Ghostrail tools:v1", demoBinary());
    // Where the pieces of the old preload path, split at the space and the
    // colon, would lead from the working folder.
    start.prepare = [](const std::string &folder) {
        std::string tail = std::string("tools:v1/bin/" PACING_LIBRARY_FROM_BINDIR "/libghostrail-pacing.so");
        for (std::string piece : {tail, tail.substr(tail.find(':') + 1), std::string("tools")}) {
            std::string planted = folder + "/" + piece;
            size_t bin = piece.find("/bin/");
            std::string command = "mkdir -p '" + folder + "/" + (bin != std::string::npos ? piece.substr(0, bin + 4) : ".") +
                                  "' \"$(dirname '" + planted + "')\" && cp '" + PLANTED_LIBRARY + "' '" + planted + "'";
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
    };
    start.environment = {"GHOSTRAIL_FAKE_SWAP_HZ=60"};
    start.arguments = {"--refresh", "60"};
    start.frames = 30;
    PacingRun run = runPacing(server.display, start);
    SCOPED_TRACE(run.report);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_GE(toldBy(run.report).frames, 30) << "the tool's own library recorded nothing";
    EXPECT_NE(access((run.folder / "PLANTED").c_str(), F_OK), 0) << "a library in the working folder was loaded";
}

// Programs other than the demo swap from threads, fork, or write over the
// shared record; the wrapper counts every swap of the process it started, and
// only those, and its report and the program's status come through.
struct SwapperCase {
    const char *what;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string drawn;  // the frames line, after "ghostrail-pacing: "
    std::string verdict = ".+";  // a pattern for the verdict
};

// The tool copied under `root` with the swapper as its demo, run with the
// arguments before each case's own.
template <size_t N>
void checkTheSwapper(const std::string &display, const std::string &root, const std::vector<std::string> &before,
                     const SwapperCase (&cases)[N])
{
    PacingStart start;
    start.wrapper = copyOfTheTool(root, PACING_SWAPPER);
    start.frames = 0;
    for (const SwapperCase &c : cases) {
        start.arguments = before;
        start.arguments.insert(start.arguments.end(), c.arguments.begin(), c.arguments.end());
        PacingRun run = runPacing(display, start);
        SCOPED_TRACE(std::string(c.what) + "\n" + run.report);
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitStatus, c.exitStatus);
        EXPECT_TRUE(std::regex_match(reportLine(run.report, "[0-9.]+ s, "), std::regex(c.drawn)));
        EXPECT_TRUE(std::regex_match(reportLine(run.report, "verdict: "), std::regex(c.verdict)));
        EXPECT_EQ(run.report.find("the record was cut short"), std::string::npos);
    }
}

TEST(Pacing, CountsEverySwapOfTheProcessItStartedAndOnlyThoseAndSurvivesAScribbledRecord)
{
    XServer server = startXvfb(640, 480);
    TempFolder top = makeTempFolder();
    const SwapperCase CASES[] = {
        {"8 threads of 200 swaps", {"threads", "8", "200"}, 0, "1,600 frames drawn"},
        {"a child forked after the first swap swapping 300 times", {"fork", "50", "300"}, 0, "50 frames drawn"},
        {"the record's header scribbled over", {"scribble"}, 3,
         "18,446,744,073,709,551,615 frames drawn \\(the first 5 timed\\)"},
        // Judged with bounded work, so that the report comes at once.
        {"the record filled with frames 0 to 4,000 s apart", {"hostile"}, 0, "2,097,152 frames drawn",
         "not judged: the swaps fit no refresh grid near 60.00 Hz, 0 frames per second"},
    };
    checkTheSwapper(server.display, top / "tool", {"--refresh", "60", "--"}, CASES);
}

// Two monitors side by side at different rates: the rate the report gives is
// that of the output under the window's centre at the first swap.
struct OutputCase {
    const char *where;
    int x, y;  // the window's top-left corner; it is 64 pixels square
    std::string refresh;
};

TEST(Pacing, ReadsTheRefreshRateOfTheOutputTheWindowIsOn)
{
    XServer server = startXorgDummy({"1024x768", "640x360"});
    if (server.display.empty())
        GTEST_SKIP() << "two outputs need root and xserver-xorg-video-dummy";
    // DUMMY0 1024x768 at 60 Hz at +0+0, DUMMY1 640x360 at 144 Hz at +1024+0.
    ASSERT_EQ(arrangeMonitors(server.display, {{"DUMMY0", "1024x768"}, {"DUMMY1", "640x360", 1024, 0}}), "");
    const OutputCase CASES[] = {
        {"on DUMMY0", 480, 350, "60.00 Hz (RandR, output DUMMY0)"},
        {"on DUMMY1", 1300, 150, "144.00 Hz (RandR, output DUMMY1)"},
        {"across the edge, its centre on DUMMY1", 1000, 100, "144.00 Hz (RandR, output DUMMY1)"},
        {"across the edge, its centre on DUMMY0", 980, 100, "60.00 Hz (RandR, output DUMMY0)"},
        // Below DUMMY1, where no output shows the screen: the first lit one.
        {"on no output", 1300, 500, "60.00 Hz (RandR, output DUMMY0)"},
    };
    TempFolder top = makeTempFolder();
    PacingStart start;
    start.wrapper = copyOfTheTool(top / "tool", PACING_SWAPPER);
    start.frames = 0;
    for (const OutputCase &c : CASES) {
        start.arguments = {"at", std::to_string(c.x), std::to_string(c.y), "20"};
        PacingRun run = runPacing(server.display, start);
        SCOPED_TRACE(std::string(c.where) + "\n" + run.report);
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_EQ(reportLine(run.report, "refresh rate "), c.refresh);
    }
}

// What the wrapper does before it starts anything: the options it answers
// itself, with no display at all and no README.txt, and the words it refuses,
// shown escaped.
struct AnswerCase {
    const char *what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int exitStatus;
    std::string output;  // a pattern for standard output
    std::string errors;  // and for standard error
};

TEST(Pacing, AnswersHelpAndVersionAndRefusesWrongWordsEscapedWithNoDisplayAndNothingStarted)
{
    const std::string usage = "Usage: ghostrail-pacing \\[--refresh HZ\\] \\[--replace-csv\\] \\[--\\] "
                              "\\[glut-option \\.\\.\\.\\]\n([^\n]*\n)*The manual: man ghostrail-pacing "
                              "\\(in the source tree: man \\./docs/ghostrail-pacing\\.1\\)\\.\n";
    const AnswerCase CASES[] = {
        {"--help", {"--help"}, {}, 0, usage, ""},
        {"-h", {"-h"}, {}, 0, usage, ""},
        {"--version", {"--version"}, {}, 0, "ghostrail-pacing " GHOSTRAIL_VERSION "\n", ""},
        {"--version after an option", {"--refresh", "60", "--version"}, {}, 0, "ghostrail-pacing " GHOSTRAIL_VERSION "\n",
         ""},
        {"a rate with a line break and a terminal's escape", {"--refresh", "6\n0\x1b]0;T\a"}, {}, 2, "",
         "ghostrail-pacing: --refresh needs the display's refresh rate in Hz, such as 59[.]94, not "
         "\"6\\\\n0\\\\x1b\\]0;T\\\\x07\"\n"},
        {"a CSV path with a terminal's escape", {}, {"GHOSTRAIL_PACING_CSV=no\x1b[31m folder/record.csv"}, 2, "",
         "ghostrail-pacing: cannot write the record to no\\\\x1b\\[31m folder/record[.]csv: No such file or "
         "directory\n"},
        {"another ghostrail", {"/usr/local/games/ghostrail", "-gldebug"}, {}, 2, "",
         "ghostrail-pacing: it runs the ghostrail beside it, /.*/ghostrail, not /usr/local/games/ghostrail: leave the "
         "word out\n"},
    };
    for (const AnswerCase &c : CASES) {
        TempFolder folder = makeTempFolder();
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", pacingBinary()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> environment = c.environment;
        environment.push_back(preloading(SWAP_CONTROL_INTERPOSER));
        environment.push_back("GHOSTRAIL_FAKE_GLX_LOG=" + folder / "driver.log");
        Child child = startProcess(argv, folder.path(), environment, folder / "stderr");
        ProcessResult result = child.wait(20000);
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_TRUE(std::regex_match(result.output, std::regex(c.output))) << result.output;
        EXPECT_TRUE(std::regex_match(readFile(folder / "stderr"), std::regex(c.errors))) << readFile(folder / "stderr");
        EXPECT_NE(access((folder / "driver.log").c_str(), F_OK), 0) << "the demo started";
    }
}

// "ghostrail-pacing ghostrail", as one types after time or strace: the word is
// the demo's name, not an argument for it. After --, every word is the demo's.
TEST(Pacing, TheDemosNameAsItsFirstWordIsLeftOut)
{
    XServer server = startXvfb(640, 480);
    TempFolder top = makeTempFolder();
    const SwapperCase CASES[] = {
        {"its name", {"ghostrail", "at", "0", "0", "20"}, 0, "20 frames drawn"},
        {"its name, then --", {"ghostrail", "--", "at", "0", "0", "20"}, 0, "20 frames drawn"},
        {"its path", {top / "tool/bin/ghostrail", "at", "0", "0", "20"}, 0, "20 frames drawn"},
        {"its name after --", {"--", "ghostrail", "at", "0", "0", "20"}, 2, "\\(no line\\)", "\\(no line\\)"},
    };
    checkTheSwapper(server.display, top / "tool", {"--refresh", "60"}, CASES);
}

// Started with standard error closed, or all three: the files it opens must
// not take their numbers, so that the report never goes into the CSV.
TEST(Pacing, StartedWithItsStandardDescriptorsClosedItKeepsTheReportOutOfTheCsv)
{
    XServer server = startXvfb(640, 480);
    for (const char *closing : {"2>&-", "<&- >&- 2>&-"}) {
        PacingStart start;
        start.before = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closing};
        start.arguments = {"--refresh", "60"};
        start.environment = {"GHOSTRAIL_PACING_CSV=record.csv", "GHOSTRAIL_FAKE_SWAP_HZ=60"};
        start.frames = 30;
        PacingRun run = runPacing(server.display, start);
        SCOPED_TRACE(closing);
        EXPECT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitStatus, 0);
        std::string record = readFile(run.folder / "record.csv");
        EXPECT_EQ(record.rfind("frame,time_s,", 0), 0u) << record.substr(0, 200);
        EXPECT_EQ(record.find("ghostrail-pacing"), std::string::npos) << "the report went into the CSV";
        EXPECT_GE(std::count(record.begin(), record.end(), '\n'), 31) << "fewer rows than the 30 frames waited for";
    }
}

// Once the demo has ended the wrapper only reports: a signal then ends it as
// by default, even while its report cannot be written. Its standard error is
// a FIFO the test fills and never reads, so that it stays in its report.
TEST(Pacing, OnceTheDemoHasEndedASignalEndsTheWrapper)
{
    XServer server = startXvfb(640, 480);
    TempFolder top = makeTempFolder();
    const std::string wrapper = copyOfTheTool(top / "tool", PACING_SWAPPER);
    TempFolder work = makeTempFolder();
    const std::string fifo = work / "stderr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Child child = startProcess({wrapper, "--refresh", "60", "--", "hold", "10", work / "go"}, work.path(),
                               {"DISPLAY=" + server.display, preloading(SWAP_CONTROL_INTERPOSER),
                                "GHOSTRAIL_FAKE_SWAP_MARK=10:" + work / "swapped"},
                               fifo);
    EXPECT_TRUE(waitUntil([&] { return access((work / "swapped").c_str(), F_OK) == 0; }, 30000));
    pid_t demo = onlyChildOf(child.pid());
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::string block(4096, 'x');
    while (write(writer, block.data(), block.size()) > 0) {
    }
    writeFile(work / "go", "");
    EXPECT_TRUE(waitUntil([&] { return demo > 0 && kill(demo, 0) != 0 && errno == ESRCH; }, 30000))
        << "the demo did not end";
    signalOne(child.pid(), SIGINT);
    ProcessResult result = child.wait(10000);
    close(writer);
    close(reader);
    EXPECT_FALSE(result.timedOut) << "SIGINT did not end the wrapper";
    EXPECT_EQ(result.signal, SIGINT);
}

}  // namespace
