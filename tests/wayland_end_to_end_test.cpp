// The real binary on Wayland desktops, one table of them: sway on headless
// outputs and mutter with virtual monitors, each with XWayland, the demo
// started as a user starts it, from a Wayland terminal (foot) that has the
// keyboard; the picture read back from each of the compositor's outputs (grim
// on sway, a frame of mutter's screen cast), keys typed through the compositor
// as a keyboard types them (wtype's virtual keyboard on sway, mutter's
// remote-desktop interface). Keys typed through XTEST on the XWayland display
// would go straight to the X focus and prove nothing: the compositor decides
// which window gets the keyboard.
//
// The test moves its own process into a private mount and network namespace
// (X sockets and abstract sockets of its own), so that the XWayland display it
// starts can never meet another X server on the machine; that is why it is a
// program of its own.
#include "harness/layout.h"
#include "support/demo_run.h"
#include "support/mutter_session.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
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

// sway refuses to run as root, so the compositor runs as the unprivileged
// account (becomeUnprivileged). The compositor's files, in a folder of the run's own.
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

// One headless output per line of outputs, each as sway's configuration
// gives an output its mode and place ("HEADLESS-1 mode 1280x720 position 0 0").
Child startSway(const std::vector<std::string> &outputs)
{
    const passwd *user = getpwnam(UNPRIVILEGED_ACCOUNT);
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
            becomeUnprivileged();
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
            becomeUnprivileged();
            Display *connection = XOpenDisplay(display.c_str());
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

enum class Compositor { SWAY, MUTTER };
// How keys are typed: wtype's virtual keyboard through sway, or mutter's
// remote-desktop interface.
enum class Keys { WTYPE, REMOTE_DESKTOP };
// How the picture is taken: grim's capture of one of sway's outputs, or one
// frame of mutter's screen cast of a monitor through PipeWire.
enum class Pictures { GRIM, SCREEN_CAST };

// An output (sway's name) or monitor (mutter's connector), as big as the
// viewer sees it.
struct Shown {
    const char *output;
    int width;
    int height;
};

// One start of the demo on the desktop, and the picture it must give.
struct Start {
    const char *setting;     // a sway command that changes the outputs first, or nullptr
    int xWidth;              // XWayland's screen width once it took effect, 0 where nothing changes
    const char *terminalOn;  // the output the terminal is moved to; nullptr: where the compositor opens it
    const char *readme;
    bool asDesktopUser;      // started as the desktop's user, with its Wayland socket, as from its terminal
    Shown picture;           // where the picture is
    Shown other;             // an output that shows nothing of it; no output for none
    int pixel;               // an X pixel as pixel x pixel on the monitor; 0 at a scale that is no whole number
    double barWidth;         // the 5-pixel bar on the monitor, to within a block (to a pixel at no whole scale)
    int widened;             // its width after d, 0 where d is not typed
    std::vector<const char *> said;  // what the one line on standard error holds; nothing where the picture is exact
};

// A desktop, what it runs on, how its keys are typed and its pictures
// taken, and the demo's starts on it one after another.
struct DesktopCase {
    const char *name;
    Compositor compositor;
    std::vector<std::string> outputs;  // sway's configuration of each, or mutter's virtual monitors' sizes
    Keys keys;
    Pictures pictures;
    std::vector<Start> starts;
};

// For GoogleTest's messages: a desktop by its name.
void PrintTo(const DesktopCase &desktop, std::ostream *out)
{
    *out << desktop.name;
}

const Shown NO_OUTPUT = {nullptr, 0, 0};

const DesktopCase DESKTOPS[] = {
    // One 1920x1080 output whose scale sway sets start by start. XWayland
    // gives X programs the logical size (960x540 at scale 2), and sway draws
    // what they draw that much larger: a 5-pixel bar in README.txt's 960x540
    // is 10 pixels wide on the monitor. Turned on its side, the output gives
    // its mode as it is driven (1920x1080), XWayland the monitor as the viewer
    // sees it (540x960 at scale 2).
    {"SwayOneOutputScaledAndTurned",
     Compositor::SWAY,
     {"HEADLESS-1 mode 1920x1080"},
     Keys::WTYPE,
     Pictures::GRIM,
     {
         // At its own resolution, by root, whom the compositor's socket is not given.
         {nullptr, 0, "HEADLESS-1", "1920x1080", false, {"HEADLESS-1", 1920, 1080}, NO_OUTPUT, 1, 5, 6, {}},
         {nullptr, 0, "HEADLESS-1", "1920x1080", true, {"HEADLESS-1", 1920, 1080}, NO_OUTPUT, 1, 5, 6, {}},
         {"output HEADLESS-1 scale 2", 960, "HEADLESS-1", "960x540", true, {"HEADLESS-1", 1920, 1080}, NO_OUTPUT, 2,
          10, 12,
          {"put the window on HEADLESS-1, so", "it is 960x540, which the compositor scales 2.00 times to 1920x1080, "
           "and widths and steps come out 2.00 times as large, each of its pixels 2x2 on the monitor; set HEADLESS-1's "
           "scale to 1 and write 1920x1080 in README.txt for an exact picture"}},
         // The output's own mode: right on average, at half the resolution.
         {nullptr, 0, "HEADLESS-1", "1920x1080", true, {"HEADLESS-1", 1920, 1080}, NO_OUTPUT, 2, 5, 0,
          {"it is 960x540, which the compositor scales 2.00 times to 1920x1080, and widths and steps come out 1.00 "
           "times as large, each of its pixels 2x2 on the monitor; set HEADLESS-1's scale to 1 and write 1920x1080"}},
         {"output HEADLESS-1 scale 1.5", 1280, "HEADLESS-1", "1280x720", true, {"HEADLESS-1", 1920, 1080}, NO_OUTPUT,
          0, 7.5, 0,
          {"it is 1280x720, which the compositor scales 1.50 times to 1920x1080, and widths and steps come out 1.50 "
           "times as large, each of its pixels 1.50 wide on the monitor, with uneven or blurred edges"}},
         {"output HEADLESS-1 transform 90 scale 2", 540, "HEADLESS-1", "540x960", true, {"HEADLESS-1", 1080, 1920},
          NO_OUTPUT, 2, 10, 12,
          {"it is 540x960, which the compositor scales 2.00 times to 1080x1920, and widths and steps come out 2.00 "
           "times as large", "write 1080x1920 in README.txt"}},
     }},
    // Two outputs side by side, as a laptop with a monitor beside it:
    // XWayland's screen spans both. sway opens a full-screen window on the
    // output that has the focus, whatever the window asks for.
    {"SwayTwoOutputs",
     Compositor::SWAY,
     {"HEADLESS-1 mode 1024x768 position 0 0", "HEADLESS-2 mode 1280x720 position 1024 0"},
     Keys::WTYPE,
     Pictures::GRIM,
     {
         {nullptr, 0, "HEADLESS-1", "1024x768", false, {"HEADLESS-1", 1024, 768}, {"HEADLESS-2", 1280, 720}, 1, 5, 6,
          {}},
         {nullptr, 0, "HEADLESS-2", "1280x720", false, {"HEADLESS-2", 1280, 720}, {"HEADLESS-1", 1024, 768}, 1, 5, 6,
          {}},
         // The other output's mode: the picture stays on the terminal's
         // output, drawn to its size, and the demo says so, naming the
         // outputs as the desktop does where it may read them.
         {nullptr, 0, "HEADLESS-1", "1280x720", true, {"HEADLESS-1", 1024, 768}, {"HEADLESS-2", 1280, 720}, 1, 4, 0,
          {"put the window on HEADLESS-1, so", "it is 1024x768, and widths and steps come out 0.80 times as large; "
           "HEADLESS-2 shows 1280x720 to X programs, pixel for pixel: start the demo from a terminal on it"}},
         // Without its socket (started by root), by XWayland's names.
         {nullptr, 0, "HEADLESS-1", "1280x720", false, {"HEADLESS-1", 1024, 768}, {"HEADLESS-2", 1280, 720}, 1, 4, 0,
          {"put the window on XWAYLAND0, so", "0.80 times as large; XWAYLAND1 shows 1280x720"}},
     }},
    // A 1280x720 output at scale 1 with a 1920x1080 one to its right at 2,
    // then at 1.5, where both are 1280x720 to X programs; the demo started
    // on either. The line names the output the window is on, or there is
    // none where the picture is exact.
    {"SwayScaledOutputBesideAnother",
     Compositor::SWAY,
     {"HEADLESS-1 mode 1280x720 position 0 0", "HEADLESS-2 mode 1920x1080 position 1280 0"},
     Keys::WTYPE,
     Pictures::GRIM,
     {
         {"output HEADLESS-2 scale 2", 2240, "HEADLESS-2", "1920x1080", true, {"HEADLESS-2", 1920, 1080},
          {"HEADLESS-1", 1280, 720}, 2, 5, 0,
          {"put the window on HEADLESS-2, so", "it is 960x540, which the compositor scales 2.00 times to 1920x1080, "
           "and widths and steps come out 1.00 times as large, each of its pixels 2x2 on the monitor; set "
           "HEADLESS-2's scale to 1 and write 1920x1080 in README.txt for an exact picture"}},
         {nullptr, 0, "HEADLESS-1", "1280x720", true, {"HEADLESS-1", 1280, 720}, {"HEADLESS-2", 1920, 1080}, 1, 5, 6,
          {}},
         {nullptr, 0, "HEADLESS-1", "1920x1080", true, {"HEADLESS-1", 1280, 720}, {"HEADLESS-2", 1920, 1080}, 1,
          10.0 / 3, 0,
          {"put the window on HEADLESS-1, so", "it is 1280x720, and widths and steps come out 0.67 times as large; "
           "start the demo from a terminal on HEADLESS-2, set HEADLESS-2's scale to 1 and write 1920x1080"}},
         {"output HEADLESS-2 scale 1.5", 2560, "HEADLESS-2", "1280x720", true, {"HEADLESS-2", 1920, 1080},
          {"HEADLESS-1", 1280, 720}, 0, 7.5, 0,
          {"put the window on HEADLESS-2, so", "it is 1280x720, which the compositor scales 1.50 times to 1920x1080, "
           "and widths and steps come out 1.50 times as large", "HEADLESS-1 shows 1280x720 to X programs too, pixel "
           "for pixel: start the demo from a terminal on it"}},
         {nullptr, 0, "HEADLESS-1", "1280x720", true, {"HEADLESS-1", 1280, 720}, {"HEADLESS-2", 1920, 1080}, 1, 5, 6,
          {}},
     }},
    // The other order: the scaled output first, at 1.5 and then at 2, with
    // the unscaled one moved to stay beside it.
    {"SwayScaledOutputFirst",
     Compositor::SWAY,
     {"HEADLESS-1 mode 1920x1080 position 0 0", "HEADLESS-2 mode 1280x720 position 1920 0"},
     Keys::WTYPE,
     Pictures::GRIM,
     {
         {"output HEADLESS-1 scale 1.5; output HEADLESS-2 position 1280 0", 2560, "HEADLESS-2", "1280x720", true,
          {"HEADLESS-2", 1280, 720}, {"HEADLESS-1", 1920, 1080}, 1, 5, 6, {}},
         {nullptr, 0, "HEADLESS-1", "1280x720", true, {"HEADLESS-1", 1920, 1080}, {"HEADLESS-2", 1280, 720}, 0, 7.5,
          0,
          {"put the window on HEADLESS-1, so", "1.50 times as large", "HEADLESS-2 shows 1280x720 to X programs too, "
           "pixel for pixel: start the demo from a terminal on it"}},
         {"output HEADLESS-1 scale 2; output HEADLESS-2 position 960 0", 2240, "HEADLESS-1", "1920x1080", true,
          {"HEADLESS-1", 1920, 1080}, {"HEADLESS-2", 1280, 720}, 2, 5, 0,
          {"put the window on HEADLESS-1, so", "scales 2.00 times to 1920x1080, and widths and steps come out 1.00 "
           "times as large", "set HEADLESS-1's scale to 1 and write 1920x1080"}},
         {nullptr, 0, "HEADLESS-2", "1280x720", true, {"HEADLESS-2", 1280, 720}, {"HEADLESS-1", 1920, 1080}, 1, 5, 6,
          {}},
     }},
    // GNOME's compositor on its own, headless, with two virtual monitors as
    // it lays them out: 1280x720 at +0+0 (primary, connector Meta-1) and
    // 1024x768 at +1280+0 (Meta-0). It runs as root here, on a session bus of
    // the test's own, with PipeWire and WirePlumber for its screen casts. The
    // picture is on the monitor whose mode README.txt names.
    {"MutterTwoMonitors",
     Compositor::MUTTER,
     {"1024x768", "1280x720"},
     Keys::REMOTE_DESKTOP,
     Pictures::SCREEN_CAST,
     {
         {nullptr, 0, nullptr, "1280x720", false, {"Meta-1", 1280, 720}, {"Meta-0", 1024, 768}, 1, 5, 6, {}},
         {nullptr, 0, nullptr, "1024x768", false, {"Meta-0", 1024, 768}, {"Meta-1", 1280, 720}, 1, 5, 6, {}},
     }},
};

// A desktop of the table, running in private mount and network namespaces,
// so that the XWayland display its compositor starts meets no other X server;
// its files in a folder of its own.
class OnADesktop : public testing::TestWithParam<DesktopCase> {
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
        if (GetParam().compositor == Compositor::SWAY)
            startSwayDesktop();
        else
            startMutterDesktop();
    }

    // mutter alone first: it then ends its XWayland and takes its lock files
    // in /tmp along, which it leaves behind where both get the signal at once.
    void TearDown() override
    {
        if (mutter.pid() > 0 && kill(mutter.pid(), SIGTERM) == 0)
            mutter.wait(5000);
    }

    std::vector<std::string> programs() const
    {
        if (GetParam().compositor == Compositor::SWAY)
            return {"/usr/bin/sway", "/usr/bin/Xwayland", "/usr/bin/grim", "/usr/bin/wtype", "/usr/bin/foot"};
        return {"/usr/bin/mutter", "/usr/bin/Xwayland", "/usr/bin/dbus-daemon", "/usr/bin/pipewire",
                "/usr/bin/wireplumber", "/usr/bin/gst-launch-1.0", "/usr/bin/foot"};
    }

    void startSwayDesktop()
    {
        placeDesktopFilesIn(desktopFolder.path());
        sway = startSway(GetParam().outputs);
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

    void startMutterDesktop()
    {
        runtimeDir = desktopFolder / "runtime";
        mkdir(runtimeDir.c_str(), 0700);
        busAddress = "unix:path=" + desktopFolder / "bus";
        bus = startProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress},
                           "/", {"LD_PRELOAD="}, desktopFolder / "bus.log");
        ASSERT_TRUE(waitUntil([&] { return access((desktopFolder / "bus").c_str(), F_OK) == 0; }, 10000))
            << "no session bus:\n" << readFile(desktopFolder / "bus.log");
        std::vector<std::string> argv = {"/usr/bin/mutter", "--headless", "--wayland"};
        for (const std::string &monitor : GetParam().outputs)
            argv.insert(argv.end(), {"--virtual-monitor", monitor});
        mutter = startProcess(argv, "/", mutterEnvironment(), desktopFolder / "mutter.log");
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
        // WirePlumber, which links the screen casts' streams, connects to
        // PipeWire once and ends where PipeWire's socket is not there yet: it
        // starts after it, or every capture waits for a frame that never comes.
        media.push_back(startProcess({"/usr/bin/pipewire"}, "/", mutterEnvironment(), desktopFolder / "pipewire.log"));
        ASSERT_TRUE(waitUntil([&] { return access((runtimeDir + "/pipewire-0").c_str(), F_OK) == 0; }, 10000))
            << "PipeWire did not come up:\n" << readFile(desktopFolder / "pipewire.log");
        media.push_back(
            startProcess({"/usr/bin/wireplumber"}, "/", mutterEnvironment(), desktopFolder / "wireplumber.log"));
        std::string problem;
        ASSERT_TRUE(session.open(busAddress, &problem)) << problem;
    }

    // What the desktop's own programs said, where a picture did not come.
    std::string desktopSaid() const
    {
        std::string said;
        for (const char *log : {"mutter.log", "pipewire.log", "wireplumber.log"}) {
            std::string text = readFile(desktopFolder / log);
            if (!text.empty())
                said += std::string(log) + ":\n" + text;
        }
        return said;
    }

    // What a client of sway needs to find it.
    std::vector<std::string> swayEnvironment() const
    {
        return {"WAYLAND_DISPLAY=" + waylandDisplay, "XDG_RUNTIME_DIR=" + RUNTIME_DIR, "SWAYSOCK=" + swaySocket,
                "LD_PRELOAD="};
    }

    // mutter's programs and clients: its bus, its runtime folder, and
    // settings and caches kept in the test's folder.
    std::vector<std::string> mutterEnvironment() const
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

    bool swaymsg(const std::string &command)
    {
        Child child = startProcess({"/usr/bin/swaymsg", command}, "/", swayEnvironment());
        ProcessResult result = child.wait(10000);
        return result.exited && result.exitStatus == 0;
    }

    // Keys as a keyboard types them: through the compositor, to the window it
    // gives the keyboard. wtype makes a virtual keyboard with a keymap of its
    // own each time, and XWayland's clients now and then lose the first key
    // after the keymap changes; each run therefore starts with a key that
    // nothing uses.
    void type(const std::vector<std::string> &keys)
    {
        if (GetParam().keys == Keys::REMOTE_DESKTOP) {
            session.type(keys);
            return;
        }
        std::vector<std::string> argv = {"/usr/bin/wtype", "-k", "F24", "-s", "50"};
        for (const std::string &key : keys)
            argv.insert(argv.end(), {"-k", key});
        Child wtype = startProcess(argv, "/", swayEnvironment());
        wtype.wait(10000);
    }

    Picture capture(const Shown &shown)
    {
        if (GetParam().pictures == Pictures::SCREEN_CAST)
            return session.capture(shown.output, shown.width, shown.height, mutterEnvironment());
        return captureOutput(waylandDisplay, shown.output);
    }

    // What the terminal got from the keyboard.
    std::string terminalTyped() const { return desktopFolder / "typed"; }

    // A Wayland terminal (foot) that types what it gets into a file, as the
    // one a user starts the demo from, with the keyboard: moved to the output
    // and focused where one is named, otherwise typed into until it gets the
    // keys. Ended already where it never got them.
    Child openTerminal(const char *output)
    {
        bool onSway = GetParam().compositor == Compositor::SWAY;
        std::vector<std::string> environment = onSway ? swayEnvironment() : mutterEnvironment();
        environment.insert(environment.end(), {"HOME=" + desktopFolder.path(), "XDG_CONFIG_HOME=" + desktopFolder / "config",
                                               "XDG_CACHE_HOME=" + desktopFolder / "cache"});
        writeFile(terminalTyped(), "");
        Child terminal = startProcess({"/usr/bin/foot", "--app-id", TERMINAL_APP_ID, "sh", "-c",
                                       "stty -icanon -echo; exec cat > \"$0\"", terminalTyped()},
                                      "/", environment, desktopFolder / "terminal.log");
        bool ready;
        if (output) {
            std::string window = std::string("[app_id=") + TERMINAL_APP_ID + "] ";
            ready = waitUntil([&] { return swaymsg(window + "move container to output " + output); }, 15000) &&
                    swaymsg(window + "focus");
        } else {
            ready = waitUntil(
                [&] {
                    type({"a"});
                    return readFile(terminalTyped()).find('a') != std::string::npos;
                },
                15000);
        }
        if (!ready)
            terminal.end();
        return terminal;
    }

    // The demo started as the start says, on the desktop's XWayland: as the
    // desktop's user in a folder that user can read, or as root, who on
    // mutter needs its XWayland's cookie.
    DemoRun startDemoAs(const Start &start, const std::string &errors)
    {
        DemoOptions options = DemoOptions().on(xDisplay).readme(std::string(start.readme) + "\n").errorsTo(errors);
        if (!xAuthority().empty())
            options.environment({"XAUTHORITY=" + xAuthority()});
        if (start.asDesktopUser) {
            if (unprivilegedStart.empty())
                unprivilegedStart = reachableWithoutPrivilege({RUN_UNPRIVILEGED, demoBinary()}, copies);
            options.binary(unprivilegedStart[0])
                .arguments({unprivilegedStart[1]})
                .environment({"WAYLAND_DISPLAY=" + waylandDisplay, "XDG_RUNTIME_DIR=" + RUNTIME_DIR})
                .prepareFolder([](const std::string &folder) { chmod(folder.c_str(), 0755); });
        }
        return startDemo(options);
    }

    TempFolder desktopFolder;
    TempFolder copies;
    std::vector<std::string> unprivilegedStart;
    std::string xDisplay;
    // sway's
    std::string waylandDisplay;
    std::string swaySocket;
    // mutter's
    std::string runtimeDir;
    std::string busAddress;
    // Declared in the order they start, so that they end the other way round,
    // before their folder goes.
    Child sway;
    Child bus;
    Child mutter;
    std::vector<Child> media;
    MutterSession session;
};

