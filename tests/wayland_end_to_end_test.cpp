// The real binary on a Wayland desktop: sway on headless outputs with
// XWayland, started as a user starts it, from a Wayland terminal (foot) that
// has the focus; the picture read back from each of the compositor's outputs,
// keys typed through the compositor (wtype, a virtual keyboard) as a keyboard
// types them. Keys typed through XTEST on the XWayland display would go
// straight to the X focus and prove nothing: the compositor decides which
// window gets the keyboard.
//
// The test moves its own process into a private mount and network namespace
// (X sockets and abstract sockets of its own), so that the XWayland display it
// starts can never meet another X server on the machine; that is why it is a
// program of its own.
#include "support/demo_run.h"
#include "harness/layout.h"
#include "support/mutter_session.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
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
// Written by the compositor once it runs: its X display, Wayland socket and
// IPC socket.
std::string DISPLAYS_FILE;
// The terminal the demo is started from, by this app id.
const char TERMINAL_APP_ID[] = "ghostrail-terminal";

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
                               "exec printf '%s %s %s\\n' \"$DISPLAY\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" > " +
                               DISPLAYS_FILE + "\n");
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
    if (magic != "P6" || maximum != 255)
        return Picture();
    std::string rgb(std::istreambuf_iterator<char>(ppm), {});
    return pictureFromRgb(rgb, width, height);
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

// The rows above the bar on an output of the given height.
std::vector<uint32_t> overlayBand(const Picture &picture, int height = HEIGHT)
{
    size_t size = (size_t)(height / 8) * picture.width;
    if (picture.pixels.size() < size)
        return {};
    return std::vector<uint32_t>(picture.pixels.begin(), picture.pixels.begin() + size);
}

// The names in a folder.
std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *directory = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(directory))
            names.push_back(entry->d_name);
        closedir(directory);
    }
    return names;
}

// What both desktops' tests share: the process in private mount and network
// namespaces, so that the XWayland display the compositor starts meets no
// other X server, and a folder for the desktop's files.
class PrivateDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a compositor with XWayland needs root here (private namespaces)";
        for (const std::string &program : programs()) {
            if (access(program.c_str(), X_OK) != 0)
                GTEST_SKIP() << program << " is not installed (bash scripts/test.sh installs the test packages)";
        }
        // The X sockets' folder only is the namespace's own: the rest of /tmp,
        // where the build may be and where X servers' lock files keep the others
        // off a display number, stays shared.
        // Made here, it has the mode X servers expect, whatever the umask.
        if (mkdir("/tmp/.X11-unix", 01777) == 0)
            chmod("/tmp/.X11-unix", 01777);
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
            GTEST_SKIP() << failed("no private mount and network namespace here: unshare");
        std::string problem = makeMountsPrivate();
        ASSERT_EQ(problem, "");
        ASSERT_EQ(mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"), 0)
            << failed("mounting the namespace's own /tmp/.X11-unix");
        desktopFolder = makeTempFolder();
        startDesktop();
    }

    virtual std::vector<std::string> programs() const = 0;
    // Starts the compositor and what goes with it.
    virtual void startDesktop() = 0;

    // A Wayland terminal (foot) that types what it gets into a file, as the
    // one a user starts the demo from; its app id is TERMINAL_APP_ID.
    Child startTerminal(const std::vector<std::string> &clientEnvironment)
    {
        std::vector<std::string> environment = clientEnvironment;
        environment.insert(environment.end(), {"HOME=" + desktopFolder.path(), "XDG_CONFIG_HOME=" + desktopFolder / "config",
                                               "XDG_CACHE_HOME=" + desktopFolder / "cache"});
        writeFile(terminalTyped(), "");
        return startProcess({"/usr/bin/foot", "--app-id", TERMINAL_APP_ID, "sh", "-c",
                             "stty -icanon -echo; exec cat > \"$0\"", terminalTyped()},
                            "/", environment, desktopFolder / "terminal.log");
    }

    // What the terminal got from the keyboard.
    std::string terminalTyped() const { return desktopFolder / "typed"; }

    TempFolder desktopFolder;
};

int otherColours(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel != BLACK && pixel != WHITE && pixel != RED;
    return count;
}

