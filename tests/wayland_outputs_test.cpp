// The Wayland outputs on XWayland: the output the compositor put the window
// on, among the outputs as a compositor describes them, and the one line said
// about the picture there; the words for a scaled picture; and which
// compositor sockets are read at all, and within what time.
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

// Where the compositor put the window, among its outputs as it describes them
// (sway: logical size the mode over the scale, wl_output's scale rounded up;
// mutter's and KWin's virtual outputs), and the one line said, or none where
// the picture is exact.
struct LandingCase {
    const char *what;
    CompositorKind compositor;
    std::vector<WaylandOutput> outputs;
    WantedMode wanted;
    int x, y, width, height;  // the window, as X sees it
    const char *line;         // after "ghostrail: XWayland cannot switch a monitor's mode, and the compositor put the window "
};

const WaylandOutput SWAY_1280_AT_1 = {"HEADLESS-1", 0, 0, 1280, 720, 1280, 720, 1};
const WaylandOutput SWAY_1920_AT_2_BESIDE = {"HEADLESS-2", 1280, 0, 960, 540, 1920, 1080, 2};
const WaylandOutput SWAY_1920_AT_1_5 = {"HEADLESS-1", 0, 0, 1280, 720, 1920, 1080, 2};
const WaylandOutput SWAY_1280_AT_1_BESIDE = {"HEADLESS-2", 1280, 0, 1280, 720, 1280, 720, 1};

