// Children that run without privilege.
#include "unprivileged.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// Gives up root for an ordinary account and finds out which files that account can read.
// becomeUnprivileged changes the calling process for good, so unreachableWithoutPrivilege calls it
// in a forked child, which sends the first failure back through a pipe; reachableWithoutPrivilege
// copies the programs elsewhere when that reports one. When not started as root, no account is
// switched.
const char UNPRIVILEGED_ACCOUNT[] = "nobody";

std::string whyNoUnprivilegedChild()
{
    if (geteuid() != 0 || getpwnam(UNPRIVILEGED_ACCOUNT))
        return "";
    return std::string("running as root, and there is no account \"") + UNPRIVILEGED_ACCOUNT + "\" to switch to";
}

void becomeUnprivileged()
{
    if (geteuid() != 0)
        return;
    passwd *account = getpwnam(UNPRIVILEGED_ACCOUNT);
    // The groups must go while the process is still root, since setuid gives up the right to
    // change them. If setuid(0) then succeeds, root was not really given up, and the process ends
    // with 125.
    if (!account || setgroups(0, nullptr) != 0 || setgid(account->pw_gid) != 0 || setuid(account->pw_uid) != 0 ||
        setuid(0) == 0)
        _exit(125);
    // A process that changed its user cannot be traced, not even by the leak
    // checker of a sanitizer build looking at its own threads.
    prctl(PR_SET_DUMPABLE, 1);
}

std::string unreachableWithoutPrivilege(const std::vector<std::string> &paths)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::string("pipe: ") + strerror(errno);
    pid_t pid = fork();
    if (pid < 0) {
        std::string why = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return why;
    }
    if (pid == 0) {
        close(fds[0]);
        becomeUnprivileged();
        for (const std::string &path : paths) {
            if (access(path.c_str(), R_OK) != 0) {
                std::string why = path + ": " + strerror(errno);
                ssize_t ignored = write(fds[1], why.data(), why.size());
                (void)ignored;
                break;
            }
        }
        _exit(0);
    }
    // The read loop below ends only when no write end is open, the parent's own included.
    close(fds[1]);
    std::string why;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An empty `why` would read as success, so the exit status has to tell a failed switch apart.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string("could not switch to the account \"") + UNPRIVILEGED_ACCOUNT + "\"";
    return why;
}

std::vector<std::string> reachableWithoutPrivilege(const std::vector<std::string> &programs, TempFolder &copies)
{
    if (unreachableWithoutPrivilege(programs).empty())
        return programs;
    copies = makeTempFolder();
    // Lets the other account enter the folder and reach the copies.
    chmod(copies.path().c_str(), 0755);
    std::vector<std::string> reachable;
    for (const std::string &program : programs) {
        std::string copy = copies / std::filesystem::path(program).filename().string();
        std::error_code ignored;
        std::filesystem::copy_file(program, copy, ignored);
        reachable.push_back(copy);
    }
    return reachable;
}
