// The real binary on a Wayland desktop: sway on a headless output with
// XWayland, the picture read back from the compositor's output, keys typed
// through XTEST on the XWayland display.
//
// The test moves its own process into a private mount and network namespace
// (X sockets and abstract sockets of its own), so that the XWayland display it
// starts can never meet another X server on the machine; that is why it is a
// program of its own.
#include "support/demo_run.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace {

const int WIDTH = 1280;
const int HEIGHT = 720;
const int BAR_TOP_ROW = HEIGHT / 8;  // the 0.75 line, counted from the top
// The output's own resolution, and README.txt's.
const std::string OUTPUT_MODE = std::to_string(WIDTH) + "x" + std::to_string(HEIGHT);

// sway refuses to run as root, so the compositor runs as this user.
const char *const DESKTOP_USER = "nobody";
// The compositor's files, in a folder of the run's own.
std::string RUNTIME_DIR;
std::string SWAY_CONFIG;
std::string SWAY_LOG;
// Written by the compositor once it runs: its X display and Wayland socket.
std::string DISPLAYS_FILE;

void placeDesktopFilesIn(const std::string &folder)
{
    chmod(folder.c_str(), 0755);  // for the compositor's user to read its configuration
    RUNTIME_DIR = folder + "/runtime";
    SWAY_CONFIG = folder + "/sway.conf";
    SWAY_LOG = folder + "/sway.log";
    DISPLAYS_FILE = RUNTIME_DIR + "/displays";
}

std::string failed(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// Makes every mount of the new mount namespace private, so that nothing
// mounted in it reaches the rest of the machine; says why where it cannot. In
// a chroot, / is no mount point of its own (the call fails with EINVAL), and
// a mount made there would also appear outside, in the mount the chroot sits
// in, wherever that mount is shared. Binding / onto itself does not help, as
// the process's root stays below the new mount. So there the process steps to
// the namespace's own root (joining a mount namespace moves root and working
// directory there), makes the mounts private from there, and comes back.
std::string makeMountsPrivate()
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return "";
    if (errno != EINVAL)
        return failed("making the mounts private");
    int ownNamespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (ownNamespace < 0)
        return failed("in a chroot, opening /proc/self/ns/mnt (is /proc mounted?)");
    int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    int workingDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string problem;
    if (setns(ownNamespace, CLONE_NEWNS) != 0)
        problem = failed("in a chroot, joining the new mount namespace");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        problem = failed("in a chroot, making the namespace's mounts private");
    if (fchdir(root) != 0 || chroot(".") != 0 || fchdir(workingDirectory) != 0) {
        fprintf(stderr, "%s\n", failed("cannot go back into the chroot").c_str());
        abort();
    }
    close(ownNamespace);
    close(root);
    close(workingDirectory);
    return problem;
}

bool becomeDesktopUser()
{
    const passwd *user = getpwnam(DESKTOP_USER);
    return user && setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0;
}

