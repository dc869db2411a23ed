// What only the Windows program shows, ghostrail.exe as GHOSTRAIL_BINARY run
// under Wine as GHOSTRAIL_EMULATOR (tests/windows/wine_emulator.sh, which sends
// Wine's messages to the file named in GHOSTRAIL_WINE_LOG): the start-up
// failures of the README.txt cases marked for it, with the Windows runtime's
// line end, vertical sync set through WGL, and a full picture although Wine
// hands the program the X server's DISPLAY. Then Start Ghostrail.cmd from the
// ZIP as it comes (GHOSTRAIL_WINDOWS_ZIP), started as a double click starts it
// (double-click.exe, GHOSTRAIL_DOUBLE_CLICK): the README.txt it writes, the
// picture, and its window held on errors.
#include "data/readme_cases.h"
#include "support/demo_run.h"
#include "support/windows_zip.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <utility>

namespace {

const int WIDTH = 800;
const int HEIGHT = 600;

// The Windows program is named by whoever runs these tests
// (scripts/check-windows.sh); without it they would start the Linux build.
class WindowsProgramNamed : public testing::Environment {
    void SetUp() override
    {
        const char *binary = getenv("GHOSTRAIL_BINARY");
        ASSERT_TRUE(binary && *binary) << "GHOSTRAIL_BINARY names no Windows program (scripts/check-windows.sh does)";
    }
};
testing::Environment *const WINDOWS_PROGRAM_NAMED = testing::AddGlobalTestEnvironment(new WindowsProgramNamed);

// The table's README.txt cases marked for Windows, which end in a message on
// standard output; text mode writes its line end as CR LF.
TEST(WindowsProgram, StartupFailuresPrintTheirMessagesAndEndWith255)
{
    int checked = 0;
    for (const ReadmeCase &c : README_CASES) {
        if (!(c.runs & WINDOWS))
            continue;
        checked++;
        ASSERT_FALSE(c.reads() || c.stream != TO_STANDARD_OUTPUT)
            << c.name << ": the Windows cases end with a message on standard output";
        std::string why = "not made";
        DemoRun run = startDemo(DemoOptions().prepareFolder(
            [&](const std::string &folder) { why = makeReadme(c, folder + "/README.txt"); }));
        ASSERT_EQ(why, "") << c.name;
        ProcessResult result = run.child.wait(30000);
        std::string output = c.message;
        for (size_t at = 0; (at = output.find('\n', at)) != std::string::npos; at += 2)
            output.replace(at, 1, "\r\n");
        EXPECT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.output, output) << c.name;
    }
    EXPECT_GT(checked, 0) << "the table marks no case for Windows";
}