int redPixels(const Picture &picture)
{
    int count = 0;
    for (uint32_t pixel : picture.pixels)
        count += pixel == RED;
    return count;
}

int firstRedRow(const Picture &picture)
{
    for (int y = 0; y < picture.height; y++) {
        if (!runsInRow(picture, y, RED).empty())
            return y;
    }
    return -1;
}

// A frame drawn after the demo learnt the size the compositor gave its window:
// the frames before keep the viewport of the size it was made with, and where
// that was another output's, the heading stands lower or is cut off.
bool drawnToTheOutput(const Picture &picture, int height)
{
    int heading = firstRedRow(picture);
    return wholeBar(picture, height).has_value() && heading >= 0 && heading <= height / 40;
}

// The picture as the viewer sees it on an output of its own size: nothing
// but the demo's colours, the heading from the top-left pixel.
void expectPictureFromTheCorner(const Picture &picture, int width, int height)
{
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(otherColours(picture), 0) << "pixels neither black, white nor red: scaled, filtered, decorated or uncovered";
    int firstRed = firstRedRow(picture);
    EXPECT_GE(firstRed, height / 40 - 15);
    EXPECT_LE(firstRed, height / 40) << "the heading does not start at the top";
    EXPECT_FALSE(runsInColumn(picture, 1, RED).empty()) << "the overlay does not start at the left edge";
}

// Takes the step from 3 down to 0 and waits for the bar to stand wholly on the
// output; where it stops cut by an edge or off-screen, it runs on a little first.
// Without vertical sync the output can show the top of one frame above the
// bottom of the next, so the bar's shape is judged while it stands.
// The bar is found by barIn where given, otherwise as wholeBar finds it.
std::optional<Span> standingWholeBar(const std::function<Picture()> &capture,
                                     const std::function<void(const std::vector<std::string> &)> &type, int height,
                                     const std::function<std::optional<Span>(const Picture &)> &barIn = nullptr)
{
    for (int attempt = 0; attempt < 10; attempt++) {
        type({"minus", "minus", "minus"});
        std::optional<Span> previous, now;
        bool standing = waitUntil(
            [&] {
                previous = now;
                Picture picture = capture();
                now = barIn ? barIn(picture) : wholeBar(picture, height);
                return now && previous && now->first == previous->first && now->last == previous->last;
            },
            2000);
        if (standing)
            return now;
        type({"plus", "plus", "plus"});
        sleepMs(50 + 20 * attempt);
    }
    return std::nullopt;
}

class SwayDesktop : public PrivateDesktop {
protected:
    void startDesktop() override
    {
        placeDesktopFilesIn(desktopFolder.path());
        sway = startSway(outputs());
        ASSERT_GT(sway.pid(), 0);
        std::istringstream displays;
        ASSERT_TRUE(waitUntil(
            [&] {
                displays.str(readFile(DISPLAYS_FILE));
                displays.clear();
                return (bool)(displays >> xDisplay >> waylandDisplay >> swaySocket);
            },
            15000))
            << "sway did not come up:\n"
            << readFile(SWAY_LOG);
        ASSERT_TRUE(letRootIn(xDisplay)) << "cannot reach XWayland on " << xDisplay << ":\n" << readFile(SWAY_LOG);
    }

    std::vector<std::string> programs() const override
    {
        return {"/usr/bin/sway", "/usr/bin/Xwayland", "/usr/bin/grim", "/usr/bin/wtype", "/usr/bin/foot"};
    }

    virtual std::vector<std::string> outputs() const { return {"HEADLESS-1 mode " + OUTPUT_MODE}; }

    // What a client of the desktop needs to find it.
    std::vector<std::string> clientEnvironment() const
    {
        return {"WAYLAND_DISPLAY=" + waylandDisplay, "XDG_RUNTIME_DIR=" + RUNTIME_DIR, "SWAYSOCK=" + swaySocket,
                "LD_PRELOAD="};
    }

    bool swaymsg(const std::string &command)
    {
        Child child = startProcess({"/usr/bin/swaymsg", command}, "/", clientEnvironment());
        ProcessResult result = child.wait(10000);
        return result.exited && result.exitStatus == 0;
    }

