// Vertical sync on the real binary. Nothing here offers swap control, so a
// preloaded library plays a driver that does, and records what the demo asks of it.
#include "support/demo_run.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *advertised;
    bool entryFound;
    std::string expectedLog;
};

const Case CASES[] = {
    {"GLX_EXT_swap_control",
     true,
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 1\n"
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 0\n"
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 1\n"},
    {"GLX_MESA_swap_control",
     true,
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 1\n"
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 0\n"
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 1\n"},
    {"GLX_SGI_swap_control",
     true,
     "lookup glXSwapIntervalSGI\nglXSwapIntervalSGI 1\n"
     "lookup glXSwapIntervalSGI\nglXSwapIntervalSGI 0\n"
     "lookup glXSwapIntervalSGI\nglXSwapIntervalSGI 1\n"},
    // Only the first advertised control is driven.
    {"GLX_SGI_swap_control GLX_MESA_swap_control GLX_EXT_swap_control_tear GLX_EXT_swap_control",
     true,
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 1\n"
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 0\n"
     "lookup glXSwapIntervalEXT\nglXSwapIntervalEXT 1\n"},
    {"GLX_SGI_swap_control GLX_MESA_swap_control",
     true,
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 1\n"
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 0\n"
     "lookup glXSwapIntervalMESA\nglXSwapIntervalMESA 1\n"},
    // Advertised, but the driver has no entry point: looked up each time, never called.
    {"GLX_EXT_swap_control", false,
     "lookup glXSwapIntervalEXT\nlookup glXSwapIntervalEXT\nlookup glXSwapIntervalEXT\n"},
    // Not advertised: nothing is looked up.
    {"", true, ""},
};

TEST(VerticalSync, DriverReceivesOneZeroOneOrNothingAndTheDemoDrawsOn)
{
    for (const Case &c : CASES) {
        TempFolder logFolder = makeTempFolder();
        std::string log = logFolder / "glx.log";
        std::vector<std::string> environment = {
            preloading(SWAP_CONTROL_INTERPOSER),
            std::string("GHOSTRAIL_FAKE_GLX_EXTENSIONS=") + c.advertised,
            "GHOSTRAIL_FAKE_GLX_LOG=" + log,
        };
        if (!c.entryFound)
            environment.push_back("GHOSTRAIL_FAKE_GLX_NO_ENTRY=1");
        DemoRun run = startDemo(DemoOptions().readme("640x480\n").environment(environment));
        EXPECT_TRUE(waitForBar(run)) << "no bar with " << c.advertised;
        sleepMs(100);
        EXPECT_EQ(readFile(log), c.expectedLog) << "advertised: " << c.advertised;

        SCOPED_TRACE(c.advertised);
        expectEscapeEnds(run);
    }
}

}  // namespace
