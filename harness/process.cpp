// Child processes and temporary folders for the tests and the benchmark.
#include "harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Forks children with their standard output on a pipe, ends or waits for them by process group,
// and adds temporary folders, file helpers and readers of /proc. startProcess builds on
// startFunction, which hands back a Child holding the pid and the pipe's read end. Whichever of
// wait() and end() reaps the process finishes in release(), which sets the pid to -1 so that later
// calls find nothing to do. Deadlines are counted on the monotonic clock, which a change of the
// wall time does not move.
static long long nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The process that forked the latest child: the one whose death ends it.
static pid_t starter = -1;

void endWithTheTest(int signal)
{
    // A later call replaces the signal: startFunction asks for SIGKILL, and the body in
    // startXServer then changes that to SIGTERM.
    prctl(PR_SET_PDEATHSIG, signal);
    // The test may have died before the request took hold.
    if (getppid() != starter)
        _exit(1);
}

Child startFunction(const std::function<void()> &body, const std::string &workingDirectory)
{
    int fds[2];
    // Both ends close on exec, so no other program inherits them; the copy dup2 makes on standard
    // output lacks the flag and survives.
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    // Text still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    fflush(stderr);
    // Set before the fork, so that the child inherits the number to compare its parent with.
    starter = getpid();
    pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        setpgid(0, 0);
        endWithTheTest(SIGKILL);
        dup2(fds[1], STDOUT_FILENO);
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        body();
        // _exit skips the flushing of stdio, and also the exit handlers and static destructors
        // copied from the test.
        fflush(stdout);
        _exit(0);
    }
    // On both sides, so that the group is there before either goes on.
    setpgid(pid, pid);
    // While the parent held a write end, reading the pipe would never reach its end.
    close(fds[1]);
    Child child;
    child.pid_ = pid;
    child.outputFd_ = fds[0];
    return child;
}

