// ghostrail-pacing: runs ghostrail with the pacing library preloaded and, once
// the demo has ended, says on standard error whether every display refresh
// got exactly one new frame.
//
//     ghostrail-pacing [--refresh HZ] [--replace-csv] [ghostrail] [--] [glut-option ...]
//
// Its own options come first; every argument after them goes to ghostrail as
// it is, but for a first word that names the demo itself, as one types after
// time or strace. Standard input and output are the demo's, and the exit
// status is the demo's own, a death by signal included. With
// GHOSTRAIL_PACING_CSV set, the per-frame record is also written to that file:
// into a temporary file in the same folder, made before the demo starts, and
// renamed into place once it is complete.
//
// The record lives in a memory file that this process maps and hands to the
// library, so the report is written here, once, however the demo ended: by
// Escape, a lost X connection, a signal, even SIGKILL. The demo's process can
// write the record, so nothing in it is trusted, and every text from outside
// (an option, a path, a name in the record) is shown escaped.
#include "pacing_csv.h"
#include "pacing_record.h"
#include "pacing_report.h"

#include "text/escape.h"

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
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

// Every signal whose default is to end a process, but SIGKILL: while the demo
// runs, each sent to this process is passed on to it. The real-time ones are
// added at run time.
static const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                     SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                                     SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                                     SIGSTKFLT,
#endif
#ifdef SIGPWR
                                     SIGPWR,
#endif
};

