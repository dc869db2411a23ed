// The Wayland outputs on XWayland: the scale the viewer of an X monitor sees,
// worked out from the outputs as a compositor describes them; the words for a
// scaled picture; and which compositor sockets are read at all, and within
// what time.
#include "display/display_plan.h"
#include "display/wayland_outputs.h"
#include "harness/process.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

WaylandOutputs outputsOf(const std::vector<WaylandOutput> &list)
{
    WaylandOutputs outputs = {};
    for (const WaylandOutput &output : list)
        outputs.outputs[outputs.count++] = output;
    return outputs;
}

// One 1920x1080 monitor at the compositor's scales, as sway describes it
// (logical size the mode over the scale, wl_output's scale rounded up), and
// desktops of several outputs.
struct ScaleCase {
    const char *what;
    XMonitorArea monitor;
    std::vector<WaylandOutput> outputs;
    double seen;
};

const ScaleCase SCALE_CASES[] = {
    {"scale 1", {"XWAYLAND0", 0, 0, 1920, 1080}, {{"HEADLESS-1", 0, 0, 1920, 1080, 1920, 1080, 1}}, 1.0},
    {"scale 2", {"XWAYLAND0", 0, 0, 960, 540}, {{"HEADLESS-1", 0, 0, 960, 540, 1920, 1080, 2}}, 2.0},
    {"scale 1.5", {"XWAYLAND0", 0, 0, 1280, 720}, {{"HEADLESS-1", 0, 0, 1280, 720, 1920, 1080, 2}}, 1.5},
    {"scale 1.25", {"XWAYLAND0", 0, 0, 1536, 864}, {{"HEADLESS-1", 0, 0, 1536, 864, 1920, 1080, 2}}, 1.25},
    {"no output at the monitor's place and size", {"XWAYLAND0", 0, 0, 1024, 768},
     {{"HEADLESS-1", 0, 0, 960, 540, 1920, 1080, 2}}, 1.0},
    {"no outputs read", {"XWAYLAND0", 0, 0, 960, 540}, {}, 1.0},
    {"the scaled one of two, beside the first", {"XWAYLAND1", 1024, 0, 960, 540},
     {{"HEADLESS-1", 0, 0, 1024, 768, 1024, 768, 1}, {"HEADLESS-2", 1024, 0, 960, 540, 1920, 1080, 2}}, 2.0},
    {"the unscaled one of two", {"XWAYLAND0", 0, 0, 1024, 768},
     {{"HEADLESS-1", 0, 0, 1024, 768, 1024, 768, 1}, {"HEADLESS-2", 1024, 0, 960, 540, 1920, 1080, 2}}, 1.0},
    {"same size, other place", {"XWAYLAND1", 960, 0, 960, 540},
     {{"HEADLESS-1", 0, 0, 960, 540, 1920, 1080, 2}, {"HEADLESS-2", 960, 0, 960, 540, 960, 540, 1}}, 1.0},
    // XWayland that names its monitors after the compositor's outputs: the
    // name tells two outputs at one place apart.
    {"by name, where two share a place", {"DP-1", 0, 0, 960, 540},
     {{"HDMI-A-1", 0, 0, 960, 540, 960, 540, 1}, {"DP-1", 0, 0, 960, 540, 1920, 1080, 2}}, 2.0},
    {"by name, the other", {"HDMI-A-1", 0, 0, 960, 540},
     {{"HDMI-A-1", 0, 0, 960, 540, 960, 540, 1}, {"DP-1", 0, 0, 960, 540, 1920, 1080, 2}}, 1.0},
    // Without xdg_output the logical size is the mode over the whole-number scale.
    {"no logical size", {"XWAYLAND0", 0, 0, 960, 540}, {{"", 0, 0, 0, 0, 1920, 1080, 2}}, 2.0},
    {"a factor that prints as 1.00", {"XWAYLAND0", 0, 0, 1365, 768}, {{"HEADLESS-1", 0, 0, 1365, 768, 1366, 768, 1}},
     1.0},
    {"no mode given", {"XWAYLAND0", 0, 0, 960, 540}, {{"HEADLESS-1", 0, 0, 960, 540, 0, 0, 2}}, 1.0},
};

TEST(WaylandOutputs, ScaleTheViewerSeesOnTheXMonitor)
{
    for (const ScaleCase &c : SCALE_CASES)
        EXPECT_DOUBLE_EQ(scaleSeenOn(c.monitor, outputsOf(c.outputs)), c.seen) << c.what;
}

struct WordsCase {
    int width;
    int height;
    double scale;
    int wantedWidth;
    const char *words;
};