Child startProcess(const std::vector<std::string> &argv, const std::string &workingDirectory,
                   const std::vector<std::string> &environment, const std::string &errorPath)
{
    return startFunction(
        [&] {
            if (!errorPath.empty()) {
                // Opened after the change of folder, so a relative errorPath is resolved inside
                // workingDirectory.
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
            // No search of PATH here; execv returns only where it fails, and the child then exits
            // with 127.
            execv(args[0], args.data());
            _exit(127);
        },
        workingDirectory);
}

Child::Child(Child &&other) noexcept
    : pid_(other.pid_), outputFd_(other.outputFd_), endingSignal_(other.endingSignal_), graceMs_(other.graceMs_)
{
    other.pid_ = -1;
    other.outputFd_ = -1;
}

Child &Child::operator=(Child &&other) noexcept
{
    if (this != &other) {
        // The process held so far is ended before its pid is overwritten, or nothing would reap
        // it.
        end();
        pid_ = other.pid_;
        outputFd_ = other.outputFd_;
        endingSignal_ = other.endingSignal_;
        graceMs_ = other.graceMs_;
        other.pid_ = -1;
        other.outputFd_ = -1;
    }
    return *this;
}

Child::~Child()
{
    end();
}

Child &Child::endsWith(int signal, int graceMs)
{
    endingSignal_ = signal;
    graceMs_ = graceMs;
    return *this;
}

void Child::release()
{
    pid_ = -1;
    if (outputFd_ >= 0)
        close(outputFd_);
    outputFd_ = -1;
}

// Ended, but left unreaped.
static bool hasEnded(pid_t pid)
{
    siginfo_t info = {};
    // WNOWAIT leaves the zombie in place, which keeps its pid reserved. With WNOHANG the call also
    // returns 0 where nothing has ended, and si_pid then stays 0.
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

static void signalGroup(pid_t leader, int signal)
{
    // The leader is not reaped yet, so its group cannot be anyone else's.
    if (kill(-leader, signal) != 0)
        kill(leader, signal);
}

void Child::end()
{
    if (pid_ <= 0) {
        release();
        return;
    }
    signalGroup(pid_, endingSignal_);
    if (endingSignal_ != SIGKILL) {
        long long deadline = nowMs() + graceMs_;
        while (!hasEnded(pid_) && nowMs() < deadline) {
            timespec pause = {0, 10 * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    // Whatever of the group outlives the gentle signal goes now, the leader
    // included where it is still there: a helper the leader forked may hold
    // that signal blocked (sway's launcher of XWayland does). The unreaped
    // leader keeps the group's number from being anyone else's meanwhile.
    signalGroup(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    release();
}

// Waits up to waitMs for the first chunk only, then takes whatever is already there. At the end of
// the pipe or on an error the caller's descriptor becomes -1, so release() does not close it a
// second time.
static void drainOutput(int &fd, ProcessResult &result, int waitMs)
{
    if (fd < 0)
        return;
    pollfd pfd = {fd, POLLIN, 0};
    while (poll(&pfd, 1, waitMs) > 0) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            close(fd);
            fd = -1;
            return;
        }
        result.output.append(buffer, (size_t)n);
        waitMs = 0;
    }
}

ProcessResult Child::wait(int timeoutMs)
{
    ProcessResult result;
    long long deadline = nowMs() + timeoutMs;
    while (pid_ > 0) {
        // Emptied on each round, because a child that fills the pipe would block in its write and
        // not end.
        drainOutput(outputFd_, result, 10);
        int status = 0;
        rusage usage = {};
        if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
            // Output written just before the end may still be in the pipe. The wait is bounded
            // because a surviving helper can hold the write end open.
            drainOutput(outputFd_, result, 100);
            if (WIFEXITED(status)) {
                result.exited = true;
                result.exitStatus = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                result.signal = WTERMSIG(status);
            }
            result.peakResidentKiB = usage.ru_maxrss;
            release();
            return result;
        }
        if (nowMs() > deadline) {
            // The pid and the pipe are kept, so wait() can be called again; its result then holds
            // only output read since.
            result.timedOut = true;
            return result;
        }
    }
    return result;
}

TempFolder makeTempFolder()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ghostrail-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        abort();
    TempFolder folder;
    folder.path_ = buffer.data();
    return folder;
}

TempFolder::TempFolder(TempFolder &&other) noexcept : path_(std::move(other.path_))
{
    // A moved-from string may hold anything; cleared, it gives the destructor nothing to remove.
    other.path_.clear();
}

TempFolder &TempFolder::operator=(TempFolder &&other) noexcept
{
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFolder::~TempFolder()
{
    remove();
}

void TempFolder::remove()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    // With the error code a failed removal does not throw, which matters in a destructor.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

// A file that cannot be opened reads as empty, which the readers of /proc below take for a process
// that has gone.
std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::istringstream list(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; list >> child;)
        children.push_back(child);
    return children;
}

OrphansComeHere::OrphansComeHere()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

OrphansComeHere::~OrphansComeHere()
{
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

bool reapOrphan(pid_t pid, int timeoutMs)
{
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        // Until the orphan has been handed to this process, waitpid fails and the loop tries
        // again; even a timeout of 0 gets one check.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        if (nowMs() >= deadline)
            return false;
        usleep(10000);
    }
}

// The fields of /proc/PID/stat after the name, which is in parentheses and may hold spaces.
static std::string statusFieldsOf(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis, as the name may contain one: "12 (a) b) S 1" gives "S 1".
    size_t end = stat.rfind(')');
    return end == std::string::npos ? "" : stat.substr(end + 2);
}

bool processEnded(pid_t pid)
{
    std::string fields = statusFieldsOf(pid);
    return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

long processorTicksOf(pid_t pid)
{
    std::istringstream fields(statusFieldsOf(pid));
    std::string field;
    long user = 0, system = 0;
    // state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt, then utime and stime.
    for (int i = 0; i < 11; i++)
        fields >> field;
    fields >> user >> system;
    // Where the process has gone the fields are empty, extraction fails and the stream tests
    // false.
    return fields ? user + system : -1;
}
