// ghostrail-pacing: runs ghostrail with the pacing library preloaded and, once
// the demo has ended, says on standard error whether every display refresh got
// exactly one new frame. Every argument goes to ghostrail as it is; standard
// input and output are the demo's, and the exit status is the demo's own, a
// death by signal included. With GHOSTRAIL_PACING_CSV set, the per-frame record
// is also written to that file.
//
// The record lives in a memory file that this process maps and hands to the
// library, so the report is written here, once, however the demo ended: by
// Escape, a lost X connection, a signal, even SIGKILL.
#include "pacing_record.h"
#include "pacing_report.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

static const int FORWARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static volatile pid_t demoPid;

// A signal sent to this process alone goes on to the demo, which gives the
// display mode back before it ends. One the terminal sent has reached the
// demo already, as it is in the same process group.
static void forwardSignal(int number, siginfo_t *info, void *)
{
    if (info->si_code != SI_KERNEL && demoPid > 0)
        kill(demoPid, number);
}

static std::string ownFolder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    path[length] = '\0';
    char *slash = strrchr(path, '/');
    return slash ? std::string(path, slash) : ".";
}

static PacingRecord *newSharedRecord(int &fd)
{
    fd = memfd_create("ghostrail-pacing", 0);
    if (fd < 0 || ftruncate(fd, sizeof(PacingRecord)) != 0)
        return nullptr;
    void *mapped = mmap(nullptr, sizeof(PacingRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    PacingRecord *record = (PacingRecord *)mapped;
    record->magic = PACING_RECORD_MAGIC;
    record->capacity = PACING_CAPACITY;
    return record;
}

static void blockForwardedSignals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : FORWARDED_SIGNALS)
        sigaddset(&set, number);
    sigprocmask(how, &set, nullptr);
}

// Starts the demo; returns its pid, or -1 with errno set when it cannot run.
static pid_t startDemo(const std::string &demo, char **argv, int recordFd)
{
    const std::string folder = ownFolder();
    std::string preload = folder + "/" PACING_LIBRARY_FROM_BINDIR "/libghostrail-pacing.so";
    const char *earlier = getenv("LD_PRELOAD");
    // First, so that its glXSwapBuffers is the one the demo calls.
    if (earlier && *earlier)
        preload += std::string(":") + earlier;

    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
        return -1;
    blockForwardedSignals(SIG_BLOCK);
    pid_t pid = fork();
    if (pid == 0) {
        close(failure[0]);
        blockForwardedSignals(SIG_UNBLOCK);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv(PACING_RECORD_FD_VARIABLE, std::to_string(recordFd).c_str(), 1);
        argv[0] = const_cast<char *>(demo.c_str());
        execv(demo.c_str(), argv);
        int error = errno;
        ssize_t ignored = write(failure[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(failure[1]);
    if (pid > 0) {
        demoPid = pid;
        struct sigaction action = {};
        action.sa_sigaction = forwardSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        for (int number : FORWARDED_SIGNALS)
            sigaction(number, &action, nullptr);
        int error = 0;
        if (read(failure[0], &error, sizeof error) == (ssize_t)sizeof error) {
            waitpid(pid, nullptr, 0);
            errno = error;
            pid = -1;
        }
    }
    close(failure[0]);
    blockForwardedSignals(SIG_UNBLOCK);
    return pid;
}

static void writeCsv(const PacingRecord &record)
{
    const char *path = getenv("GHOSTRAIL_PACING_CSV");
    if (!path || !*path)
        return;
    FILE *file = fopen(path, "w");
    if (!file) {
        fprintf(stderr, "ghostrail-pacing: cannot write %s: %s\n", path, strerror(errno));
        return;
    }
    writePacingCsv(pacingRunFrom(record, 0), file);
    if (fclose(file) != 0)
        fprintf(stderr, "ghostrail-pacing: cannot write %s: %s\n", path, strerror(errno));
}

// Ends this process the way the demo ended.
static void endLikeTheDemo(int status)
{
    if (WIFSIGNALED(status)) {
        int number = WTERMSIG(status);
        rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // the demo's core, if any, is the one that matters
        signal(number, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, number);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(number);
        _exit(128 + number);
    }
    exit(WEXITSTATUS(status));
}

int main(int, char **argv)
{
    const std::string demo = ownFolder() + "/ghostrail";
    int recordFd = -1;
    PacingRecord *record = newSharedRecord(recordFd);
    if (!record) {
        fprintf(stderr, "ghostrail-pacing: cannot make the frame record: %s\n", strerror(errno));
        return 1;
    }
    pid_t pid = startDemo(demo, argv, recordFd);
    if (pid < 0) {
        fprintf(stderr, "ghostrail-pacing: cannot run %s: %s\n", demo.c_str(), strerror(errno));
        return 127;
    }
    close(recordFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    demoPid = 0;
    // A reader of standard error that has gone away must not change how this ends.
    signal(SIGPIPE, SIG_IGN);
    std::string report = pacingReport(pacingRunFrom(*record, 0));
    fputs(report.c_str(), stderr);
    writeCsv(*record);
    endLikeTheDemo(status);
}
