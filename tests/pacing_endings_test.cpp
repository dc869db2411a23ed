// ghostrail-pacing however the demo under it ends: its exit status and output
// pass through unchanged, the report comes once, and the CSV is put in place
// with no temporary file left beside it. Every signal that would end the
// wrapper by default is passed on to the demo instead. The test that the
// unpacked Debian package runs again on the installed ghostrail-pacing (label
// installed-pacing, scripts/check-package.sh), which must find the demo and
// its library there.
#include "support/pacing_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

struct Ending {
    const char *how;
    const char *readme;
    std::function<void(const Running &)> end;
    int exitStatus;  // -1 when it ends by a signal
    int signal;
    std::string output;
    const char *reportStart;  // how the report's first line starts
};

void signalTheWrapper(const Running &running, int number)
{
    signalOne(running.wrapper, number);
}

TEST(Pacing, TheDemosStatusAndOutputStayAndTheReportComesHoweverItEnds)
{
    XServer server = startXvfb(640, 480);
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    const Ending ENDINGS[] = {
        {"Escape", "640x480\n", nullptr, 0, 0, "", "refresh rate "},
        {"SIGTERM to ghostrail-pacing, passed on", "640x480\n",
         [](const Running &running) { signalTheWrapper(running, SIGTERM); }, -1, SIGTERM, "", "refresh rate "},
        // Signals the demo does not handle end it by default, and its
        // watchdog gives the display back.
        {"SIGUSR1 to ghostrail-pacing, passed on", "640x480\n",
         [](const Running &running) { signalTheWrapper(running, SIGUSR1); }, -1, SIGUSR1, "", "refresh rate "},
        {"SIGALRM to ghostrail-pacing, passed on", "640x480\n",
         [](const Running &running) { signalTheWrapper(running, SIGALRM); }, -1, SIGALRM, "", "refresh rate "},
        {"a real-time signal to ghostrail-pacing, passed on", "640x480\n",
         [](const Running &running) { signalTheWrapper(running, SIGRTMIN + 1); }, -1, SIGRTMIN + 1, "",
         "refresh rate "},
        {"SIGPIPE to ghostrail-pacing, passed on", "640x480\n",
         [](const Running &running) { signalTheWrapper(running, SIGPIPE); }, -1, SIGPIPE, "", "refresh rate "},
        {"SIGKILL to the demo", "640x480\n",
         [](const Running &running) { signalOne(onlyChildOf(running.wrapper), SIGKILL); }, -1, SIGKILL, "",
         "refresh rate "},
        {"no README.txt", "", nullptr, 255, 0, "no README.txt found\n", "no frame was drawn"},
        // Last: it takes the X server away.
        {"X server killed", "640x480\n", [&](const Running &) { killXServer(server); }, 1, 0, "", "refresh rate "},
    };
    for (const Ending &ending : ENDINGS) {
        PacingStart start;
        start.readme = ending.readme;
        start.frames = *ending.readme ? 10 : 0;
        start.end = ending.end;
        start.environment = {"GHOSTRAIL_PACING_CSV=record.csv"};
        PacingRun run = runPacing(server.display, start);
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
        const std::string folder = run.folder.path();
        EXPECT_EQ(access((folder + "/record.csv").c_str(), F_OK) == 0, *ending.readme != 0) << "the CSV";
        EXPECT_FALSE(holdsFileStarting(folder, ".ghostrail-pacing.")) << "a temporary file was left";
    }
}

}  // namespace