// Those a fault of this process's own raises, which must end it as by default.
static const int FAULT_SIGNALS[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// The wrapper's own failures: a wrong option, a record file it may not write.
static const int USAGE_STATUS = 2;
static const int NOT_RUN_STATUS = 127;

// The times the demo was stopped that are kept for judging.
static const size_t STOPS_NOTED = 4096;

static const char DEMO_NAME[] = "ghostrail";

static const char USAGE[] =
    "Usage: ghostrail-pacing [--refresh HZ] [--replace-csv] [--] [glut-option ...]\n"
    "Runs ghostrail, the demo installed beside it, and once the demo has ended tells\n"
    "on standard error whether every display refresh got exactly one new frame.\n"
    "\n"
    "Its own options, which come first:\n"
    "  --refresh HZ, --refresh=HZ  judge against a display refreshing HZ times a\n"
    "                              second (1 to 2000, such as 59.94), where the X\n"
    "                              server has no rate or a wrong one\n"
    "  --replace-csv               let GHOSTRAIL_PACING_CSV replace a file there\n"
    "  -h, --help                  show this and end\n"
    "  --version                   show the version and end\n"
    "Everything after them, or after --, goes to the demo, which hands it to GLUT;\n"
    "a first word \"ghostrail\", the demo's own name, is left out.\n"
    "\n"
    "GHOSTRAIL_PACING_CSV=FILE also writes the record of every frame to FILE as CSV.\n"
    "As with ghostrail, README.txt in the working folder names the screen mode.\n"
    "The manual: man ghostrail-pacing (in the source tree: man ./docs/ghostrail-pacing.1).\n";

static volatile pid_t demoPid;

// The CSV's temporary file while it is there, removed by a signal that ends
// this process while the demo is not running.
static char csvTemporary[PATH_MAX + 32];

struct Options {
    double refreshHz = 0;
    bool replaceCsv = false;
    bool help = false;
    bool version = false;
    std::vector<char *> demoArguments;
};

struct CsvFile {
    const char *path = nullptr;
    std::string temporary;
    int fd = -1;
};

static void fail(const std::string &message)
{
    fprintf(stderr, "ghostrail-pacing: %s\n", message.c_str());
}

static std::string shown(const char *text, size_t limit = SHOWN_TEXT_LIMIT)
{
    std::string escaped(escapedSize(limit), '\0');
    escapeText(text, strlen(text), &escaped[0], limit);
    escaped.resize(strlen(escaped.c_str()));
    return escaped;
}

static std::string shownPath(const std::string &path)
{
    return shown(path.c_str(), PATH_MAX);
}

static int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Started with standard input, output or error closed, the files this process
// opens would take their numbers, and the report would go into the CSV.
static void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

static std::vector<int> endingSignals()
{
    std::vector<int> numbers(ENDING_SIGNALS, ENDING_SIGNALS + sizeof ENDING_SIGNALS / sizeof *ENDING_SIGNALS);
    for (int number = SIGRTMIN; number <= SIGRTMAX; number++)
        numbers.push_back(number);
    return numbers;
}

static bool isFault(int number)
{
    for (int fault : FAULT_SIGNALS) {
        if (number == fault)
            return true;
    }
    return false;
}

// A signal sent to this process alone goes on to the demo, which gives the
// display mode back before it ends. One the terminal sent has reached the
// demo already, as it is in the same process group. A fault of this
// process's own, or a signal it raised itself, ends it as by default.
static void forwardSignal(int number, siginfo_t *info, void *)
{
    bool sent = info->si_code <= 0;  // by kill, sigqueue or tgkill, not by the kernel
    if ((sent && info->si_pid == getpid()) || (!sent && isFault(number))) {
        signal(number, SIG_DFL);
        if (sent)
            raise(number);
        return;
    }
    if (sent && demoPid > 0)
        kill(demoPid, number);
}

// Once the demo has ended, a signal ends this process as by default, taking
// the CSV's unfinished temporary file along.
static void endWithoutTheTemporaryFile(int number)
{
    if (csvTemporary[0])
        unlink(csvTemporary);
    signal(number, SIG_DFL);
    raise(number);
}

static bool parseRate(const char *text, double &hz)
{
    char *end = nullptr;
    errno = 0;
    hz = strtod(text, &end);
    return *text && !*end && errno == 0 && std::isfinite(hz) && hz >= 1 && hz <= 2000;
}

static bool parseOptions(int argc, char **argv, Options &options, int &next)
{
    int i = 1;
    for (; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--") {
            i++;
            break;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--replace-csv") {
            options.replaceCsv = true;
        } else if (argument == "--refresh" || argument.rfind("--refresh=", 0) == 0) {
            const char *rate = argument == "--refresh" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 10;
            if (!parseRate(rate, options.refreshHz)) {
                fail("--refresh needs the display's refresh rate in Hz, such as 59.94, not \"" + shown(rate) + "\"");
                return false;
            }
        } else {
            break;
        }
    }
    next = i;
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

static bool sameFile(const char *one, const std::string &other)
{
    struct stat a, b;
    return stat(one, &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The demo's arguments: what follows the options, without a first word that
// names the demo, which is always the one beside this program. A path to
// another ghostrail cannot be run instead, and is refused.
static bool takeDemoArguments(int argc, char **argv, int next, const std::string &demo, Options &options)
{
    bool afterDashes = next > 1 && strcmp(argv[next - 1], "--") == 0;
    if (next < argc && !afterDashes) {
        const char *word = argv[next];
        const char *base = strrchr(word, '/') ? strrchr(word, '/') + 1 : word;
        if (strcmp(word, DEMO_NAME) == 0 || (strcmp(base, DEMO_NAME) == 0 && sameFile(word, demo))) {
            next++;
            if (next < argc && strcmp(argv[next], "--") == 0)
                next++;
        } else if (strcmp(base, DEMO_NAME) == 0) {
            fail("it runs the ghostrail beside it, " + shownPath(demo) + ", not " + shownPath(word) +
                 ": leave the word out");
            return false;
        }
    }
    options.demoArguments.push_back(nullptr);  // argv[0], the demo's path
    for (int i = next; i < argc; i++)
        options.demoArguments.push_back(argv[i]);
    options.demoArguments.push_back(nullptr);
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
        fail("cannot open its library " + shownPath(path) + ": " + (fd < 0 ? strerror(errno) : "not a file"));
        return -1;
    }
    return fd;
}

static std::string cannotWrite(const char *path)
{
    return "cannot write the record to " + shown(path, PATH_MAX) + ": ";
}

// The CSV file is looked at now, so that a path it cannot write stops the run
// before it starts: a symbolic link is never followed, a file already there
// is only replaced when asked, and the temporary file it is written to is
// made in the same folder, so that renaming it puts it there whole.
static bool prepareCsv(const char *path, bool replace, CsvFile &csv)
{
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
    struct stat info;
    struct stat folderInfo;
    if (lstat(path, &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            fail(cannotWrite(path) + "it is a symbolic link, which is not followed");
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            fail(cannotWrite(path) + "not a regular file");
            return false;
        }
        if (!replace) {
            fail(cannotWrite(path) + "the file exists (--replace-csv replaces it)");
            return false;
        }
        // In a sticky folder such as /tmp, another user's file is not this
        // user's to replace: said now, not after the run.
        if (info.st_uid != geteuid() && stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX)) {
            fail(cannotWrite(path) + "the file belongs to another user, in a sticky folder");
            return false;
        }
    } else if (errno != ENOENT) {
        fail(cannotWrite(path) + strerror(errno));
        return false;
    }
    csv.temporary = folder + "/.ghostrail-pacing.XXXXXX";
    csv.fd = mkostemp(&csv.temporary[0], O_CLOEXEC);
    if (csv.fd < 0 || csv.temporary.size() >= sizeof csvTemporary) {
        fail(cannotWrite(path) + strerror(csv.fd < 0 ? errno : ENAMETOOLONG));
        if (csv.fd >= 0)
            unlink(csv.temporary.c_str());
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(csv.fd, 0666 & ~mask);
    csv.path = path;
    memcpy(csvTemporary, csv.temporary.c_str(), csv.temporary.size() + 1);
    return true;
}

static void abandonCsv(CsvFile &csv)
{
    if (csv.fd < 0)
        return;
    close(csv.fd);
    unlink(csv.temporary.c_str());
    csvTemporary[0] = '\0';
    csv.fd = -1;
}

// Writes the record and puts it in place; false, with the temporary file
// gone and whatever was there before untouched, where that fails.
static bool finishCsv(const PacingRun &run, const PacingJudgement &judgement, bool replace, CsvFile &csv)
{
    if (run.frames.empty()) {
        fail(std::string("no record is written to ") + shown(csv.path, PATH_MAX) + ": no frame was timed");
        abandonCsv(csv);
        return true;
    }
    FILE *file = fdopen(csv.fd, "w");
    bool written = file && writePacingCsv(run, judgement, file) && fflush(file) == 0 && fsync(fileno(file)) == 0;
    int error = errno;
    if (file) {
        if (fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
    } else {
        close(csv.fd);
    }
    csv.fd = -1;
    bool placed = written && (replace ? rename(csv.temporary.c_str(), csv.path)
                                      : renameat2(AT_FDCWD, csv.temporary.c_str(), AT_FDCWD, csv.path,
                                                  RENAME_NOREPLACE)) == 0;
    if (written && !placed)
        error = errno;
    if (!placed) {
        unlink(csv.temporary.c_str());
        fail(cannotWrite(csv.path) +
             (error == EEXIST ? "the file exists (--replace-csv replaces it)" : strerror(error ? error : EIO)));
    }
    csvTemporary[0] = '\0';
    return placed;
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

static void blockEndingSignals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : endingSignals())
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
    blockEndingSignals(SIG_BLOCK);
    pid_t pid = fork();
    if (pid == 0) {
        close(failure[0]);
        blockEndingSignals(SIG_UNBLOCK);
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
        for (int number : endingSignals())
            sigaction(number, &action, nullptr);
        int error = 0;
        if (read(failure[0], &error, sizeof error) == (ssize_t)sizeof error) {
            waitpid(pid, nullptr, 0);
            errno = error;
            pid = -1;
        }
    }
    close(failure[0]);
    blockEndingSignals(SIG_UNBLOCK);
    return pid;
}

// Signals get back the effect they had when this process started, with the
// CSV's temporary file removed first where there is one.
static void endSignalsAsBefore(const struct sigaction *before)
{
    for (int number : endingSignals()) {
        struct sigaction action = before[number];
        if (action.sa_handler == SIG_DFL && csvTemporary[0]) {
            action = {};
            action.sa_handler = endWithoutTheTemporaryFile;
            sigemptyset(&action.sa_mask);
        }
        sigaction(number, &action, nullptr);
    }
}

// Waits for the demo to end, noting when it was stopped and continued. Before
// the demo is reaped, so that its pid cannot be anyone else's meanwhile, the
// signals stop being passed on.
static int waitForDemo(pid_t pid, const struct sigaction *before, std::vector<PacingStop> &stops)
{
    for (;;) {
        siginfo_t info = {};
        if (waitid(P_PID, (id_t)pid, &info, WEXITED | WSTOPPED | WCONTINUED | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (info.si_code != CLD_STOPPED && info.si_code != CLD_CONTINUED)
            break;
        siginfo_t taken = {};
        waitid(P_PID, (id_t)pid, &taken, WSTOPPED | WCONTINUED | WNOHANG);
        if (info.si_code == CLD_STOPPED && stops.size() < STOPS_NOTED)
            stops.push_back({nowNs(), 0});
        else if (info.si_code == CLD_CONTINUED && !stops.empty() && stops.back().continuedNs == 0)
            stops.back().continuedNs = nowNs();
    }
    endSignalsAsBefore(before);
    demoPid = 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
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
    openClosedStandardDescriptors();
    Options options;
    int next = 1;
    if (!parseOptions(argc, argv, options, next))
        return USAGE_STATUS;
    if (options.help || options.version) {
        fputs(options.help ? USAGE : "ghostrail-pacing " GHOSTRAIL_VERSION "\n", stdout);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    std::string folder;
    if (!ownFolder(folder)) {
        fail("cannot tell which folder it was started from (/proc/self/exe)");
        return NOT_RUN_STATUS;
    }
    const std::string demo = folder + "/" + DEMO_NAME;
    if (!takeDemoArguments(argc, argv, next, demo, options))
        return USAGE_STATUS;
    static struct sigaction before[NSIG];
    for (int number : endingSignals())
        sigaction(number, nullptr, &before[number]);
    const char *csvPath = getenv("GHOSTRAIL_PACING_CSV");
    CsvFile csv;
    if (csvPath && *csvPath && !prepareCsv(csvPath, options.replaceCsv, csv))
        return USAGE_STATUS;
    endSignalsAsBefore(before);
    int libraryFd = openLibrary(folder);
    if (libraryFd < 0) {
        abandonCsv(csv);
        return NOT_RUN_STATUS;
    }
    int recordFd = -1;
    PacingRecord *record = newSharedRecord(recordFd);
    if (!record) {
        fail(std::string("cannot make the frame record: ") + strerror(errno));
        abandonCsv(csv);
        return 1;
    }
    pid_t pid = startDemo(demo, options.demoArguments, record, recordFd, libraryFd);
    if (pid < 0) {
        fail("cannot run " + shownPath(demo) + ": " + strerror(errno));
        abandonCsv(csv);
        return NOT_RUN_STATUS;
    }
    close(recordFd);
    close(libraryFd);
    std::vector<PacingStop> stops;
    int status = waitForDemo(pid, before, stops);
    // A reader of standard error that has gone away must not change how this ends.
    signal(SIGPIPE, SIG_IGN);
    PacingRun run = pacingRunFrom(*record, options.refreshHz);
    run.stops = stops;
    PacingJudgement judgement = judgePacing(run);
    std::string report = pacingReport(run, judgement);
    fputs(report.c_str(), stderr);
    if (csv.fd >= 0 && !finishCsv(run, judgement, options.replaceCsv, csv))
        return USAGE_STATUS;
    endLikeTheDemo(status);
}
