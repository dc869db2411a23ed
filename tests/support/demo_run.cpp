// Running the real binary for the end-to-end tests.
#include "demo_run.h"

#include <stdlib.h>

// The binary under test: the one built here, or another (an installed one) named
// in GHOSTRAIL_BINARY.
const char *demoBinary()
{
    const char *other = getenv("GHOSTRAIL_BINARY");
    return other && *other ? other : GHOSTRAIL_BINARY;
}

std::string preloading(const std::string &library)
{
    const char *preloaded = getenv("LD_PRELOAD");
    return "LD_PRELOAD=" + (preloaded && *preloaded ? std::string(preloaded) + ":" : "") + library;
}

std::vector<std::string> withSanitizerOption(const std::string &option)
{
    const char *options = getenv("ASAN_OPTIONS");
    if (!options)
        return {};
    return {std::string("ASAN_OPTIONS=") + options + ":" + option};
}

DemoRun startDemo(int screenWidth, int screenHeight, const std::optional<std::string> &readme,
                  const std::vector<std::string> &environment)
{
    DemoRun run;
    run.server = startXvfb(screenWidth, screenHeight);
    run.folder = makeTempDirectory();
    if (readme)
        writeFile(run.folder + "/README.txt", *readme);
    std::vector<std::string> env = environment;
    env.push_back("DISPLAY=" + run.server.display);
    run.child = startProcess({demoBinary()}, run.folder, env);
    return run;
}

std::vector<Span> barsNow(const DemoRun &run)
{
    Picture picture = captureScreen(run.server.display);
    return runsInRow(picture, picture.height * 3 / 4, WHITE);
}

bool waitForBar(const DemoRun &run, int timeoutMs)
{
    return waitUntil([&] { return !barsNow(run).empty(); }, timeoutMs);
}

void endDemo(DemoRun &run)
{
    killChild(run.child);
    stopXServer(run.server);
    removeTree(run.folder);
}
