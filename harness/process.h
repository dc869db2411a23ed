// Child processes and temporary folders for the tests and the benchmark, owned
// the way a test must own them: a Child ends its process when it goes out of
// scope, a TempFolder removes itself, so a failed assertion that leaves the
// test early leaves nothing running and nothing behind.
#pragma once

#include <signal.h>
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
    long peakResidentKiB = 0;  // the most memory it held, once it has ended
};

// A process the test started, in a process group of its own (it and whatever it
// starts, such as the demo's watchdog or the demo under ghostrail-pacing).
// Move-only. While it has not been waited for, the destructor, move assignment
// and end() send the whole group its ending signal (SIGKILL unless endsWith()
// chose a gentler one), wait up to the grace time for the process to end,
// then SIGKILL what is left of the group and reap the process. Should the test process itself die (an abort, ctest's
// time-out), the kernel sends the child its ending signal too.
class Child {
public:
    Child() = default;
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // The process's id while it has not been waited for; -1 after, or when none was started.
    pid_t pid() const { return pid_; }

    // Waits up to timeoutMs for the process to end, collecting its standard
    // output. On time-out it is left running and timedOut is set.
    ProcessResult wait(int timeoutMs);

    // Ends it now (see above); nothing happens once it has been waited for.
    void end();

    // Ends it by `signal` first, SIGKILL only where it has not ended after graceMs:
    // for servers and compositors, which tidy up their lock files and sockets.
    Child &endsWith(int signal, int graceMs);

private:
    friend Child startFunction(const std::function<void()> &, const std::string &);
    void release();
    pid_t pid_ = -1;
    int outputFd_ = -1;
    int endingSignal_ = SIGKILL;
    int graceMs_ = 0;
};

// In a forked child: have the kernel send `signal` when the test process dies.
// Every Child is set up so; a child that changes its user must ask again, as
// the change clears it.
void endWithTheTest(int signal);

// Starts argv[0] with the given working directory and extra environment
// entries ("NAME=value"); standard output goes to a pipe, standard error to
// the file errorPath, or is left alone without one.
Child startProcess(const std::vector<std::string> &argv, const std::string &workingDirectory,
                   const std::vector<std::string> &environment = {}, const std::string &errorPath = "");

// Runs body in a forked child inside workingDirectory; the child exits 0 if
// body returns (a body may also end in exec).
Child startFunction(const std::function<void()> &body, const std::string &workingDirectory);

// A folder the test owns, removed with everything in it when the TempFolder
// goes. Move-only; a default one owns none.
class TempFolder {
public:
    TempFolder() = default;
    TempFolder(TempFolder &&other) noexcept;
    TempFolder &operator=(TempFolder &&other) noexcept;
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder();

    const std::string &path() const { return path_; }
    // The path of a file in it.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    friend TempFolder makeTempFolder();
    void remove();
    std::string path_;
};

// A fresh, empty folder under the system's temporary directory.
TempFolder makeTempFolder();

void writeFile(const std::string &path, const std::string &contents);
std::string readFile(const std::string &path);

// The processes a process has started and not yet seen end, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid);

// While it lives, orphans come to this process (as they come to a user's
// service manager) instead of the first process: a stopped one stays stopped
// when its parent dies (the kernel wakes the stopped members of a process
// group that loses its last parent outside it), and one that ends can be
// seen ending (reapOrphan).
struct OrphansComeHere {
    OrphansComeHere();
    ~OrphansComeHere();
};

// Waits up to timeoutMs for a process that came here to end, and reaps it;
// whether it ended.
bool reapOrphan(pid_t pid, int timeoutMs);

// Whether the process has ended, reaped or not yet (a zombie).
bool processEnded(pid_t pid);

// The processor time a process has taken so far, user and system, in the
// kernel's clock ticks; -1 where it has gone.
long processorTicksOf(pid_t pid);