    // The terminal on the output, with the keyboard focus. Ended already where
    // it never showed.
    Child openTerminalOn(const std::string &output)
    {
        Child terminal = startTerminal(clientEnvironment());
        std::string terminalWindow = std::string("[app_id=") + TERMINAL_APP_ID + "] ";
        if (!waitUntil([&] { return swaymsg(terminalWindow + "move container to output " + output); }, 15000) ||
            !swaymsg(terminalWindow + "focus"))
            terminal.end();
        return terminal;
    }

    // Keys as a keyboard types them: through the compositor, to the window it
    // gives the keyboard. wtype makes a virtual keyboard with a keymap of its
    // own each time, and XWayland's clients now and then lose the first key
    // after the keymap changes; each run therefore starts with a key that
    // nothing uses.
    void typeThroughCompositor(const std::vector<std::string> &keys)
    {
        std::vector<std::string> argv = {"/usr/bin/wtype", "-k", "F24", "-s", "50"};
        for (const std::string &key : keys)
            argv.insert(argv.end(), {"-k", key});
        Child wtype = startProcess(argv, "/", clientEnvironment());
        wtype.wait(10000);
    }

    std::optional<Span> standingWholeBar(const std::string &output = "", int height = HEIGHT)
    {
        return ::standingWholeBar([&] { return captureOutput(waylandDisplay, output); },
                                  [&](const std::vector<std::string> &keys) { typeThroughCompositor(keys); }, height);
    }

    Child sway;  // after its folder, so that it is ended first
    std::string xDisplay;
    std::string waylandDisplay;
    std::string swaySocket;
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

    Child terminal = openTerminalOn("HEADLESS-1");
    ASSERT_GT(terminal.pid(), 0) << "no terminal on the output:\n" << readFile(desktopFolder / "terminal.log");
    DemoRun demo = startDemo(DemoOptions().on(xDisplay).readme(OUTPUT_MODE + "\n"));
    Picture picture;
    ASSERT_TRUE(waitUntil([&] { return wholeBar(picture = captureOutput(waylandDisplay)).has_value(); }, 15000))
        << "no whole bar on the output";
    ASSERT_EQ(picture.width, WIDTH);
    EXPECT_TRUE(overlayBand(picture) == expectedOverlay) << "the overlay is not the top-left text of a plain X server";
    EXPECT_EQ(otherColours(picture), 0) << "pixels neither black, white nor red: scaled, filtered or decorated";
    int firstLeft = wholeBar(picture)->first;
    std::optional<Span> bar;
    EXPECT_TRUE(waitUntil(
        [&] { return (bar = wholeBar(captureOutput(waylandDisplay))) && bar->first != firstLeft; }, 5000))
        << "the bar stood still";

    bar = standingWholeBar();
    ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
    EXPECT_EQ(bar->length(), 5);
    std::vector<Span> column = runsInColumn(captureOutput(waylandDisplay), bar->first, WHITE);
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].first, BAR_TOP_ROW) << "the bar starts at the 0.75 line";
    EXPECT_EQ(column[0].last, HEIGHT - 1) << "the bar reaches the bottom row";

    typeThroughCompositor({"d"});
    EXPECT_TRUE(waitUntil([&] { return (bar = wholeBar(captureOutput(waylandDisplay))) && bar->length() == 6; }, 5000))
        << "d did not widen the bar to 6 pixels";

    typeThroughCompositor({"Escape"});
    ProcessResult result = demo.child.wait(5000);
    EXPECT_TRUE(result.exited) << "still running or killed: Escape from the keyboard did not reach the demo";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
    // The keyboard is the terminal's again.
    typeThroughCompositor({"z"});
    EXPECT_TRUE(waitUntil([&] { return readFile(terminalTyped()).find('z') != std::string::npos; }, 5000))
        << "the terminal did not get the keyboard back";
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

// Where the user starts the demo, what README.txt names, and where the
// picture is then: sway opens a full-screen window on the output that has the
// focus, whatever the window asks for.
struct OutputCase {
    const char *terminalOn;
    const char *readme;
    const char *pictureOn;
    const char *other;
    int width;  // of the output the picture is on
    int height;
    int barWidth;  // the 5-pixel bar, counted in README.txt's width
    bool exact;
};

