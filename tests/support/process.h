// Child processes for the tests: the real binary, or a piece of the program's
// own code that ends the process, run with its standard output captured.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
    bool exited = false;   // ended through exit(); otherwise killed or still running
    int exitStatus = -1;   // as the shell sees it (0..255)
    int signal = 0;        // the signal that ended it, if any
    bool timedOut = false;
    std::string output;    // standard output
};

struct Child {
    pid_t pid = -1;
    int outputFd = -1;
};

// Starts argv[0] with the given working directory and extra environment
// entries ("NAME=value"); standard output goes to a pipe, standard error to
// the file errorPath, or is left alone without one.
Child startProcess(const std::vector<std::string> &argv, const std::string &workingDirectory,
                   const std::vector<std::string> &environment = {}, const std::string &errorPath = "");

// Runs body in a forked child inside workingDirectory; the child exits 0 if body returns.
Child startFunction(const std::function<void()> &body, const std::string &workingDirectory);

// Waits up to timeoutMs for the child to end, collecting its output. On time-out
// the child is left running and timedOut is set.
ProcessResult waitForChild(Child &child, int timeoutMs);

// Ends a child that is still running.
void killChild(Child &child);

// A fresh, empty directory under the system's temporary directory.
std::string makeTempDirectory();
void writeFile(const std::string &path, const std::string &contents);
std::string readFile(const std::string &path);
void removeTree(const std::string &path);
