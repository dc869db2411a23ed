// ghostrail-pacing around the real binary, for the pacing tests.
#include "pacing_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>

// Runs the wrapper around the demo and gathers what the run left behind. The main function builds
// the command and environment, waits for mark files that appear as swap counts are reached, ends
// the run, and reads the logs once the process has been waited for. The helpers after it serve a
// test's own ending and its checks: finding and signalling a process, and searching the report or
// a folder. An empty GHOSTRAIL_PACING counts as unset.
const char *pacingBinary()
{
    const char *other = getenv("GHOSTRAIL_PACING");
    return other && *other ? other : GHOSTRAIL_PACING_BINARY;
}

PacingRun runPacing(const std::string &display, const PacingStart &start)
{
    TempFolder logs = makeTempFolder();
    auto markFor = [&](int frames) { return logs / ("swapped-" + std::to_string(frames)); };
    // With frames 10 and marks {50} this gives "10:LOGS/swapped-10,50:LOGS/swapped-50", LOGS being
    // the folder made above.
    std::string marks = std::to_string(start.frames) + ":" + markFor(start.frames);
    for (int frames : start.marks)
        marks += "," + std::to_string(frames) + ":" + markFor(frames);
    // Where something stands before the wrapper, such as taskset, that becomes the binary started
    // and the wrapper one of its arguments.
    std::vector<std::string> command = start.before;
    command.push_back(start.wrapper);
    command.insert(command.end(), start.arguments.begin(), start.arguments.end());
    DemoOptions options;
    options.on(display).binary(command[0]).arguments({command.begin() + 1, command.end()});
    options.errorsTo(logs / "stderr").environment(start.environment).environment({
        preloading(SWAP_CONTROL_INTERPOSER),
        "GHOSTRAIL_FAKE_SWAP_MARK=" + marks,
        "GHOSTRAIL_FAKE_GLX_LOG=" + logs / "driver.log",
        "GHOSTRAIL_FAKE_SWAP_LOG=" + logs / "swaps.log",
    });
    if (!start.readme.empty())
        options.readme(start.readme);
    if (start.prepare)
        options.prepareFolder(start.prepare);
    DemoRun demo = startDemo(options);
    auto reached = [&](int frames) {
        bool drawn = waitUntil([&] { return access(markFor(frames).c_str(), F_OK) == 0; }, 60000);
        EXPECT_TRUE(drawn) << frames << " frames were not drawn";
        return drawn;
    };
    // With frames at 0, or when the swaps never come, nothing is sent: the run has to end by
    // itself within the wait below.
    if (start.frames > 0 && reached(start.frames)) {
        if (start.end)
            start.end({demo.child.pid(), display, reached});
        else
            typeKey(display, "Escape");
    }
    PacingRun run;
    run.result = demo.child.wait(20000);
    EXPECT_FALSE(run.result.timedOut) << "ghostrail-pacing did not end";
    demo.child.end();
    run.report = readFile(logs / "stderr");
    run.driverLog = readFile(logs / "driver.log");
    run.swapLog = readFile(logs / "swaps.log");
    run.folder = std::move(demo.folder);
    return run;
}

std::string reportLine(const std::string &report, const std::string &start)
{
    std::smatch line;
    // The start goes into the pattern unescaped, and a capturing group in it would take the place
    // of line[1].
    std::regex pattern("ghostrail-pacing: " + start + "([^\n]*)\n");
    return std::regex_search(report, line, pattern) ? line[1].str() : "(no line)";
}

pid_t onlyChildOf(pid_t parent)
{
    std::vector<pid_t> children = childrenOf(parent);
    return children.empty() ? -1 : children[0];
}

void signalOne(pid_t pid, int signal)
{
    if (pid > 0)
        kill(pid, signal);
    else
        ADD_FAILURE() << "no process to send signal " << signal << " to";
}


bool holdsFileStarting(const std::string &folder, const std::string &start)
{
    bool found = false;
    if (DIR *listing = opendir(folder.c_str())) {
        // rfind from position 0 can match only at the beginning of the name. A folder that cannot
        // be opened gives false.
        while (dirent *entry = readdir(listing))
            found = found || std::string(entry->d_name).rfind(start, 0) == 0;
        closedir(listing);
    }
    return found;
}