TEST_F(SwayWithTwoOutputs, PictureOnTheTerminalsOutputExactWhereReadmeNamesItsModeKeysFromTheKeyboard)
{
    const OutputCase cases[] = {
        {"HEADLESS-1", "1024x768", "HEADLESS-1", "HEADLESS-2", 1024, 768, 5, true},
        {"HEADLESS-2", "1280x720", "HEADLESS-2", "HEADLESS-1", 1280, 720, 5, true},
        // The other output's mode: the picture stays on the terminal's
        // output, drawn to its size, and the demo says so.
        {"HEADLESS-1", "1280x720", "HEADLESS-1", "HEADLESS-2", 1024, 768, 4, false},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(std::string("terminal on ") + c.terminalOn + ", README.txt " + c.readme);
        Child terminal = openTerminalOn(c.terminalOn);
        ASSERT_GT(terminal.pid(), 0) << "no terminal on the output:\n" << readFile(desktopFolder / "terminal.log");
        TempFolder errors = makeTempFolder();
        DemoRun demo =
            startDemo(DemoOptions().on(xDisplay).readme(std::string(c.readme) + "\n").errorsTo(errors / "err"));
        Picture picture;
        ASSERT_TRUE(waitUntil(
            [&] { return drawnToTheOutput(picture = captureOutput(waylandDisplay, c.pictureOn), c.height); }, 15000))
            << "no whole bar with the heading at the top on " << c.pictureOn << " (" << picture.width << "x"
            << picture.height << ")";
        expectPictureFromTheCorner(picture, c.width, c.height);
        EXPECT_EQ(redPixels(captureOutput(waylandDisplay, c.other)), 0) << "the overlay shows on " << c.other;

        std::optional<Span> bar = standingWholeBar(c.pictureOn, c.height);
        ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
        EXPECT_EQ(bar->length(), c.barWidth);
        std::vector<Span> column = runsInColumn(captureOutput(waylandDisplay, c.pictureOn), bar->first, WHITE);
        ASSERT_EQ(column.size(), 1u);
        EXPECT_EQ(column[0].first, c.height / 8) << "the bar starts at the 0.75 line";
        EXPECT_EQ(column[0].last, c.height - 1) << "the bar reaches the bottom row";

        std::string said;
        if (c.exact) {
            EXPECT_EQ(readFile(errors / "err"), "") << "the picture is exact: nothing to say";
        } else {
            EXPECT_TRUE(waitUntil([&] { return !(said = readFile(errors / "err")).empty() && said.back() == '\n'; }, 10000))
                << "nothing said of a picture that is not exact";
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find("at 1024x768+0+0"), std::string::npos) << "not where the picture is: " << said;
            EXPECT_NE(said.find("start the demo from a terminal on the output at 1280x720+1024+0"), std::string::npos)
                << "not what the user can do: " << said;
        }

        typeThroughCompositor({"Escape"});
        ProcessResult result = demo.child.wait(5000);
        EXPECT_TRUE(result.exited) << "still running or killed: Escape from the keyboard did not reach the demo";
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFile(errors / "err"), said) << "more said than the one line";
    }
}

// One 1920x1080 output whose scale the test sets case by case. XWayland gives
// X programs the logical size (960x540 at scale 2), and sway draws what they
// draw that much larger: a 5-pixel bar in README.txt's 960x540 is 10 pixels
// wide on the monitor. The demo runs as the desktop's user, as a user starts
// it from the terminal: the compositor's socket is then its own.
class SwayWithAScaledOutput : public SwayDesktop {
protected:
    std::vector<std::string> outputs() const override { return {"HEADLESS-1 mode 1920x1080"}; }

    // The output at the scale, once XWayland's screen has the logical width.
    bool scaleOutput(const std::string &scale, int logicalWidth)
    {
        return swaymsg("output HEADLESS-1 scale " + scale) &&
               waitUntil([&] { return readScreenState(xDisplay).width == logicalWidth; }, 10000);
    }

