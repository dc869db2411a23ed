// ghostrail-pacing: runs ghostrail with the pacing library preloaded and, once
// the demo has ended, says on standard error whether every display refresh
// got exactly one new frame.
//
//     ghostrail-pacing [--refresh HZ] [--replace-csv] [--] [glut-option ...]
//
// Its own options come first; every argument after them goes to ghostrail as
// it is. Standard input and output are the demo's, and the exit status is the
// demo's own, a death by signal included. With GHOSTRAIL_PACING_CSV set, the
// per-frame record is also written to that file, which is opened before the
// demo starts.
//
// The record lives in a memory file that this process maps and hands to the
// library, so the report is written here, once, however the demo ended: by
// Escape, a lost X connection, a signal, even SIGKILL. The demo's process can
// write the record, so nothing in it is trusted.
#include "pacing_record.h"
#include "pacing_report.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

static const int FORWARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The wrapper's own failures before the demo runs: a wrong option, a record
// file it may not write.
static const int USAGE_STATUS = 2;
static const int NOT_RUN_STATUS = 127;

static volatile pid_t demoPid;

struct Options {
    double refreshHz = 0;
    bool replaceCsv = false;
    std::vector<char *> demoArguments;
};

static void fail(const std::string &message)
{
    fprintf(stderr, "ghostrail-pacing: %s\n", message.c_str());
}

// A signal sent to this process alone goes on to the demo, which gives the
// display mode back before it ends. One the terminal sent has reached the
// demo already, as it is in the same process group.
static void forwardSignal(int number, siginfo_t *info, void *)
{
    if (info->si_code != SI_KERNEL && demoPid > 0)
        kill(demoPid, number);
}

static bool parseRate(const char *text, double &hz)
{
    char *end = nullptr;
    errno = 0;
    hz = strtod(text, &end);
    return *text && !*end && errno == 0 && std::isfinite(hz) && hz >= 1 && hz <= 2000;
}

static bool parseOptions(int argc, char **argv, Options &options)
{
    int i = 1;
    for (; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--") {
            i++;
            break;
        }
        if (argument == "--replace-csv") {
            options.replaceCsv = true;
        } else if (argument == "--refresh" || argument.rfind("--refresh=", 0) == 0) {
            const char *rate = argument == "--refresh" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 10;
            if (!parseRate(rate, options.refreshHz)) {
                fail("--refresh needs the display's refresh rate in Hz, such as 59.94, not \"" + std::string(rate) +
                     "\"");
                return false;
            }
        } else {
            break;
        }
    }
    options.demoArguments.push_back(nullptr);  // argv[0], the demo's path
    for (; i < argc; i++)
        options.demoArguments.push_back(argv[i]);
    options.demoArguments.push_back(nullptr);
    return true;
}

static bool ownFolder(std::string &folder)
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0 || path[0] != '/')
        return false;
    path[length] = '\0';
    folder.assign(path, strrchr(path, '/'));
    return true;
}

// The library as an open file, which the demo's loader reads through
// /proc/self/fd/N: a path that no space or colon in the folder splits, and
// that nothing in the working folder can stand in for.
static int openLibrary(const std::string &folder)
{
    std::string path = folder + "/" PACING_LIBRARY_FROM_BINDIR "/libghostrail-pacing.so";
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail("cannot open its library " + path + ": " + (fd < 0 ? strerror(errno) : "not a file"));
        return -1;
    }
    return fd;
}

// The CSV file, opened now so that a path it cannot write stops the run before
// it starts. A symbolic link is never followed, and a file already there is
// only replaced when asked.
static int openCsv(const char *path, bool replace)
{
    const std::string named = std::string("cannot write the record to ") + path + ": ";
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat info;
        if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
            fail(named + "it is a symbolic link, which is not followed");
            return -1;
        }
        if (!replace) {
            fail(named + "the file exists (--replace-csv replaces it)");
            return -1;
        }
        fd = open(path, flags);
    }
    if (fd < 0) {
        fail(named + (errno == ELOOP   ? "it is a symbolic link, which is not followed"
                     : errno == ENXIO ? "not a regular file"
                                      : strerror(errno)));
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0) {
        fail(named + "not a regular file");
        close(fd);
        return -1;
    }
    return fd;
}

// The record, in a memory file sealed at its size, so that the demo's process
// can scribble on it but never make it shorter under this one's feet.
static PacingRecord *newSharedRecord(int &fd)
{
    fd = memfd_create("ghostrail-pacing", MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, sizeof(PacingRecord)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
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
static pid_t startDemo(const std::string &demo, std::vector<char *> &argv, PacingRecord *record, int recordFd,
                       int libraryFd)
{
    std::string preload = "/proc/self/fd/" + std::to_string(libraryFd);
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
        setenv(PACING_LIBRARY_FD_VARIABLE, std::to_string(libraryFd).c_str(), 1);
        record->ownerPid = getpid();
        argv[0] = const_cast<char *>(demo.c_str());
        execv(demo.c_str(), argv.data());
        int error = errno;
        ssize_t ignored = write(failure[1], &error, sizeof error);
        (void)ignored;
        _exit(NOT_RUN_STATUS);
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

static void writeCsv(const PacingRun &run, int fd, const char *path)
{
    FILE *file = fdopen(fd, "w");
    if (!file) {
        close(fd);
    } else {
        writePacingCsv(run, file);
        if (fclose(file) == 0)
            return;
    }
    fail(std::string("cannot write the record to ") + path + ": " + strerror(errno));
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

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return USAGE_STATUS;
    std::string folder;
    if (!ownFolder(folder)) {
        fail("cannot tell which folder it was started from (/proc/self/exe)");
        return NOT_RUN_STATUS;
    }
    const std::string demo = folder + "/ghostrail";
    const char *csvPath = getenv("GHOSTRAIL_PACING_CSV");
    int csvFd = -1;
    if (csvPath && *csvPath && (csvFd = openCsv(csvPath, options.replaceCsv)) < 0)
        return USAGE_STATUS;
    int libraryFd = openLibrary(folder);
    if (libraryFd < 0)
        return NOT_RUN_STATUS;
    int recordFd = -1;
    PacingRecord *record = newSharedRecord(recordFd);
    if (!record) {
        fail(std::string("cannot make the frame record: ") + strerror(errno));
        return 1;
    }
    pid_t pid = startDemo(demo, options.demoArguments, record, recordFd, libraryFd);
    if (pid < 0) {
        fail("cannot run " + demo + ": " + strerror(errno));
        return NOT_RUN_STATUS;
    }
    close(recordFd);
    close(libraryFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    demoPid = 0;
    // A reader of standard error that has gone away must not change how this ends.
    signal(SIGPIPE, SIG_IGN);
    PacingRun run = pacingRunFrom(*record, options.refreshHz);
    std::string report = pacingReport(run);
    fputs(report.c_str(), stderr);
    if (csvFd >= 0)
        writeCsv(run, csvFd, csvPath);
    endLikeTheDemo(status);
}
