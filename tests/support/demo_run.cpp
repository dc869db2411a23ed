// Running the real binary for the end-to-end tests.
#include "demo_run.h"

#include <stdlib.h>

// Used only when startDemo starts a server itself; with on() the size has no effect. Like the
// other setters it returns the object, so calls can be chained.
DemoOptions &DemoOptions::screen(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
    return *this;
}

// Runs the demo on a server that is already up; startDemo then leaves run.server unset.
DemoOptions &DemoOptions::on(const std::string &display)
{
    existingDisplay = display;
    return *this;
}

// Without this call no README.txt is written, whereas an empty string writes an empty file.
DemoOptions &DemoOptions::readme(const std::string &contents)
{
    readmeContents = contents;
    return *this;
}

// Runs after readme()'s file is written and before the demo starts, so it may change or replace
// that file.
DemoOptions &DemoOptions::prepareFolder(const std::function<void(const std::string &folder)> &step)
{
    folderStep = step;
    return *this;
}

// Adds to earlier entries, where the other setters replace.
DemoOptions &DemoOptions::environment(const std::vector<std::string> &entries)
{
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

// GHOSTRAIL_BINARY in the environment overrides the path built in; an empty value counts as unset.
const char *demoBinary()
{
    const char *other = getenv("GHOSTRAIL_BINARY");
    return other && *other ? other : GHOSTRAIL_BINARY;
}

// The start of an argument list. The variable is taken as one program name and is not split at
// spaces.
std::vector<std::string> emulated(const std::string &program)
{
    const char *emulator = getenv("GHOSTRAIL_EMULATOR");
    if (emulator && *emulator)
        return {emulator, program};
    return {program};
}

// Keeps libraries already preloaded: with a.so set, b.so gives LD_PRELOAD=a.so:b.so.
std::string preloading(const std::string &library)
{
    const char *preloaded = getenv("LD_PRELOAD");
    return "LD_PRELOAD=" + (preloaded && *preloaded ? std::string(preloaded) + ":" : "") + library;
}

// Extends the options in force instead of replacing them. With ASAN_OPTIONS unset it returns no
// entry, and the environment stays as it was.
std::vector<std::string> withSanitizerOption(const std::string &option)
{
    const char *options = getenv("ASAN_OPTIONS");
    if (!options)
        return {};
    return {std::string("ASAN_OPTIONS=") + options + ":" + option};
}

// The display and the folder must be ready before the process starts, since the demo needs both
// from the outset.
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
    if (options.readmeContents)
        writeFile(run.folder / "README.txt", *options.readmeContents);
    if (options.folderStep)
        options.folderStep(run.folder.path());
    // Any emulator comes first, then the program, then its arguments.
    std::vector<std::string> argv = emulated(options.programPath.empty() ? demoBinary() : options.programPath);
    argv.insert(argv.end(), options.programArguments.begin(), options.programArguments.end());
    std::vector<std::string> environment = options.extraEnvironment;
    environment.push_back("DISPLAY=" + run.display);
    run.child = startProcess(argv, run.folder.path(), environment, options.errorPath);
    return run;
}

// Takes a new screen capture on each call, so two calls may differ.
std::vector<Span> barsNow(const DemoRun &run)
{
    return barsIn(captureScreen(run.display));
}

// True once any bar shows, even one partly off the screen; false when the time runs out.
bool waitForBar(const DemoRun &run, int timeoutMs)
{
    return waitUntil([&] { return !barsNow(run).empty(); }, timeoutMs);
}

// Sends Escape to this run's display and checks this run's child.
ProcessResult expectEscapeEnds(DemoRun &run, const std::string &output)
{
    return expectEscapeEnds(run.child, typedOn(run.display), output);
}