    // The demo as the desktop's user, in a folder that user can read.
    DemoRun startDemoAsDesktopUser(const std::string &readme, const std::string &errors)
    {
        if (unprivilegedStart.empty())
            unprivilegedStart = reachableWithoutPrivilege({RUN_UNPRIVILEGED, demoBinary()}, copies);
        return startDemo(DemoOptions()
                             .on(xDisplay)
                             .binary(unprivilegedStart[0])
                             .arguments({unprivilegedStart[1]})
                             .environment({"WAYLAND_DISPLAY=" + waylandDisplay, "XDG_RUNTIME_DIR=" + RUNTIME_DIR})
                             .readme(readme + "\n")
                             .prepareFolder([](const std::string &folder) { chmod(folder.c_str(), 0755); })
                             .errorsTo(errors));
    }

    TempFolder copies;
    std::vector<std::string> unprivilegedStart;
};

// The picture each X pixel of which is a block of factor x factor pixels.
Picture scaledUp(const Picture &picture, int factor)
{
    Picture scaled;
    scaled.width = picture.width * factor;
    scaled.height = picture.height * factor;
    for (int y = 0; y < scaled.height; y++) {
        for (int x = 0; x < scaled.width; x++)
            scaled.pixels.push_back(picture.at(x / factor, y / factor));
    }
    return scaled;
}

// The bar in the bar row as the viewer sees it, filtered edges included: the
// one run of pixels that are not black, cut by no edge.
std::optional<Span> litBar(const Picture &picture)
{
    std::optional<Span> bar;
    int row = picture.height * 3 / 4;
    for (int x = 0; x < picture.width; x++) {
        if (picture.at(x, row) == BLACK)
            continue;
        if (bar && bar->last != x - 1)
            return std::nullopt;
        if (!bar)
            bar = Span{x, x};
        bar->last = x;
    }
    if (bar && (bar->first == 0 || bar->last == picture.width - 1))
        return std::nullopt;
    return bar;
}

// Whether strokes one X pixel wide come out one pixel wide in places and two
// in others, as a filter that takes the nearest X pixel makes them at a
// scale between 1 and 2.
bool unevenStrokes(const Picture &picture)
{
    bool one = false, two = false;
    for (int y = 0; y < picture.height / 8; y++) {
        for (const Span &run : runsInRow(picture, y, RED)) {
            one = one || run.length() == 1;
            two = two || run.length() == 2;
        }
    }
    return one && two;
}

struct ScaleCase {
    const char *scale;  // the output's
    int logicalWidth;   // XWayland's screen at that scale
    const char *readme;
    const char *said;  // what the one line says of the picture; nothing where it is exact
    int blocks;        // each X pixel as blocks of this many pixels; 0 at a scale that is no whole number
};

