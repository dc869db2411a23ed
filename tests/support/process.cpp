// Child processes for the tests.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Runs children with their standard output on a pipe and follows them to their end. startProcess
// and startFunction both go through forkWithPipe, which returns the pid and the pipe's read end as
// a Child; waitForChild then reads the pipe and checks the pid in turn, and killChild ends a child
// still running. A pid of -1 means already reaped, an outputFd of -1 already closed. Deadlines use
// the monotonic clock, so setting the system's time does not move them.
static long long nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

static Child forkWithPipe(const std::function<void()> &inChild)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    // Text still buffered here would be copied into the child and could come out again in its
    // captured output.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        inChild();
        // Reached only if inChild returns; _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    // While the parent held a write end, reading would never meet the end of the output.
    close(fds[1]);
    // Keeps programs started later from inheriting this read end.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    Child child;
    child.pid = pid;
    child.outputFd = fds[0];
    return child;
}

Child startProcess(const std::vector<std::string> &argv, const std::string &workingDirectory,
                   const std::vector<std::string> &environment, const std::string &errorPath)
{
    return forkWithPipe([&] {
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        if (!errorPath.empty()) {
            // Opened after chdir, so a relative errorPath lies in the working directory.
            int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (error < 0 || dup2(error, STDERR_FILENO) < 0)
                _exit(126);
            close(error);
        }
        for (const std::string &entry : environment)
            putenv(strdup(entry.c_str()));
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, and a relative argv[0] is resolved from the new working
        // directory.
        execv(args[0], args.data());
        _exit(127);
    });
}

Child startFunction(const std::function<void()> &body, const std::string &workingDirectory)
{
    return forkWithPipe([&] {
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        body();
        // _exit does not flush stdio, so what body printed would be lost without this.
        fflush(stdout);
        _exit(0);
    });
}

// Waits up to waitMs for the first bytes only, then takes what is already there; end of output or
// a read error closes the pipe.
static void drainOutput(Child &child, ProcessResult &result, int waitMs)
{
    if (child.outputFd < 0)
        return;
    pollfd pfd = {child.outputFd, POLLIN, 0};
    while (poll(&pfd, 1, waitMs) > 0) {
        char buffer[4096];
        ssize_t n = read(child.outputFd, buffer, sizeof buffer);
        if (n <= 0) {
            close(child.outputFd);
            child.outputFd = -1;
            return;
        }
        result.output.append(buffer, (size_t)n);
        waitMs = 0;
    }
}

ProcessResult waitForChild(Child &child, int timeoutMs)
{
    ProcessResult result;
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        // Reading between the checks keeps a child that prints a lot from blocking on a full pipe.
        drainOutput(child, result, 10);
        int status = 0;
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            // Picks up what the child wrote between the last read and its end.
            drainOutput(child, result, 100);
            if (WIFEXITED(status)) {
                result.exited = true;
                result.exitStatus = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                result.signal = WTERMSIG(status);
            }
            child.pid = -1;
            return result;
        }
        if (nowMs() > deadline) {
            result.timedOut = true;
            return result;
        }
    }
}

void killChild(Child &child)
{
    // kill with a pid of -1 would signal every process the user may signal.
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
    if (child.outputFd >= 0)
        close(child.outputFd);
    child.outputFd = -1;
}

std::string makeTempDirectory()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ghostrail-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        abort();
    return buffer.data();
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void removeTree(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
