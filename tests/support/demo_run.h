// The real ghostrail binary started as a user would: in a folder of its own
// holding README.txt, on a private virtual X server.
#pragma once

#include "x_display.h"

#include <optional>

struct DemoRun {
    XServer server;
    std::string folder;
    Child child;
};

const char *demoBinary();

// The environment entry that preloads the library after whatever is preloaded
// already (the sanitizer run's driver).
std::string preloading(const std::string &library);

// The environment entry that adds an AddressSanitizer option ("name=value")
// to those the tests run under; none when they run without the sanitizer.
std::vector<std::string> withSanitizerOption(const std::string &option);

// Starts an X server of the given size and, in a fresh folder with README.txt
// holding readme (no file at all without one), the binary.
DemoRun startDemo(int screenWidth, int screenHeight, const std::optional<std::string> &readme,
                  const std::vector<std::string> &environment = {});

// Waits for the demo to show a white bar below the overlay; false if it never does.
bool waitForBar(const DemoRun &run, int timeoutMs = 15000);

// The white runs of a row well below the overlay, where only bars are.
std::vector<Span> barsNow(const DemoRun &run);

// Kills whatever is still running and removes the folder.
void endDemo(DemoRun &run);