// --help names the page of the ZIP that tells how to run the demo, which the
// ZIP holds, and no manual page, which it does not.
TEST(WindowsProgram, HelpNamesThePageOfTheZip)
{
    DemoRun run = startDemo(DemoOptions().arguments({"--help"}));
    ProcessResult result = run.child.wait(30000);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << "status " << result.exitStatus;
    EXPECT_NE(result.output.find("docs\\windows.html in the ZIP's folder.\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("man "), std::string::npos) << result.output;
    TempFolder unpacked = makeTempFolder();
    std::string folder = unpackWindowsZip(unpacked.path());
    ASSERT_FALSE(folder.empty()) << "the ZIP " << windowsZip() << " does not unpack into one folder";
    std::vector<std::string> files = filesBelow(folder);
    EXPECT_NE(std::find(files.begin(), files.end(), "docs/windows.html"), files.end()) << "no docs/windows.html in the ZIP";
}

// A rate the display lacks at README.txt's size is said with the rate the
// display runs at instead as Windows reports it, in whole hertz, or that it
// reports none; never a whole number printed as 60.00, nor 0.00 Hz.
TEST(WindowsProgram, AMissingRateIsSaidAsWindowsReportsTheRate)
{
    TempFolder errors = makeTempFolder();
    DemoRun run = startDemo(DemoOptions().screen(WIDTH, HEIGHT).readme("800x600@85\n").errorsTo(errors / "err"));
    ASSERT_TRUE(waitForBar(run)) << "no bar appeared";
    expectEscapeEnds(run);
    std::string said = readFile(errors / "err");
    EXPECT_TRUE(std::regex_match(said, std::regex("ghostrail: \\S+ has no 800x600 at 85 Hz, (so it runs at what Windows "
                                                  "reports as [1-9][0-9]* Hz, in whole hertz|and the rate it runs at "
                                                  "instead is not reported)\r\n")))
        << said;
}

// The demo's picture on the whole screen, once it has settled there (the demo's
// own window reaches its place a few frames after its first picture), as a
// viewer sees it: one bar from the bottom row up to the 0.75 line and the
// overlay from the top-left corner. In game mode the bar is exactly as wide
// as set; otherwise README.txt's width is not the screen's, and widths scale
// with it.
void expectThePictureCoversTheScreen(const std::string &display, bool gameMode)
{
    Picture picture;
    std::optional<Span> bar;
    waitUntil([&] {
        picture = captureScreen(display);
        bar = wholeBar(picture);
        int heading = firstRedRow(picture);
        if (!bar || heading < 0 || heading >= picture.height / 40)
            return false;
        // Drawn to the window's size, the picture reaches its rows once the window is full screen.
        std::vector<Span> column = runsInColumn(picture, bar->first + bar->length() / 2, WHITE);
        return column.size() == 1 && column[0].first == picture.height / 8;
    }, 10000);
    ASSERT_TRUE(bar) << "no whole bar";
    if (gameMode) {
        EXPECT_EQ(bar->length(), 5);
    }
    expectBarFromTheLineToTheBottom(picture, *bar);
    expectOverlayFromTheCorner(picture);
}

TEST(WindowsProgram, PictureCoversTheScreenWithTheDisplayVariableSet)
{
    // startDemo hands the program DISPLAY=:N, which Wine passes on to it. A
    // mode the screen lacks leaves the demo in a window of its own, which the
    // window system first fits to the screen with a title bar's room; its
    // picture must still cover the screen from the top edge.
    const struct {
        const char *readme;
        bool gameMode;
    } cases[] = {
        {"800x600\n", true},
        {"640x480\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.readme);
        DemoRun run = startDemo(DemoOptions().screen(WIDTH, HEIGHT).readme(c.readme));
        ASSERT_TRUE(waitForBar(run)) << "no bar appeared";
        expectThePictureCoversTheScreen(run.display, c.gameMode);
        // What the taskbar and Alt-Tab show; Wine gives the X window the same name.
        EXPECT_NE(findWindowNamed(run.display, "Ghostrail"), 0u) << "no window titled Ghostrail";
        EXPECT_EQ(findWindowNamed(run.display, "FREEGLUT"), 0u) << "the window is titled FREEGLUT";
    }
}

TEST(WindowsProgram, VerticalSyncReachesTheDriverAsOneZeroOne)
{
    TempFolder logFolder = makeTempFolder();
    std::string log = logFolder / "wine.log";
    DemoRun run = startDemo(DemoOptions().readme("640x480\n").environment({"WINEDEBUG=+wgl", "GHOSTRAIL_WINE_LOG=" + log}));
    EXPECT_TRUE(waitForBar(run)) << "no bar appeared";
    expectEscapeEnds(run);

    // Wine's X11 driver traces each call as "...X11DRV_wglSwapIntervalEXT (N)".
    std::string trace = readFile(log);
    std::regex call("wglSwapIntervalEXT \\((-?[0-9]+)\\)");
    std::string intervals;
    for (std::sregex_iterator it(trace.begin(), trace.end(), call), end; it != end; ++it)
        intervals += (*it)[1].str() + " ";
    EXPECT_EQ(intervals, "1 0 1 ");
}

const char *const MARKER = "Written by Start Ghostrail.cmd for the display it found; replace this file to choose a mode.";

// The write end of a pipe, closed when it goes.
struct PipeEnd {
    int fd = -1;

    PipeEnd() = default;
    PipeEnd(PipeEnd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    PipeEnd &operator=(PipeEnd &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~PipeEnd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Start Ghostrail.cmd in the ZIP as it comes, unpacked into an empty folder and
// started from another one, on an Xvfb of its own. Its keyboard, standard
// input, is a pipe the test types into. What was started ends when it goes.
struct LauncherRun {
    XServer server;
    TempFolder unpacked;
    std::string folder;  // the ZIP's folder
    PipeEnd keyboard;
    Child child;         // declared last, so that it is ended first
    std::string output;  // what it has written so far
    ProcessResult ended; // once it has ended
};

// Unpacks the ZIP with its folder named folderName, has prepare change what it
// holds, and starts the launcher as a double click in Explorer does, but with
// C:\windows as the current folder (as a shortcut may start it).
LauncherRun startLauncher(int width, int height, const std::string &folderName,
                          const std::function<void(const std::string &folder)> &prepare = {})
{
    LauncherRun run;
    run.server = startXvfb(width, height);
    run.unpacked = makeTempFolder();
    run.folder = unpackWindowsZip(run.unpacked.path(), folderName);
    if (prepare)
        prepare(run.folder);
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) != 0)
        abort();
    run.keyboard.fd = keys[1];
    const char *doubleClick = getenv("GHOSTRAIL_DOUBLE_CLICK");
    const std::string launcher = windowsPath(run.folder + "/Start Ghostrail.cmd");
    std::vector<std::string> command = emulated(doubleClick ? doubleClick : "");
    command.insert(command.end(), {"C:\\windows", launcher});
    run.child = startFunction(
        [&] {
            dup2(keys[0], STDIN_FILENO);
            setenv("DISPLAY", run.server.display.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &argument : command)
                argv.push_back(&argument[0]);
            argv.push_back(nullptr);
            if (doubleClick)
                execv(argv[0], argv.data());
            _exit(127);
        },
        run.unpacked.path());
    close(keys[0]);
    return run;
}

// Takes in what the launcher has written since, and its status once it has ended.
void collectOutput(LauncherRun &run)
{
    if (run.child.pid() < 0)
        return;
    ProcessResult part = run.child.wait(0);
    run.output += part.output;
    if (!part.timedOut)
        run.ended = part;
}

bool hasWritten(const LauncherRun &run, const std::string &text)
{
    return run.output.find(text) != std::string::npos;
}

// What cmd's pause writes, in Windows' "Press any key to continue . . ." and
// in Wine's "Press any key to continue...".
const char *const PAUSE_PROMPT = "Press any key to continue";

// Waits until the launcher has written text; false where it ends, holds its
// window for a key, or the time is up first.
bool waitForOutput(LauncherRun &run, const std::string &text, int timeoutMs)
{
    waitUntil([&] {
        collectOutput(run);
        return hasWritten(run, text) || hasWritten(run, PAUSE_PROMPT) || run.child.pid() < 0;
    }, timeoutMs);
    return hasWritten(run, text);
}

// Waits for the launcher to end; false where it is still running.
bool waitForEnd(LauncherRun &run, int timeoutMs)
{
    return waitUntil([&] {
        collectOutput(run);
        return run.child.pid() < 0;
    }, timeoutMs);
}

TEST(Launcher, WritesTheDisplaysModeAndTheDemoDrawsTheExactPictureFromAnyFolder)
{
    const int width = 1024, height = 768;
    const std::string written = "1024x768\r\n" + std::string(MARKER) + "\r\n";
    // The folder's name holds what cmd treats specially wherever Wine's cmd
    // keeps it in the script's own path (not %, which it drops).
    const struct {
        const char *folderName;
        std::optional<std::string> readme;  // before the start
        std::string readmeAfter;
        bool writes;
    } cases[] = {
        {"Ghostrail", std::nullopt, written, true},
        {"Ghostrail & co (2) ^x !y", "640x480\r\n" + std::string(MARKER) + "\r\n", written, true},
        {"users' own; a,b=c", "1024x768\n", "1024x768\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folderName);
        LauncherRun run = startLauncher(width, height, c.folderName, [&](const std::string &folder) {
            if (c.readme)
                writeFile(folder + "/README.txt", *c.readme);
        });
        ASSERT_FALSE(run.folder.empty()) << "the ZIP " << windowsZip() << " does not unpack into one folder";
        ASSERT_TRUE(waitForOutput(run, "Escape ends it.\r\n", 30000)) << run.output;
        const std::string wrote =
            "Wrote README.txt with this display's mode, 1024x768; replace it to choose another mode.\r\n";
        EXPECT_EQ(run.output,
                  (c.writes ? wrote : "") + "Starting Ghostrail with the mode in README.txt; Escape ends it.\r\n");
        EXPECT_EQ(readFile(run.folder + "/README.txt"), c.readmeAfter);

        expectThePictureCoversTheScreen(run.server.display, true);
        typeKey(run.server.display, "Escape");
        ASSERT_TRUE(waitForEnd(run, 10000)) << "the launcher did not end with the demo";
        EXPECT_TRUE(run.ended.exited);
        EXPECT_EQ(run.ended.exitStatus, 0);
        EXPECT_FALSE(hasWritten(run, PAUSE_PROMPT)) << run.output;
    }
}

TEST(Launcher, KeepsItsWindowOpenOnAnErrorUntilAKeyIsPressed)
{
    const struct {
        const char *name;
        std::function<void(const std::string &folder)> prepare;
        std::string message;
        int status;  // as a POSIX shell sees it
    } cases[] = {
        {"a README.txt without a mode",
         [](const std::string &folder) { writeFile(folder + "/README.txt", "x1050"); },
         "Format example: 1680x1050\r\nGhostrail ended with status -1; docs\\windows.html tells what it means.\r\n",
         255},
        {"no ghostrail.exe beside it, as when the launcher is opened inside the ZIP",
         [](const std::string &folder) { unlink((folder + "/ghostrail.exe").c_str()); },
         "ghostrail.exe is not beside this file: unpack the whole ZIP into a folder, and start \"Start "
         "Ghostrail.cmd\" there.\r\n",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRun run = startLauncher(640, 480, "Ghostrail (error)", c.prepare);
        ASSERT_TRUE(waitForOutput(run, PAUSE_PROMPT, 30000)) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // It waits for the key however long it takes.
        ASSERT_FALSE(waitForEnd(run, 1000)) << "ended without a key";

        ASSERT_EQ(write(run.keyboard.fd, "k", 1), 1);
        ASSERT_TRUE(waitForEnd(run, 10000)) << "a key did not end it";
        EXPECT_TRUE(run.ended.exited);
        EXPECT_EQ(run.ended.exitStatus, c.status);
    }
}

}  // namespace
