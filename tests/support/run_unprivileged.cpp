// Starts a program the way a user without privilege would: as "nobody" when
// started as root, unchanged otherwise; for the end-to-end tests of what root
// may do and a user may not. Usage: run_unprivileged PROGRAM [ARGUMENT...]
#include "unprivileged.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

// The sanitizer build names its leak suppressions by their path in the
// checkout, which a build under /root keeps closed to the user the program
// becomes: it is opened while still root and named by its descriptor instead.
static void keepSuppressionsReadable()
{
    const char *options = getenv("LSAN_OPTIONS");
    const char *key = options ? strstr(options, "suppressions=") : nullptr;
    if (!key)
        return;
    const char *path = key + strlen("suppressions=");
    size_t length = strcspn(path, ":");
    int file = open(std::string(path, length).c_str(), O_RDONLY);
    if (file < 0)
        return;
    std::string rewritten = std::string(options, (size_t)(path - options)) + "/proc/self/fd/" +
                            std::to_string(file) + (path + length);
    setenv("LSAN_OPTIONS", rewritten.c_str(), 1);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: run_unprivileged PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t test = getppid();
    keepSuppressionsReadable();
    becomeUnprivileged();
    // The change of user cleared the test's request to end this process with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test)
        return 1;
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