TEST_F(SwayWithAScaledOutput, TheLineNamesTheFactorTheViewerSeesAndThePictureIsWhatItSays)
{
    const ScaleCase cases[] = {
        {"1", 1920, "1920x1080", "", 1},
        {"2", 960, "960x540",
         "it is 960x540, which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 2.00 times "
         "as large, each of its pixels 2x2 on the monitor; set that output's scale to 1 and write 1920x1080 in "
         "README.txt for an exact picture",
         2},
        // The output's own mode: right on average, at half the resolution.
        {"2", 960, "1920x1080",
         "it is 960x540, which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 1.00 times "
         "as large, each of its pixels 2x2 on the monitor",
         2},
        {"1.5", 1280, "1280x720",
         "it is 1280x720, which the compositor scales 1.50 times to 1920x1080, and widths and steps come out 1.50 "
         "times as large, each of its pixels 1.50 wide on the monitor, with uneven or blurred edges",
         0},
    };
    std::string whyNot = whyNoUnprivilegedChild();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale + ", README.txt " + c.readme);
        ASSERT_TRUE(scaleOutput(c.scale, c.logicalWidth))
            << "XWayland's screen is " << readScreenState(xDisplay).width << " wide:\n" << readFile(SWAY_LOG);
        // The overlay as a plain X server of XWayland's size shows it.
        Picture reference;
        {
            DemoRun plain = startDemo(
                DemoOptions().screen(c.logicalWidth, c.logicalWidth * 9 / 16).readme(std::string(c.readme) + "\n"));
            ASSERT_TRUE(waitForBar(plain)) << "no bar on the plain X server";
            reference = captureScreen(plain.display);
        }
        Child terminal = openTerminalOn("HEADLESS-1");
        ASSERT_GT(terminal.pid(), 0) << "no terminal on the output:\n" << readFile(desktopFolder / "terminal.log");
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemoAsDesktopUser(c.readme, errors / "err");
        Picture picture;
        ASSERT_TRUE(waitUntil(
            [&] { return litBar(picture = captureOutput(waylandDisplay)) && firstRedRow(picture) >= 0; }, 15000))
            << "no bar on the output:\n" << readFile(errors / "err");
        ASSERT_EQ(picture.width, 1920);
        ASSERT_EQ(picture.height, 1080);
        if (c.blocks > 0) {
            // The overlay is the plain server's, each pixel a block.
            std::vector<uint32_t> expected = overlayBand(scaledUp(reference, c.blocks), 1080);
            EXPECT_TRUE(waitUntil([&] { return overlayBand(captureOutput(waylandDisplay), 1080) == expected; }, 5000))
                << "the overlay is not the plain X server's in blocks of " << c.blocks;
        }

        std::string said;
        if (*c.said) {
            EXPECT_TRUE(
                waitUntil([&] { return !(said = readFile(errors / "err")).empty() && said.back() == '\n'; }, 10000))
                << "nothing said of a scaled picture";
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }

        // Stopped, the bar is README.txt's 5 pixels times the factor said, to
        // within the blocks the X pixels become.
        std::optional<Span> bar = ::standingWholeBar(
            [&] { return captureOutput(waylandDisplay); },
            [&](const std::vector<std::string> &keys) { typeThroughCompositor(keys); }, 1080, litBar);
        ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
        // Where nothing is said, the picture is taken to be exact.
        size_t factorAt = said.find("come out ");
        double factor = factorAt == std::string::npos ? 1.0 : atof(said.c_str() + factorAt + strlen("come out "));
        picture = captureOutput(waylandDisplay);
        if (c.blocks > 0) {
            EXPECT_LT(abs(bar->length() - (int)lround(5 * factor)), c.blocks) << "a " << bar->length() << "-pixel bar";
            EXPECT_EQ(bar->first % c.blocks, 0) << "the bar's edge is not on a block's";
            EXPECT_EQ(bar->length() % c.blocks, 0) << "the bar is not whole blocks";
            EXPECT_EQ(otherColours(picture), 0) << "pixels neither black, white nor red: not whole blocks";
        } else {
            EXPECT_LE(fabs(bar->length() - 5 * factor), 1.0) << "a " << bar->length() << "-pixel bar";
            EXPECT_TRUE(otherColours(picture) > 0 || unevenStrokes(picture))
                << "the overlay's strokes are neither blurred nor of uneven widths";
        }

        typeThroughCompositor({"Escape"});
        ProcessResult result = demo.child.wait(5000);
        EXPECT_TRUE(result.exited) << "still running or killed: Escape from the keyboard did not reach the demo";
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, "") << "standard output keeps README.txt's two messages only";
        EXPECT_EQ(readFile(errors / "err"), said) << "more said than the one line";
    }
}