const LandingCase LANDING_CASES[] = {
    {"one output at scale 1, its mode", WLROOTS_COMPOSITOR, {{"HEADLESS-1", 0, 0, 1920, 1080, 1920, 1080, 1}},
     {1920, 1080, 0}, 0, 0, 1920, 1080, nullptr},
    {"one output at scale 2, its size to X", WLROOTS_COMPOSITOR, {{"HEADLESS-1", 0, 0, 960, 540, 1920, 1080, 2}},
     {960, 540, 0}, 0, 0, 960, 540,
     "on HEADLESS-1, so the picture is not exact: it is 960x540, which the compositor scales 2.00 times to 1920x1080, "
     "and widths and steps come out 2.00 times as large, each of its pixels 2x2 on the monitor; set HEADLESS-1's "
     "scale to 1 and write 1920x1080 in README.txt for an exact picture"},
    {"turned on its side at scale 2", WLROOTS_COMPOSITOR, {{"HEADLESS-1", 0, 0, 540, 960, 1080, 1920, 2}},
     {540, 960, 0}, 0, 0, 540, 960,
     "on HEADLESS-1, so the picture is not exact: it is 540x960, which the compositor scales 2.00 times to 1080x1920, "
     "and widths and steps come out 2.00 times as large, each of its pixels 2x2 on the monitor; set HEADLESS-1's "
     "scale to 1 and write 1080x1920 in README.txt for an exact picture"},
    // Scales 1 and 2 side by side.
    {"on the output at scale 2, its mode", WLROOTS_COMPOSITOR, {SWAY_1280_AT_1, SWAY_1920_AT_2_BESIDE},
     {1920, 1080, 0}, 1280, 0, 960, 540,
     "on HEADLESS-2, so the picture is not exact: it is 960x540, which the compositor scales 2.00 times to 1920x1080, "
     "and widths and steps come out 1.00 times as large, each of its pixels 2x2 on the monitor; set HEADLESS-2's "
     "scale to 1 and write 1920x1080 in README.txt for an exact picture"},
    {"on the output at scale 1, its mode", WLROOTS_COMPOSITOR, {SWAY_1280_AT_1, SWAY_1920_AT_2_BESIDE},
     {1280, 720, 0}, 0, 0, 1280, 720, nullptr},
    {"on the output at scale 1, the other's mode", WLROOTS_COMPOSITOR, {SWAY_1280_AT_1, SWAY_1920_AT_2_BESIDE},
     {1920, 1080, 0}, 0, 0, 1280, 720,
     "on HEADLESS-1, so the picture is not exact: it is 1280x720, and widths and steps come out 0.67 times as large; "
     "start the demo from a terminal on HEADLESS-2, set HEADLESS-2's scale to 1 and write 1920x1080 in README.txt "
     "for an exact picture"},
    // Scales 1.5 and 1: both outputs are 1280x720 to X.
    {"on the output at scale 1 beside one at 1.5", WLROOTS_COMPOSITOR, {SWAY_1920_AT_1_5, SWAY_1280_AT_1_BESIDE},
     {1280, 720, 0}, 1280, 0, 1280, 720, nullptr},
    {"on the output at scale 1.5 beside one at 1", WLROOTS_COMPOSITOR, {SWAY_1920_AT_1_5, SWAY_1280_AT_1_BESIDE},
     {1280, 720, 0}, 0, 0, 1280, 720,
     "on HEADLESS-1, so the picture is not exact: it is 1280x720, which the compositor scales 1.50 times to "
     "1920x1080, and widths and steps come out 1.50 times as large, each of its pixels 1.50 wide on the monitor, "
     "with uneven or blurred edges; HEADLESS-2 shows 1280x720 to X programs too, pixel for pixel: start the demo "
     "from a terminal on it for an exact picture"},
    {"two unscaled outputs, on the one of the other size", WLROOTS_COMPOSITOR,
     {{"HEADLESS-1", 0, 0, 1024, 768, 1024, 768, 1}, {"HEADLESS-2", 1024, 0, 1280, 720, 1280, 720, 1}},
     {1280, 720, 0}, 0, 0, 1024, 768,
     "on HEADLESS-1, so the picture is not exact: it is 1024x768, and widths and steps come out 0.80 times as large; "
     "HEADLESS-2 shows 1280x720 to X programs, pixel for pixel: start the demo from a terminal on it for an exact "
     "picture"},
    {"the mode's width but not its height", WLROOTS_COMPOSITOR, {SWAY_1280_AT_1}, {1280, 1024, 0}, 0, 0, 1280, 720,
     "on HEADLESS-1, so the picture is not exact: it is 1280x720, widths and steps exact but not the mode's height; "
     "write 1280x720 in README.txt for an exact picture"},
    // mutter with fractional scaling puts the window where the demo asks;
    // two monitors show 1280x720 to X there.
    {"mutter, fractional scaling, the scaled one of two at one size", MUTTER_COMPOSITOR,
     {{"Meta-0", 0, 0, 1280, 720, 1920, 1080, 2}, {"Meta-1", 1280, 0, 1280, 720, 1280, 720, 1}}, {1280, 720, 0}, 0,
     0, 1280, 720,
     "on Meta-0, so the picture is not exact: it is 1280x720, which the compositor scales 1.50 times to 1920x1080, "
     "and widths and steps come out 1.50 times as large, each of its pixels 1.50 wide on the monitor, with uneven or "
     "blurred edges; Meta-0 and Meta-1 both show 1280x720 to X programs; turn fractional scaling off (mutter's "
     "experimental scale-monitor-framebuffer) and write 1920x1080 in README.txt for an exact picture"},
    {"mutter at 2 with fractional scaling", MUTTER_COMPOSITOR, {{"Meta-0", 0, 0, 960, 540, 1920, 1080, 2}},
     {1920, 1080, 0}, 0, 0, 960, 540,
     "on Meta-0, so the picture is not exact: it is 960x540, which the compositor scales 2.00 times to 1920x1080, and "
     "widths and steps come out 1.00 times as large, each of its pixels 2x2 on the monitor; turn fractional scaling "
     "off (mutter's experimental scale-monitor-framebuffer) and write 1920x1080 in README.txt for an exact picture"},
    {"KWin scaling X programs", KWIN_COMPOSITOR, {{"Virtual-1", 0, 0, 1280, 720, 1920, 1080, 2}}, {1920, 1080, 0},
     0, 0, 1280, 720,
     "on Virtual-1, so the picture is not exact: it is 1280x720, which the compositor scales 1.50 times to 1920x1080, "
     "and widths and steps come out 1.00 times as large, each of its pixels 1.50 wide on the monitor, with uneven or "
     "blurred edges; choose \"Apply scaling themselves\" for legacy X11 applications in the display settings and "
     "write 1920x1080 in README.txt for an exact picture"},
    // KWin with "Apply scaling themselves": X programs get the monitor's pixels.
    {"KWin leaving X programs unscaled", KWIN_COMPOSITOR, {{"Virtual-1", 0, 0, 1280, 720, 1920, 1080, 2}},
     {1920, 1080, 0}, 0, 0, 1920, 1080, nullptr},
    {"KWin, the picture on the primary, the other shows the size", KWIN_COMPOSITOR,
     {{"Virtual-1", 0, 0, 1280, 720, 1280, 720, 1}, {"Virtual-2", 1280, 0, 1024, 768, 1024, 768, 1}},
     {1024, 768, 0}, 0, 0, 1280, 720,
     "on Virtual-1, so the picture is not exact: it is 1280x720, and widths and steps come out 1.25 times as large; "
     "Virtual-2 shows 1024x768 to X programs, pixel for pixel: make it the primary display for an exact picture"},
    {"KWin, on the primary, the other driven at README.txt's mode but scaled", KWIN_COMPOSITOR,
     {{"Virtual-1", 0, 0, 1280, 720, 1280, 720, 1}, {"Virtual-2", 1280, 0, 1280, 720, 1920, 1080, 2}},
     {1920, 1080, 0}, 0, 0, 1280, 720,
     "on Virtual-1, so the picture is not exact: it is 1280x720, and widths and steps come out 0.67 times as large; "
     "Virtual-1 and Virtual-2 both show 1280x720 to X programs; make Virtual-2 the primary display, choose \"Apply "
     "scaling themselves\" for legacy X11 applications in the display settings and write 1920x1080 in README.txt for "
     "an exact picture"},
    // Without xdg_output: the logical size is the mode over the whole scale, and no name.
    {"no logical size or name", OTHER_COMPOSITOR, {{"", 0, 0, 0, 0, 1920, 1080, 2}}, {960, 540, 0}, 0, 0, 960, 540,
     "on the output at +0+0, so the picture is not exact: it is 960x540, which the compositor scales 2.00 times to "
     "1920x1080, and widths and steps come out 2.00 times as large, each of its pixels 2x2 on the monitor; set the "
     "output at +0+0's scale to 1 and write 1920x1080 in README.txt for an exact picture"},
    {"a factor that prints as 1.00", WLROOTS_COMPOSITOR, {{"HEADLESS-1", 0, 0, 1365, 768, 1366, 768, 1}},
     {1365, 768, 0}, 0, 0, 1365, 768, nullptr},
    {"no output under the window", WLROOTS_COMPOSITOR, {}, {640, 480, 0}, 0, 0, 800, 600,
     "at 800x600+0+0, so the picture is not exact: it is 800x600, and widths and steps come out 1.25 times as large"},
};