TEST(WaylandOutputs, WordsForAScaledPictureSayHowLargeReadmesWidthsComeOut)
{
    // Every row's output is 1920x1080.
    const std::string exactAtScale1 =
        "; set that output's scale to 1 and write 1920x1080 in README.txt for an exact picture";
    const WordsCase cases[] = {
        {960, 540, 2.0, 960,
         ", which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 2.00 times as large, "
         "each of its pixels 2x2 on the monitor"},
        // The output's own mode in README.txt: right on average, at half the resolution.
        {960, 540, 2.0, 1920,
         ", which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 1.00 times as large, "
         "each of its pixels 2x2 on the monitor"},
        {1536, 864, 1.25, 1280,
         ", which the compositor scales 1.25 times to 1920x1080, and widths and steps come out 1.50 times as large, "
         "each of its pixels 1.25 wide on the monitor, with uneven or blurred edges"},
        {960, 540, 2.0, 0, ", which the compositor scales 2.00 times to 1920x1080"},
    };
    for (const WordsCase &c : cases) {
        char words[320];
        describeScaledPicture(words, sizeof words, c.width, c.height, c.scale, c.wantedWidth);
        EXPECT_EQ(words, c.words + exactAtScale1);
    }
}

// A socket that listens and never answers, in a folder of the test's own.
struct SilentCompositor {
    TempFolder folder = makeTempFolder();
    std::string path = folder / "wayland-9";
    int fd = -1;

    SilentCompositor()
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(fd, (const sockaddr *)&address, sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~SilentCompositor()
    {
        if (fd >= 0)
            close(fd);
    }

    // What a client that connected sent before it hung up; nullptr where none connected.
    std::unique_ptr<std::string> sentByClient()
    {
        int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return nullptr;
        auto sent = std::make_unique<std::string>();
        char buffer[256];
        for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
            sent->append(buffer, (size_t)n);
        close(client);
        return sent;
    }
};

long millisecondsSince(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

TEST(WaylandOutputs, ACompositorThatDoesNotAnswerIsGivenUpWithinTheDeadline)
{
    SilentCompositor compositor;
    ASSERT_EQ(listen(compositor.fd, 4), 0) << strerror(errno);
    WaylandOutputs outputs;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // By name in the runtime folder, as WAYLAND_DISPLAY usually names it.
    EXPECT_FALSE(readWaylandOutputs("wayland-9", compositor.folder.path().c_str(), &outputs));
    long waited = millisecondsSince(start);
    EXPECT_EQ(outputs.count, 0);
    // A second is the deadline; this only catches a wait for ever, or for
    // the compositor to hang up.
    EXPECT_LT(waited, 5000);
    std::unique_ptr<std::string> sent = compositor.sentByClient();
    ASSERT_TRUE(sent) << "the socket, the caller's own, was not tried";
    EXPECT_FALSE(sent->empty()) << "nothing asked of the compositor";
}

TEST(WaylandOutputs, OnlyASocketOfTheCallersOwnServedByTheirOwnUserIsRead)
{
    WaylandOutputs outputs;
    EXPECT_FALSE(readWaylandOutputs(nullptr, "/tmp", &outputs));
    EXPECT_FALSE(readWaylandOutputs("", "/tmp", &outputs));
    {
        SilentCompositor compositor;
        ASSERT_EQ(listen(compositor.fd, 4), 0);
        // A name with no runtime folder, or a relative one, leads nowhere.
        EXPECT_FALSE(readWaylandOutputs("wayland-9", nullptr, &outputs));
        EXPECT_FALSE(readWaylandOutputs("wayland-9", "relative", &outputs));
        // A link to a socket, even one of the caller's own, is not followed.
        std::string link = compositor.folder / "wayland-link";
        ASSERT_EQ(symlink(compositor.path.c_str(), link.c_str()), 0);
        EXPECT_FALSE(readWaylandOutputs(link.c_str(), nullptr, &outputs));
        EXPECT_FALSE(compositor.sentByClient()) << "connected through a link";
        // Nor is anything but a socket.
        std::string file = compositor.folder / "wayland-file";
        writeFile(file, "");
        EXPECT_FALSE(readWaylandOutputs(file.c_str(), nullptr, &outputs));
    }
    if (geteuid() != 0 || !whyNoUnprivilegedChild().empty())
        GTEST_SKIP() << "sockets of another user need root and the account nobody";
    const passwd *nobody = getpwnam("nobody");
    {
        // Another user's socket file.
        SilentCompositor compositor;
        ASSERT_EQ(listen(compositor.fd, 4), 0);
        ASSERT_EQ(chown(compositor.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_FALSE(readWaylandOutputs(compositor.path.c_str(), nullptr, &outputs));
        EXPECT_FALSE(compositor.sentByClient()) << "connected to another user's socket";
    }
    {
        // A socket file of the caller's own, served by another user: it
        // listens as nobody, which is what the kernel reports of the peer.
        SilentCompositor compositor;
        Child listener = startFunction(
            [&] {
                becomeUnprivileged();
                _exit(listen(compositor.fd, 4) == 0 ? 0 : 1);
            },
            "/");
        ProcessResult listened = listener.wait(5000);
        ASSERT_TRUE(listened.exited && listened.exitStatus == 0);
        EXPECT_FALSE(readWaylandOutputs(compositor.path.c_str(), nullptr, &outputs));
        std::unique_ptr<std::string> sent = compositor.sentByClient();
        ASSERT_TRUE(sent) << "the peer was not asked who it is";
        EXPECT_EQ(*sent, "") << "spoke to a compositor of another user";
    }
}

}  // namespace