// Turned on its side, the output gives its mode as it is driven (1920x1080),
// XWayland the monitor as the viewer sees it (540x960 at scale 2).
TEST_F(SwayWithAScaledOutput, ATurnedOutputIsScaledByItsTurnedMode)
{
    std::string whyNot = whyNoUnprivilegedChild();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    ASSERT_TRUE(swaymsg("output HEADLESS-1 transform 90"));
    ASSERT_TRUE(scaleOutput("2", 540)) << "XWayland's screen is " << readScreenState(xDisplay).width << " wide";
    Child terminal = openTerminalOn("HEADLESS-1");
    ASSERT_GT(terminal.pid(), 0) << "no terminal on the output:\n" << readFile(desktopFolder / "terminal.log");
    TempFolder errors = makeTempFolder();
    DemoRun demo = startDemoAsDesktopUser("540x960", errors / "err");
    std::string said;
    EXPECT_TRUE(waitUntil([&] { return !(said = readFile(errors / "err")).empty() && said.back() == '\n'; }, 15000))
        << "nothing said of a scaled picture";
    EXPECT_NE(said.find("it is 540x960, which the compositor scales 2.00 times to 1080x1920, and widths and steps come "
                        "out 2.00 times as large"),
              std::string::npos)
        << said;
    Picture picture;
    ASSERT_TRUE(waitUntil(
        [&] { return litBar(picture = captureOutput(waylandDisplay)) && firstRedRow(picture) >= 0; }, 15000))
        << "no bar on the output";
    EXPECT_EQ(picture.width, 1080);
    std::optional<Span> bar = ::standingWholeBar(
        [&] { return captureOutput(waylandDisplay); },
        [&](const std::vector<std::string> &keys) { typeThroughCompositor(keys); }, 1920, litBar);
    ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
    EXPECT_EQ(bar->length(), 10);
    typeThroughCompositor({"Escape"});
    ProcessResult result = demo.child.wait(5000);
    EXPECT_TRUE(result.exited && result.exitStatus == 0);
}

// GNOME's compositor on its own, headless, with two virtual monitors as it
// lays them out: 1280x720 at +0+0 (primary, connector Meta-1) and 1024x768 at
// +1280+0 (Meta-0). It runs as root here, on a session bus of the test's own,
// with PipeWire and WirePlumber for its screen casts.
class MutterWithTwoMonitors : public PrivateDesktop {
protected:
    void startDesktop() override
    {
        runtimeDir = desktopFolder / "runtime";
        mkdir(runtimeDir.c_str(), 0700);
        busAddress = "unix:path=" + desktopFolder / "bus";
        bus = startProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress},
                           "/", {"LD_PRELOAD="}, desktopFolder / "bus.log");
        ASSERT_TRUE(waitUntil([&] { return access((desktopFolder / "bus").c_str(), F_OK) == 0; }, 10000))
            << "no session bus:\n" << readFile(desktopFolder / "bus.log");
        mutter = startProcess({"/usr/bin/mutter", "--headless", "--wayland", "--virtual-monitor", "1024x768",
                               "--virtual-monitor", "1280x720"},
                              "/", desktopEnvironment(), desktopFolder / "mutter.log");
        mutter.endsWith(SIGTERM, 5000);
        std::string log;
        size_t at = std::string::npos;
        ASSERT_TRUE(waitUntil(
            [&] {
                log = readFile(desktopFolder / "mutter.log");
                at = log.find("Using public X11 display ");
                return at != std::string::npos && log.find(',', at) != std::string::npos &&
                       access((runtimeDir + "/wayland-0").c_str(), F_OK) == 0;
            },
            15000))
            << "mutter did not come up:\n" << log;
        at += strlen("Using public X11 display ");
        xDisplay = log.substr(at, log.find(',', at) - at);
        for (const char *program : {"/usr/bin/pipewire", "/usr/bin/wireplumber"}) {
            media.push_back(startProcess({program}, "/", desktopEnvironment(),
                                         desktopFolder / (std::string(strrchr(program, '/') + 1) + ".log")));
        }
        ASSERT_TRUE(waitUntil([&] { return access((runtimeDir + "/pipewire-0").c_str(), F_OK) == 0; }, 10000))
            << "PipeWire did not come up:\n" << readFile(desktopFolder / "pipewire.log");
        std::string problem;
        ASSERT_TRUE(session.open(busAddress, &problem)) << problem;
    }

    // mutter alone first: it then ends its XWayland and takes its lock files
    // in /tmp along, which it leaves behind where both get the signal at once.
    void TearDown() override
    {
        if (mutter.pid() > 0 && kill(mutter.pid(), SIGTERM) == 0)
            mutter.wait(5000);
    }

    std::vector<std::string> programs() const override
    {
        return {"/usr/bin/mutter", "/usr/bin/Xwayland", "/usr/bin/dbus-daemon", "/usr/bin/pipewire",
                "/usr/bin/wireplumber", "/usr/bin/gst-launch-1.0", "/usr/bin/foot"};
    }

    // The desktop's programs and clients: its bus, its runtime folder, and
    // settings and caches kept in the test's folder.
    std::vector<std::string> desktopEnvironment() const
    {
        return {"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "XDG_RUNTIME_DIR=" + runtimeDir, "WAYLAND_DISPLAY=wayland-0",
                "HOME=" + desktopFolder.path(), "XDG_CONFIG_HOME=" + desktopFolder / "config",
                "XDG_CACHE_HOME=" + desktopFolder / "cache", "XDG_DATA_HOME=" + desktopFolder / "data",
                "GSETTINGS_BACKEND=memory", "DISPLAY=", "LD_PRELOAD="};
    }

    // mutter's XWayland lets in only clients with its cookie.
    std::string xAuthority() const
    {
        for (const std::string &name : filesIn(runtimeDir)) {
            if (name.rfind(".mutter-Xwaylandauth.", 0) == 0)
                return runtimeDir + "/" + name;
        }
        return "";
    }

    Picture capture(const std::string &connector, int width, int height)
    {
        return session.capture(connector, width, height, desktopEnvironment());
    }

    std::string runtimeDir;
    std::string busAddress;
    std::string xDisplay;
    // Declared in the order they start, so that they end the other way round.
    Child bus;
    Child mutter;
    std::vector<Child> media;
    MutterSession session;
};

