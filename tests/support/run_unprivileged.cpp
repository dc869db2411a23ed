// Starts a program the way a user without privilege would: as "nobody" when
// started as root, unchanged otherwise; for the end-to-end tests of what root
// may do and a user may not. Usage: run_unprivileged PROGRAM [ARGUMENT...]
#include "unprivileged.h"

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: run_unprivileged PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t test = getppid();
    becomeUnprivileged();
    // The change of user cleared the test's request to end this process with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test)
        return 1;
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