// One headless output per line of outputs, each as sway's configuration
// gives an output its mode and place ("HEADLESS-1 mode 1280x720 position 0 0").
Child startSway(const std::vector<std::string> &outputs)
{
    const passwd *user = getpwnam(DESKTOP_USER);
    mkdir(RUNTIME_DIR.c_str(), 0700);
    if (!user || chown(RUNTIME_DIR.c_str(), user->pw_uid, user->pw_gid) != 0)
        return Child();
    std::string configuration;
    for (const std::string &output : outputs)
        configuration += "output " + output + "\n";
    writeFile(SWAY_CONFIG, configuration +
                               "xwayland force\n"
                               "exec printf '%s %s\\n' \"$DISPLAY\" \"$WAYLAND_DISPLAY\" > " + DISPLAYS_FILE + "\n");
    Child sway = startFunction(
        [&] {
            int log = open(SWAY_LOG.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
            setenv("XDG_RUNTIME_DIR", RUNTIME_DIR.c_str(), 1);
            setenv("WLR_BACKENDS", "headless", 1);
            setenv("WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size()).c_str(), 1);
            setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            setenv("WLR_RENDERER", "pixman", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("LD_PRELOAD");  // whatever the tests preload is for the demo, not the compositor
            if (!becomeDesktopUser())
                _exit(127);
            // Gently should the test die, so that its XWayland takes its lock
            // file in /tmp along; asked again, as the change of user forgot it.
            endWithTheTest(SIGTERM);
            execlp("sway", "sway", "-c", SWAY_CONFIG.c_str(), (char *)nullptr);
            _exit(127);
        },
        "/");
    // The same when the test ends it.
    sway.endsWith(SIGTERM, 5000);
    return sway;
}

// XWayland lets in only the user who started the compositor; the test and the
// demo run as root, so that user lets root in, as `xhost +si:localuser:root` would.
bool letRootIn(const std::string &display)
{
    Child child = startFunction(
        [&] {
            Display *connection = becomeDesktopUser() ? XOpenDisplay(display.c_str()) : nullptr;
            if (!connection)
                _exit(1);
            char type[] = "localuser";
            char value[] = "root";
            XServerInterpretedAddress address = {sizeof type - 1, sizeof value - 1, type, value};
            XHostAddress host = {FamilyServerInterpreted, sizeof address, (char *)&address};
            XAddHost(connection, &host);
            XSync(connection, False);
            XCloseDisplay(connection);
        },
        "/");
    ProcessResult result = child.wait(10000);
    return result.exited && result.exitStatus == 0;
}

// What the compositor shows on an output (the first where none is named),
// read back with grim as a binary PPM.
Picture captureOutput(const std::string &waylandDisplay, const std::string &output = "")
{
    std::vector<std::string> argv = {"/usr/bin/grim", "-t", "ppm"};
    if (!output.empty())
        argv.insert(argv.end(), {"-o", output});
    argv.push_back("-");
    Child grim = startProcess(argv, "/",
                              {"WAYLAND_DISPLAY=" + waylandDisplay, "XDG_RUNTIME_DIR=" + RUNTIME_DIR, "LD_PRELOAD="});
    ProcessResult result = grim.wait(10000);
    std::istringstream ppm(result.output);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    ppm >> magic >> width >> height >> maximum;
    ppm.get();
    Picture picture;
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0)
        return picture;
    std::string rgb(3 * (size_t)width * height, '\0');
    if (!ppm.read(&rgb[0], (std::streamsize)rgb.size()))
        return picture;
    picture.width = width;
    picture.height = height;
    for (size_t i = 0; i < rgb.size(); i += 3)
        picture.pixels.push_back((uint32_t)(uint8_t)rgb[i] << 16 | (uint32_t)(uint8_t)rgb[i + 1] << 8 |
                                 (uint8_t)rgb[i + 2]);
    return picture;
}

// The bar in the bar row when it lies wholly on an output of the given
// height, cut by no edge.
std::optional<Span> wholeBar(const Picture &picture, int height = HEIGHT)
{
    if (picture.height != height)
        return std::nullopt;
    std::vector<Span> bars = runsInRow(picture, height * 3 / 4, WHITE);
    if (bars.size() != 1 || bars[0].first == 0 || bars[0].last == picture.width - 1)
        return std::nullopt;
    return bars[0];
}

std::vector<uint32_t> overlayBand(const Picture &picture)
{
    return std::vector<uint32_t>(picture.pixels.begin(), picture.pixels.begin() + (size_t)BAR_TOP_ROW * picture.width);
}

class SwayDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "sway on XWayland needs root here (a user switch and private namespaces)";
        if (access("/usr/bin/sway", X_OK) != 0 || access("/usr/bin/Xwayland", X_OK) != 0 ||
            access("/usr/bin/grim", X_OK) != 0)
            GTEST_SKIP() << "sway, xwayland and grim are not installed";
        // The X sockets' folder only is the namespace's own: the rest of /tmp,
        // where the build may be and where X servers' lock files keep the others
        // off a display number, stays shared.
        mkdir("/tmp/.X11-unix", 01777);
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
            GTEST_SKIP() << failed("no private mount and network namespace here: unshare");
        std::string problem = makeMountsPrivate();
        ASSERT_EQ(problem, "");
        ASSERT_EQ(mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"), 0)
            << failed("mounting the namespace's own /tmp/.X11-unix");
        desktopFolder = makeTempFolder();
        placeDesktopFilesIn(desktopFolder.path());
        sway = startSway(outputs());
        ASSERT_GT(sway.pid(), 0);
        std::istringstream displays;
        ASSERT_TRUE(waitUntil(
            [&] {
                displays.str(readFile(DISPLAYS_FILE));
                displays.clear();
                return (bool)(displays >> xDisplay >> waylandDisplay);
            },
            15000))
            << "sway did not come up:\n"
            << readFile(SWAY_LOG);
        ASSERT_TRUE(letRootIn(xDisplay)) << "cannot reach XWayland on " << xDisplay << ":\n" << readFile(SWAY_LOG);
    }

    virtual std::vector<std::string> outputs() const { return {"HEADLESS-1 mode " + OUTPUT_MODE}; }

    // Takes the step from 3 down to 0 and waits for the bar to stand wholly on the output;
    // where it stops cut by an edge or off-screen, it runs on a little first.
    std::optional<Span> standingWholeBar(const std::string &output = "", int height = HEIGHT)
    {
        for (int attempt = 0; attempt < 10; attempt++) {
            typeText(xDisplay, "---");
            std::optional<Span> previous, now;
            bool standing = waitUntil(
                [&] {
                    previous = now;
                    now = wholeBar(captureOutput(waylandDisplay, output), height);
                    return now && previous && now->first == previous->first && now->last == previous->last;
                },
                2000);
            if (standing)
                return now;
            typeText(xDisplay, "+++");
            sleepMs(50 + 20 * attempt);
        }
        return std::nullopt;
    }

    TempFolder desktopFolder;
    Child sway;  // after its folder, so that it is ended first
    std::string xDisplay;
    std::string waylandDisplay;
};

TEST_F(SwayDesktop, ExactPictureOnTheOutputAtItsOwnResolutionKeysAndEscape)
{
    // The overlay as a plain X server of the same size shows it.
    std::vector<uint32_t> expectedOverlay;
    {
        DemoRun reference = startDemo(DemoOptions().screen(WIDTH, HEIGHT).readme(OUTPUT_MODE + "\n"));
        ASSERT_TRUE(waitForBar(reference)) << "no bar on the plain X server";
        expectedOverlay = overlayBand(captureScreen(reference.display));
    }

    DemoRun demo = startDemo(DemoOptions().on(xDisplay).readme(OUTPUT_MODE + "\n"));
    Picture picture;
    ASSERT_TRUE(waitUntil([&] { return wholeBar(picture = captureOutput(waylandDisplay)).has_value(); }, 15000))
        << "no whole bar on the output";
    ASSERT_EQ(picture.width, WIDTH);
    EXPECT_TRUE(overlayBand(picture) == expectedOverlay) << "the overlay is not the top-left text of a plain X server";
    int otherColours = 0;
    for (uint32_t pixel : picture.pixels)
        otherColours += pixel != BLACK && pixel != WHITE && pixel != RED;
    EXPECT_EQ(otherColours, 0) << "pixels neither black, white nor red: scaled, filtered or decorated";
    int firstLeft = wholeBar(picture)->first;
    std::optional<Span> bar;
    EXPECT_TRUE(waitUntil(
        [&] { return (bar = wholeBar(captureOutput(waylandDisplay))) && bar->first != firstLeft; }, 5000))
        << "the bar stood still";

    // Without vertical sync the output can show the top of one frame above the
    // bottom of the next, so the bar's shape is judged while it stands.
    bar = standingWholeBar();
    ASSERT_TRUE(bar) << "could not stop the bar on the output";
    EXPECT_EQ(bar->length(), 5);
    std::vector<Span> column = runsInColumn(captureOutput(waylandDisplay), bar->first, WHITE);
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].first, BAR_TOP_ROW) << "the bar starts at the 0.75 line";
    EXPECT_EQ(column[0].last, HEIGHT - 1) << "the bar reaches the bottom row";

    typeKey(xDisplay, "d");
    EXPECT_TRUE(waitUntil([&] { return (bar = wholeBar(captureOutput(waylandDisplay))) && bar->length() == 6; }, 5000))
        << "d did not widen the bar to 6 pixels";

    typeKey(xDisplay, "Escape");
    ProcessResult result = demo.child.wait(5000);
    EXPECT_TRUE(result.exited) << "still running or killed";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
}