// A frame drawn after the demo learnt the size the compositor gave its window:
// the frames before keep the viewport of the size it was made with, and where
// that was another output's, the heading stands lower or is cut off.
bool drawnToTheOutput(const Picture &picture, const Start &start)
{
    int heading = firstRedRow(picture);
    bool bar = start.pixel > 0 ? wholeBar(picture).has_value() : litBar(picture).has_value();
    return picture.width == start.picture.width && picture.height == start.picture.height && bar && heading >= 0 &&
           (start.pixel == 0 || heading < picture.height / 40);
}

std::string traceOf(const Start &start)
{
    return std::string(start.setting ? start.setting : "as it is") + ", terminal on " +
           (start.terminalOn ? start.terminalOn : "what the compositor chose") + ", README.txt " + start.readme +
           (start.asDesktopUser ? ", as the desktop's user" : ", as root");
}

TEST_P(OnADesktop, ThePictureIsWhereAndWhatTheLineSaysAndTheKeyboardReachesTheDemoAndComesBack)
{
    std::string whyNot = whyNoUnprivilegedChild();
    for (const Start &start : GetParam().starts) {
        SCOPED_TRACE(traceOf(start));
        if (start.asDesktopUser && !whyNot.empty())
            GTEST_SKIP() << whyNot;
        if (start.setting) {
            ASSERT_TRUE(swaymsg(start.setting) &&
                        waitUntil([&] { return readScreenState(xDisplay).width == start.xWidth; }, 10000))
                << "XWayland's screen is " << readScreenState(xDisplay).width << " wide:\n" << readFile(SWAY_LOG);
        }
        // The picture as a plain X server of XWayland's size shows it.
        Picture reference;
        if (start.pixel > 0) {
            DemoRun plain = startDemo(DemoOptions()
                                          .screen(start.picture.width / start.pixel, start.picture.height / start.pixel)
                                          .readme(std::string(start.readme) + "\n"));
            ASSERT_TRUE(waitForBar(plain)) << "no bar on the plain X server";
            reference = scaledUp(captureScreen(plain.display), start.pixel);
        }
        Child terminal = openTerminal(start.terminalOn);
        ASSERT_GT(terminal.pid(), 0) << "no terminal with the keyboard:\n" << readFile(desktopFolder / "terminal.log");
        TempFolder errors = makeTempFolder();
        DemoRun demo = startDemoAs(start, errors / "err");
        const Capture shown = [&] { return capture(start.picture); };
        const TypeKeys keys = [&](const std::vector<std::string> &typed) { type(typed); };
        const std::function<std::optional<Span>(const Picture &)> barIn = start.pixel > 0 ? wholeBar : litBar;

        Picture picture;
        ASSERT_TRUE(waitUntil([&] { return drawnToTheOutput(picture = shown(), start); }, 15000))
            << "no bar with the heading at the top on " << start.picture.output << " (" << picture.width << "x"
            << picture.height << "):\n" << readFile(errors / "err") << desktopSaid();
        if (start.pixel > 0) {
            EXPECT_TRUE(waitUntil([&] { return overlayBand(picture = shown()) == overlayBand(reference); }, 5000))
                << "the overlay is not a plain X server's, in blocks of " << start.pixel;
            EXPECT_EQ(otherColours(picture), 0) << "pixels neither black, white nor red: scaled, filtered, decorated or uncovered";
            expectOverlayFromTheCorner(picture, start.pixel);
        }
        if (start.other.output) {
            EXPECT_EQ(redPixels(capture(start.other)), 0) << "the overlay shows on " << start.other.output;
        }
        // A capture may show the top of one frame above the bottom of the
        // next, and so no bar in one piece.
        std::optional<Span> first;
        EXPECT_TRUE(waitUntil(
            [&] {
                std::optional<Span> now = barIn(shown());
                if (now && !first)
                    first = now;
                return now && now->first != first->first;
            },
            5000))
            << "the bar stood still";

        std::string said;
        if (!start.said.empty()) {
            EXPECT_TRUE(waitUntil([&] { return !(said = readFile(errors / "err")).empty() && said.back() == '\n'; }, 10000))
                << "nothing said of a picture that is not exact";
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            for (const char *part : start.said)
                EXPECT_NE(said.find(part), std::string::npos) << "not said: " << part << "\nsaid: " << said;
        }

        // Stopped, the bar is as wide as README.txt's 5 pixels come out, to
        // within the blocks the X pixels become. Without vertical sync the
        // output can show the top of one frame above the bottom of the next,
        // so its shape is judged while it stands.
        std::optional<Span> bar = stopTheBar(shown, keys, nullptr, barIn);
        ASSERT_TRUE(bar) << "could not stop the bar from the keyboard";
        picture = shown();
        if (start.pixel > 0) {
            EXPECT_LT(fabs(bar->length() - start.barWidth), start.pixel) << "a " << bar->length() << "-pixel bar";
            EXPECT_EQ(bar->first % start.pixel, 0) << "the bar's edge is not on a block's";
            EXPECT_EQ(bar->length() % start.pixel, 0) << "the bar is not whole blocks";
            EXPECT_EQ(otherColours(picture), 0) << "pixels neither black, white nor red: not whole blocks";
            expectBarFromTheLineToTheBottom(picture, *bar, start.pixel);
        } else {
            EXPECT_LE(fabs(bar->length() - start.barWidth), 1.0) << "a " << bar->length() << "-pixel bar";
            EXPECT_TRUE(otherColours(picture) > 0 || unevenStrokes(picture))
                << "the overlay's strokes are neither blurred nor of uneven widths";
        }
        if (start.widened) {
            // A key that XWayland lost after wtype's new keymap leaves the
            // bar as it was; it is typed again then, and only then. mutter's
            // remote-desktop keys are not lost, and its screen casts are slow
            // under load: typed once, the key has longer to show.
            // A key only slow to come, typed again, widens the bar twice:
            // each d it got widens it by the same step.
            const bool retyped = GetParam().keys == Keys::WTYPE;
            const int before = bar->length();
            const int step = start.widened - before;
            bool changed = false;
            int typed = 0;
            while (typed < (retyped ? 3 : 1) && !changed) {
                keys({"d"});
                typed++;
                changed = waitUntil([&] { return (bar = barIn(shown())) && bar->length() != before; },
                                    retyped ? 5000 : 15000);
            }
            const int widenedBy = changed ? bar->length() - before : 0;
            EXPECT_TRUE(changed && step > 0 && widenedBy % step == 0 && widenedBy / step >= 1 &&
                        widenedBy / step <= typed)
                << "d did not widen the bar to " << start.widened << " pixels (" << typed << " typed): it is "
                << (changed ? bar->length() : before) << " pixels wide";
        }

        expectEscapeEnds(demo.child, keys);
        EXPECT_EQ(readFile(errors / "err"), said) << "more said than the one line, or anything where the picture is exact";
        // The keyboard is the terminal's again.
        keys({"z"});
        EXPECT_TRUE(waitUntil([&] { return readFile(terminalTyped()).find('z') != std::string::npos; }, 5000))
            << "the terminal did not get the keyboard back";
    }
}

INSTANTIATE_TEST_SUITE_P(Wayland, OnADesktop, testing::ValuesIn(DESKTOPS),
                         [](const testing::TestParamInfo<DesktopCase> &info) { return std::string(info.param.name); });

}  // namespace
