// The real ghostrail binary (or ghostrail-pacing around it) started as a user
// would: in a folder of its own holding README.txt, on a display. Every test
// starts the demo through startDemo, and the DemoRun it returns owns what was
// started: when it goes out of scope, however the test ends, the demo (and
// whatever it started) is killed, a server started for it is stopped and its
// folder removed.
//
//   DemoRun run = startDemo(DemoOptions().screen(800, 600).readme("800x600\n"));
//   ASSERT_TRUE(waitForBar(run));
//   expectEscapeEnds(run);
#pragma once

#include "picture_checks.h"

#include <optional>

// What differs from one start to the next; each setter returns the options, so
// that they chain.
struct DemoOptions {
    // A fresh Xvfb of this size, owned by the run; the default.
    DemoOptions &screen(int width, int height);
    // An X display the test owns already (":N"), instead of a fresh Xvfb.
    DemoOptions &on(const std::string &display);
    // README.txt's contents; without this there is no README.txt at all.
    DemoOptions &readme(const std::string &contents);
    // More to set up in the working folder before the program starts (a
    // README.txt that is no plain file, say); given the folder's path.
    DemoOptions &prepareFolder(const std::function<void(const std::string &folder)> &step);
    // Extra environment entries ("NAME=value"), added to those given before.
    DemoOptions &environment(const std::vector<std::string> &entries);
    // Arguments after the program's name.
    DemoOptions &arguments(const std::vector<std::string> &arguments);
    // The program to start, demoBinary() unless told (ghostrail-pacing, say).
    DemoOptions &binary(const std::string &path);
    // The file standard error goes to; without this it stays the test's own.
    DemoOptions &errorsTo(const std::string &path);

    int screenWidth = 640;
    int screenHeight = 480;
    std::string existingDisplay;
    std::optional<std::string> readmeContents;
    std::function<void(const std::string &folder)> folderStep;
    std::vector<std::string> extraEnvironment;
    std::vector<std::string> programArguments;
    std::string programPath;
    std::string errorPath;
};

struct DemoRun {
    XServer server;       // the run's own Xvfb; empty when it runs on an existing display
    std::string display;  // the display the demo is on
    TempFolder folder;    // its working folder, with README.txt
    Child child;          // the program; declared last, so that it is ended first
};

DemoRun startDemo(const DemoOptions &options = DemoOptions());

// The binary under test: the one built here, or another (an installed one, or
// the Windows program) named in GHOSTRAIL_BINARY.
const char *demoBinary();

// The command that starts a program built for this system, or under the
// emulator named in GHOSTRAIL_EMULATOR (Wine, for the Windows program).
std::vector<std::string> emulated(const std::string &program);

// The environment entry that preloads the library after whatever is preloaded
// already (the sanitizer run's driver).
std::string preloading(const std::string &library);

// The environment entry that adds an AddressSanitizer option ("name=value")
// to those the tests run under; none when they run without the sanitizer.
std::vector<std::string> withSanitizerOption(const std::string &option);

// On the run's own X server, how long the demo may take to map its window.
const int STARTUP_MS = 60000;

// Waits for the demo to show a white bar below the overlay, within timeoutMs
// of mapping its window on the run's own server (within STARTUP_MS), or of
// the call on another display; a failure says what it waited for, and what
// the screen showed or that the demo ended.
testing::AssertionResult waitForBar(const DemoRun &run, int timeoutMs = 15000);

// The white runs of the bar row on the run's whole screen now (barsIn).
std::vector<Span> barsNow(const DemoRun &run);

// Escape typed on the run's display ends the demo (picture_checks.h).
ProcessResult expectEscapeEnds(DemoRun &run, const std::string &output = "");