// Two outputs side by side, as a laptop with a monitor beside it: XWayland's
// screen spans both, and README.txt names the mode of the output to test.
class SwayWithTwoOutputs : public SwayDesktop {
protected:
    std::vector<std::string> outputs() const override
    {
        return {"HEADLESS-1 mode 1024x768 position 0 0", "HEADLESS-2 mode 1280x720 position 1024 0"};
    }
};

struct OutputCase {
    const char *output;
    const char *other;
    int width;
    int height;
};

int redPixels(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel == RED;
    return count;
}

TEST_F(SwayWithTwoOutputs, ExactPictureOnTheOutputWhoseModeReadmeNames)
{
    const OutputCase cases[] = {
        {"HEADLESS-1", "HEADLESS-2", 1024, 768},
        {"HEADLESS-2", "HEADLESS-1", 1280, 720},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(c.output);
        TempFolder errors = makeTempFolder();
        std::string mode = std::to_string(c.width) + "x" + std::to_string(c.height);
        DemoRun demo = startDemo(DemoOptions().on(xDisplay).readme(mode + "\n").errorsTo(errors / "err"));
        Picture picture;
        ASSERT_TRUE(waitUntil(
            [&] { return wholeBar(picture = captureOutput(waylandDisplay, c.output), c.height).has_value(); }, 15000))
            << "no whole bar on " << c.output << " (" << picture.width << "x" << picture.height << ")";
        EXPECT_EQ(picture.width, c.width);
        int otherColours = 0;
        for (uint32_t pixel : picture.pixels)
            otherColours += pixel != BLACK && pixel != WHITE && pixel != RED;
        EXPECT_EQ(otherColours, 0) << "pixels neither black, white nor red: scaled, filtered or decorated";
        // The heading from the output's top-left pixel.
        int firstRed = -1;
        for (int y = 0; y < c.height && firstRed < 0; y++) {
            if (!runsInRow(picture, y, RED).empty())
                firstRed = y;
        }
        EXPECT_GE(firstRed, c.height / 40 - 15);
        EXPECT_LE(firstRed, c.height / 40);
        EXPECT_FALSE(runsInColumn(picture, 1, RED).empty()) << "the overlay does not start at the left edge";
        EXPECT_EQ(redPixels(captureOutput(waylandDisplay, c.other)), 0) << "the overlay shows on " << c.other;

        std::optional<Span> bar = standingWholeBar(c.output, c.height);
        ASSERT_TRUE(bar) << "could not stop the bar on the output";
        EXPECT_EQ(bar->length(), 5);
        std::vector<Span> column = runsInColumn(captureOutput(waylandDisplay, c.output), bar->first, WHITE);
        ASSERT_EQ(column.size(), 1u);
        EXPECT_EQ(column[0].first, c.height / 8) << "the bar starts at the 0.75 line";
        EXPECT_EQ(column[0].last, c.height - 1) << "the bar reaches the bottom row";

        typeKey(xDisplay, "Escape");
        ProcessResult result = demo.child.wait(5000);
        EXPECT_TRUE(result.exited) << "still running or killed";
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFile(errors / "err"), "") << "the picture is exact: nothing to say";
    }
}

}  // namespace
