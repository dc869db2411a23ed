// README.txt as the demo reads it: every case of the table read in process,
// each in a folder of its own, against the mode string and width it yields or
// the message, stream and status its failure ends in; the same without /proc;
// and a FIFO that takes the name while the file is read.
#include "app/resolution_file.h"
#include "data/readme_cases.h"
#include "harness/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A printable form of bytes, for the failure messages of the test.
std::string shown(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02x", c);
        text += escaped;
    }
    return "\"" + text + "\"";
}

// Reads README.txt in the folder given, as the demo does, and comes back.
ResolutionReading loadIn(const std::string &folder)
{
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(folder.c_str()) != 0)
        abort();
    ResolutionReading reading = loadResolutionFile();
    if (fchdir(here) != 0)
        abort();
    close(here);
    return reading;
}

// How the case's reading, in the new folder given, differs from what the
// table says; "" where it does not, or where the case cannot be made here
// (*skipped then says why).
std::string differenceInProcess(const ReadmeCase &c, const std::string &folder, std::string *skipped)
{
    if (mkdir(folder.c_str(), 0700) != 0)
        return "cannot make " + folder;
    std::string why = makeReadme(c, folder + "/README.txt");
    if (!why.empty()) {
        *skipped += std::string(c.name) + ": " + why + "\n";
        return "";
    }
    ResolutionReading reading = loadIn(folder);
    std::string got;
    if (reading.outcome == RESOLUTION_READ) {
        got = "reads " + shown(std::string(reading.spec.modeString, reading.textLength + 3)) + ", width " +
              std::to_string(reading.spec.screenWidth);
    } else {
        ResolutionMessage message = resolutionMessage(reading);
        got = std::string(message.stream == TO_STANDARD_OUTPUT ? "prints " : "tells on standard error ") +
              shown(message.text) + ", status " + std::to_string(message.exitStatus & 0xFF);
    }
    free(reading.spec.modeString);  // null where the reading holds no text
    std::string wanted =
        c.reads() ? "reads " + shown(c.modeString) + ", width " + std::to_string(c.width)
                  : std::string(c.stream == TO_STANDARD_OUTPUT ? "prints " : "tells on standard error ") +
                        shown(c.message) + ", status " + std::to_string(c.exitStatus);
    return got == wanted ? "" : std::string(c.name) + ": " + got + ", not " + wanted + "\n";
}

// Every case the table reads in process, in folders below parent.
std::string differencesInProcess(const std::string &parent, std::string *skipped)
{
    std::string differences;
    int number = 0;
    for (const ReadmeCase &c : README_CASES) {
        if (c.runs & IN_PROCESS)
            differences += differenceInProcess(c, parent + "/" + std::to_string(number++), skipped);
    }
    return differences;
}

TEST(ResolutionFile, EachCaseGivesItsModeAndWidthOrItsMessageStreamAndStatus)
{
    TempFolder folder = makeTempFolder();
    std::string skipped;
    EXPECT_EQ(differencesInProcess(folder.path(), &skipped), "");
    if (!skipped.empty())
        GTEST_SKIP() << "every other case passed; these cannot be made here:\n" << skipped;
}

// Where /proc is not mounted, the file is looked at by its name and opened
// without blocking instead. A mount namespace of the child's own hides /proc
// from it, where the test may make one; there every case reads as with /proc.
TEST(ResolutionFile, EachCaseReadsTheSameWithoutProc)
{
    TempFolder folder = makeTempFolder();
    Child child = startFunction(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                _exit(77);
            if (access("/proc/self", F_OK) == 0)
                _exit(78);
            std::string skipped;
            fputs(differencesInProcess(folder.path(), &skipped).c_str(), stdout);
        },
        folder.path());
    ProcessResult result = child.wait(20000);
    if (result.exited && result.exitStatus == 77)
        GTEST_SKIP() << "no mount namespace of its own for the child here: it needs root, and / to be a mount point, "
                        "which in a plain chroot it is not";
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << "status " << result.exitStatus;
    EXPECT_EQ(result.output, "");
}

// README.txt's name swapped between a plain file and a FIFO as fast as it
// goes, while the file is read again and again, and a writer waits on the
// FIFO: its open returns once anything opens the FIFO for reading, which the
// reading must never do, whatever it saw of the name before. The writer is a
// process of its own, so that it is ended however the test ends.
TEST(ResolutionFile, AFifoTakingTheNameIsNeverOpenedAndItsWriterKeepsWaiting)
{
    TempFolder folder = makeTempFolder();
    const std::string dir = folder.path();
    writeFile(dir + "/plain", "640x480\n");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    writeFile(dir + "/README.txt", "640x480\n");
    Child writer = startFunction([] { _exit(open("fifo", O_WRONLY) >= 0 ? 0 : 1); }, dir);
    std::atomic<bool> done{false}, swapped{true};
    std::thread swapper([&] {
        while (!done && swapped) {
            for (const char *name : {"/plain", "/fifo"}) {
                if (link((dir + name).c_str(), (dir + "/taking").c_str()) != 0 ||
                    rename((dir + "/taking").c_str(), (dir + "/README.txt").c_str()) != 0)
                    swapped = false;
            }
        }
    });
    int plain = 0, fifo = 0, other = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline && (plain < 20000 || fifo < 20000)) {
        ResolutionReading reading = loadIn(dir);
        if (reading.outcome == RESOLUTION_READ)
            free(reading.spec.modeString);
        (reading.outcome == RESOLUTION_READ ? plain : reading.outcome == RESOLUTION_FIFO ? fifo : other)++;
    }
    done = true;
    swapper.join();
    ASSERT_TRUE(swapped) << "the names could not be swapped";
    EXPECT_GE(plain, 100) << "the name was seldom the plain file";
    EXPECT_GE(fifo, 100) << "the name was seldom the FIFO";
    EXPECT_EQ(other, 0) << "readings that were neither the file nor the FIFO";
    EXPECT_TRUE(writer.wait(0).timedOut) << "the FIFO was opened for reading, and its writer let in";
}

}  // namespace