struct MonitorCase {
    const char *readme;
    const char *connector;
    const char *other;
    int width;
    int height;
    int otherWidth;
    int otherHeight;
};

TEST_F(MutterWithTwoMonitors, ExactPictureOnTheMonitorWhoseModeReadmeNamesKeysFromTheKeyboardAndTheTerminalsBack)
{
    const MonitorCase cases[] = {
        {"1280x720", "Meta-1", "Meta-0", 1280, 720, 1024, 768},
        {"1024x768", "Meta-0", "Meta-1", 1024, 768, 1280, 720},
    };
    for (const MonitorCase &c : cases) {
        SCOPED_TRACE(std::string("README.txt ") + c.readme);
        // The terminal has the keyboard before the demo starts.
        Child terminal = startTerminal(desktopEnvironment());
        ASSERT_TRUE(waitUntil(
            [&] {
                session.type({"a"});
                return readFile(terminalTyped()).find('a') != std::string::npos;
            },
            15000))
            << "the terminal never got the keyboard:\n" << readFile(desktopFolder / "terminal.log");
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemo(DemoOptions()
                                     .on(xDisplay)
                                     .environment({"XAUTHORITY=" + xAuthority()})
                                     .readme(std::string(c.readme) + "\n")
                                     .errorsTo(errors / "err"));
        Picture picture;
        ASSERT_TRUE(waitUntil([&] { return drawnToTheOutput(picture = capture(c.connector, c.width, c.height), c.height); },
                              15000))
            << "no whole bar with the heading at the top on " << c.connector << ":\n" << readFile(errors / "err");
        expectPictureFromTheCorner(picture, c.width, c.height);
        EXPECT_EQ(redPixels(capture(c.other, c.otherWidth, c.otherHeight)), 0) << "the overlay shows on " << c.other;

        std::optional<Span> bar = standingWholeBar([&] { return capture(c.connector, c.width, c.height); },
                                                   [&](const std::vector<std::string> &keys) { session.type(keys); },
                                                   c.height);
        ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
        EXPECT_EQ(bar->length(), 5);
        std::vector<Span> column = runsInColumn(capture(c.connector, c.width, c.height), bar->first, WHITE);
        ASSERT_EQ(column.size(), 1u);
        EXPECT_EQ(column[0].first, c.height / 8) << "the bar starts at the 0.75 line";
        EXPECT_EQ(column[0].last, c.height - 1) << "the bar reaches the bottom row";

        session.type({"Escape"});
        ProcessResult result = demo.child.wait(5000);
        EXPECT_TRUE(result.exited) << "still running or killed: Escape from the keyboard did not reach the demo";
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFile(errors / "err"), "") << "the picture is exact: nothing to say";
        session.type({"b"});
        EXPECT_TRUE(waitUntil([&] { return readFile(terminalTyped()).find('b') != std::string::npos; }, 5000))
            << "the terminal did not get the keyboard back";
    }
}

}  // namespace
