// The watchdog process and its socket. It ignores the signals that end the
// demo, holds nothing of whoever started the demo (no terminal, no pipes), and
// waits for its end of the socket to close.
#include "watchdog_x11.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static const int IGNORED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The watchdog's end of the socket, once the watchdog has tidied its descriptors.
static const int WATCHDOG_SOCKET_FD = 3;

static int watchdogSocket = -1;

static void leaveOnlyTheSocket(int demoSocket)
{
    // The socket moves out of the way first, as a demo started with a standard
    // stream closed has it there.
    int socket = fcntl(demoSocket, F_DUPFD, WATCHDOG_SOCKET_FD + 1);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    dup2(socket, WATCHDOG_SOCKET_FD);
    closefrom(WATCHDOG_SOCKET_FD + 1);
}

[[noreturn]] static void runWatchdog(int demoSocket)
{
    for (int ending : IGNORED_SIGNALS)
        signal(ending, SIG_IGN);
    leaveOnlyTheSocket(demoSocket);

    // Static: the record is too large for a small stack to hold lightly.
    static DisplayBefore before;
    if (recv(WATCHDOG_SOCKET_FD, &before, sizeof before, MSG_WAITALL) != (ssize_t)sizeof before)
        _exit(0);  // ended before it noted anything: nothing to give back
    Window window = None;
    recv(WATCHDOG_SOCKET_FD, &window, sizeof window, MSG_WAITALL);
    char ignored;
    while (recv(WATCHDOG_SOCKET_FD, &ignored, sizeof ignored, 0) > 0) {
    }
    putDisplayBack(before, window);
    _exit(0);
}

void startWatchdog()
{
    // Without a watchdog the demo still gives back whatever ending it sees.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        runWatchdog(ends[1]);
    }
    close(ends[1]);
    if (pid > 0)
        watchdogSocket = ends[0];
    else
        close(ends[0]);
}

static void sendToWatchdog(const void *message, size_t size)
{
    if (watchdogSocket >= 0)
        send(watchdogSocket, message, size, MSG_NOSIGNAL);
}

void tellWatchdog(const DisplayBefore &before)
{
    sendToWatchdog(&before, sizeof before);
}

void tellWatchdogWindow(Window window)
{
    sendToWatchdog(&window, sizeof window);
}