TEST(CompositorLanding, TheOneLineForTheOutputTheWindowIsOnOrNoneWhereThePictureIsExact)
{
    const std::string said = "ghostrail: XWayland cannot switch a monitor's mode, and the compositor put the window ";
    for (const LandingCase &c : LANDING_CASES) {
        CompositorLanding landing = {};
        landing.compositor = c.compositor;
        landing.wanted = c.wanted;
        landing.x = c.x;
        landing.y = c.y;
        landing.width = c.width;
        landing.height = c.height;
        landing.count = compositorOutputsOf(outputsOf(c.outputs), landing.outputs, MAX_COMPOSITOR_OUTPUTS);
        char line[768] = "";
        bool told = describeCompositorPicture(landing, line, sizeof line);
        EXPECT_EQ(told ? std::string(line) : "nothing", c.line ? said + c.line : "nothing") << c.what;
    }
}

TEST(CompositorLanding, TheCompositorIsToldByItsWindowManagersName)
{
    const struct {
        const char *name;
        CompositorKind kind;
    } cases[] = {
        {"wlroots wm", WLROOTS_COMPOSITOR}, {"Mutter", MUTTER_COMPOSITOR},   {"GNOME Shell", MUTTER_COMPOSITOR},
        {"KWin", KWIN_COMPOSITOR},          {"Openbox", OTHER_COMPOSITOR},    {"", OTHER_COMPOSITOR},
        {nullptr, OTHER_COMPOSITOR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compositorNamed(c.name), c.kind) << (c.name ? c.name : "no name");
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
        EXPECT_STREQ(words, c.words);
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
