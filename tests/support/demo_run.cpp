// Running the real binary for the end-to-end tests.
#include "demo_run.h"

#include <stdlib.h>

#include <string>

// Collects a test's choices in a DemoOptions, whose setters return the same object so that calls
// chain, and startDemo turns them into a running process in a fresh folder. The DemoRun it gives
// back holds that folder, the display's name, the child and, where no display was named, an X
// server of its own. The functions that look for bars or end the demo work from that DemoRun.
// Environment variables can put another binary or an emulator in place without a change to the
// tests.
DemoOptions &DemoOptions::screen(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
    return *this;
}

DemoOptions &DemoOptions::on(const std::string &display)
{
    existingDisplay = display;
    return *this;
}

DemoOptions &DemoOptions::readme(const std::string &contents)
{
    readmeContents = contents;
    return *this;
}

DemoOptions &DemoOptions::prepareFolder(const std::function<void(const std::string &folder)> &step)
{
    folderStep = step;
    return *this;
}

DemoOptions &DemoOptions::environment(const std::vector<std::string> &entries)
{
    // Appends, so repeated calls add up, where arguments() replaces what an earlier call gave.
    extraEnvironment.insert(extraEnvironment.end(), entries.begin(), entries.end());
    return *this;
}

DemoOptions &DemoOptions::arguments(const std::vector<std::string> &arguments)
{
    programArguments = arguments;
    return *this;
}

DemoOptions &DemoOptions::binary(const std::string &path)
{
    programPath = path;
    return *this;
}

DemoOptions &DemoOptions::errorsTo(const std::string &path)
{
    errorPath = path;
    return *this;
}

const char *demoBinary()
{
    const char *other = getenv("GHOSTRAIL_BINARY");
    // A variable set but empty counts as unset.
    return other && *other ? other : GHOSTRAIL_BINARY;
}

std::vector<std::string> emulated(const std::string &program)
{
    const char *emulator = getenv("GHOSTRAIL_EMULATOR");
    if (emulator && *emulator)
        return {emulator, program};
    return {program};
}

std::string preloading(const std::string &library)
{
    const char *preloaded = getenv("LD_PRELOAD");
    // Keeps what is already preloaded: with LD_PRELOAD at a.so and library b.so this gives
    // LD_PRELOAD=a.so:b.so.
    return "LD_PRELOAD=" + (preloaded && *preloaded ? std::string(preloaded) + ":" : "") + library;
}

std::vector<std::string> withSanitizerOption(const std::string &option)
{
    const char *options = getenv("ASAN_OPTIONS");
    // No entry at all where the variable is unset, so inserting the result changes nothing.
    // Otherwise the option goes last, behind those already set.
    if (!options)
        return {};
    return {std::string("ASAN_OPTIONS=") + options + ":" + option};
}

DemoRun startDemo(const DemoOptions &options)
{
    DemoRun run;
    run.folder = makeTempFolder();
    if (options.existingDisplay.empty()) {
        run.server = startXvfb(options.screenWidth, options.screenHeight);
        run.display = run.server.display;
    } else {
        run.display = options.existingDisplay;
    }
    // Unset leaves the folder without the file, while an empty string still writes an empty one.
    if (options.readmeContents)
        writeFile(run.folder / "README.txt", *options.readmeContents);
    // Runs after README.txt is written and before the process starts, so the step can replace or
    // remove the file.
    if (options.folderStep)
        options.folderStep(run.folder.path());
    std::vector<std::string> argv = emulated(options.programPath.empty() ? demoBinary() : options.programPath);
    argv.insert(argv.end(), options.programArguments.begin(), options.programArguments.end());
    std::vector<std::string> environment = options.extraEnvironment;
    environment.push_back("DISPLAY=" + run.display);
    run.child = startProcess(argv, run.folder.path(), environment, options.errorPath);
    return run;
}

std::vector<Span> barsNow(const DemoRun &run)
{
    return barsIn(captureScreen(run.display));
}

// Whether the process has ended (and waits to be reaped): a zombie in /proc.
static bool hasEnded(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may hold one itself, so the last one is sought:
    // in "12 (a) b) Z 1" the four characters from there are ") Z ".
    size_t after = stat.rfind(')');
    return stat.empty() || (after != std::string::npos && stat.compare(after, 4, ") Z ") == 0);
}

// What the screen shows besides black, for a wait that saw no bar.
static std::string describe(const Picture &picture)
{
    long white = 0, red = 0, other = 0;
    for (uint32_t pixel : picture.pixels) {
        white += pixel == WHITE;
        red += pixel == RED;
        other += pixel != WHITE && pixel != RED && pixel != BLACK;
    }
    return "the " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " screen has " +
           std::to_string(white) + " white, " + std::to_string(red) + " red and " + std::to_string(other) +
           " other pixels that are not black";
}

testing::AssertionResult waitForBar(const DemoRun &run, int timeoutMs)
{
    const bool ownServer = !run.server.display.empty();
    bool ended = false, window = false;
    auto shown = [&] {
        // Noted on each look, so that a demo that dies cuts the wait short instead of using up the
        // time.
        ended = run.child.pid() > 0 && hasEnded(run.child.pid());
        return ended || !barsNow(run).empty();
    };
    // On its own server the demo's window is the first there: a program that
    // starts slowly (Wine's services on a loaded machine) has the time it needs
    // to map it, and the frame its own bound after that.
    if (ownServer && !waitUntil([&] { return shown() || (window = findWindowNamed(run.display, "Ghostrail") != 0); },
                                STARTUP_MS))
        return testing::AssertionFailure() << "the demo mapped no window in " << STARTUP_MS / 1000
                                           << " s, and drew no bar; " << describe(captureScreen(run.display));
    // shown() is also true once the demo has ended, so ended is tested again after the wait; the
    // order of the operands matters.
    if (!ended && waitUntil(shown, timeoutMs) && !ended)
        return testing::AssertionSuccess();
    if (ended)
        return testing::AssertionFailure() << "the demo ended before it drew a bar";
    return testing::AssertionFailure() << "no bar in " << timeoutMs / 1000 << " s"
                                       << (window ? " after the demo's window was mapped" : "") << "; "
                                       << describe(captureScreen(run.display));
}

ProcessResult expectEscapeEnds(DemoRun &run, const std::string &output)
{
    return expectEscapeEnds(run.child, typedOn(run.display), output);
}
