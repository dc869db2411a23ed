// The watchdog process and its socket. It ignores the signals that end the
// demo, holds nothing of whoever started the demo (no terminal, no pipes, no
// process group), and waits for its end of the socket to close. Its
// connection is set up on a thread of its own, as Xlib may wait there
// without limit (an authority file that is a FIFO) or read without end (one
// that is /dev/zero): the watchdog gives up on it at a deadline, or as soon
// as the demo has gone.
#include "watchdog_x11.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static const int IGNORED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
// The watchdog's end of the socket, once the watchdog has tidied its descriptors.
static const int WATCHDOG_SOCKET_FD = 3;
// The selection a running demo holds on each screen, and the property of its
// owner's window that names the demo's process.
static const char RUNNING_SELECTION[] = "_GHOSTRAIL_RUNNING_S%d";
static const char RUNNING_PROCESS[] = "_GHOSTRAIL_PROCESS";
// How long the watchdog may take to connect and claim the display, and how
// long the demo waits for its answer.
static const int CONNECT_DEADLINE_MS = 5000;
static const int CLAIM_WAIT_MS = CONNECT_DEADLINE_MS + 1000;

enum MessageKind { BEFORE = 1, OWN, WINDOW, GIVEN_BACK };

struct ClaimReply {
    Claim claim;
    long owner;
};

static int watchdogSocket = -1;

static void leaveOnlyTheSocket(int demoSocket)
{
    // The socket moves out of the way first, should it sit where a standard
    // stream belongs.
    int socket = fcntl(demoSocket, F_DUPFD, WATCHDOG_SOCKET_FD + 1);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    dup2(socket, WATCHDOG_SOCKET_FD);
    closefrom(WATCHDOG_SOCKET_FD + 1);
}

static bool receive(void *into, size_t size)
{
    return recv(WATCHDOG_SOCKET_FD, into, size, MSG_WAITALL) == (ssize_t)size;
}

[[noreturn]] static int leaveWithTheServer(Display *)
{
    _exit(0);
}

static Atom runningSelection(Display *display)
{
    char name[64];
    snprintf(name, sizeof name, RUNNING_SELECTION, DefaultScreen(display));
    return XInternAtom(display, name, False);
}

static long processNamedBy(Display *display, Window owner)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    long process = 0;
    if (XGetWindowProperty(display, owner, XInternAtom(display, RUNNING_PROCESS, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &value) == Success &&
        value && format == 32 && count == 1)
        process = *(long *)value;
    if (value)
        XFree(value);
    return process;
}

static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Under a grab, so that two demos starting together cannot both find the
// selection free. Its owner vanishes with the watchdog's connection, however
// the watchdog ends.
static ClaimReply claimDisplay(Display *display, long demo)
{
    Atom selection = runningSelection(display);
    XGrabServer(display);
    Window owner = XGetSelectionOwner(display, selection);
    ClaimReply reply = {CLAIMED, 0};
    if (owner != None) {
        reply = {TAKEN, processNamedBy(display, owner)};
    } else {
        Window mine = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                    CopyFromParent, 0, nullptr);
        XChangeProperty(display, mine, XInternAtom(display, RUNNING_PROCESS, False), XA_CARDINAL, 32,
                        PropModeReplace, (unsigned char *)&demo, 1);
        XSetSelectionOwner(display, selection, mine, CurrentTime);
    }
    XUngrabServer(display);
    XSync(display, False);
    return reply;
}

struct Connecting {
    const char *displayName;
    long demo;
    Display *display;
    ClaimReply reply;
    int done;  // written to once the thread has finished
};

static void *connectAndClaim(void *arg)
{
    Connecting *connecting = (Connecting *)arg;
    Display *display = XOpenDisplay(connecting->displayName);
    if (display) {
        XSetIOErrorHandler(leaveWithTheServer);
        XSetErrorHandler(ignoreXError);
        connecting->reply = claimDisplay(display, connecting->demo);
        // So that the screen's millimetres read as they are when it restores.
        if (hasRandR(display, 2))
            XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
    }
    connecting->display = display;
    char finished = 1;
    if (write(connecting->done, &finished, 1) != 1)
        _exit(0);
    return nullptr;
}

// The demo's end of the socket has closed: it has gone. Nothing else comes
// from it before the answer to its claim.
static bool demoGone(short events)
{
    char peek;
    return (events & (POLLHUP | POLLERR)) ||
           ((events & POLLIN) && recv(WATCHDOG_SOCKET_FD, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
}

// Connects and claims the display within the deadline; ends the watchdog
// where the demo goes first. UNGUARDED where it cannot.
static Display *connectWithin(const char *displayName, long demo, ClaimReply *reply)
{
    static Connecting connecting;
    connecting = {displayName, demo, nullptr, {UNGUARDED, 0}, -1};
    int finished[2];
    pthread_t thread;
    if (pipe(finished) != 0)
        _exit(0);
    connecting.done = finished[1];
    if (pthread_create(&thread, nullptr, connectAndClaim, &connecting) != 0)
        _exit(0);
    pollfd waits[2] = {{finished[0], POLLIN, 0}, {WATCHDOG_SOCKET_FD, POLLIN, 0}};
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int left = CONNECT_DEADLINE_MS; left > 0;) {
        int ready = poll(waits, 2, left);
        clock_gettime(CLOCK_MONOTONIC, &now);
        left = CONNECT_DEADLINE_MS - (int)((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
        if (ready > 0 && demoGone(waits[1].revents))
            _exit(0);
        if (ready > 0 && waits[0].revents) {
            pthread_join(thread, nullptr);
            *reply = connecting.reply;
            return connecting.display;
        }
    }
    *reply = {UNGUARDED, 0};
    return nullptr;
}

[[noreturn]] static void runWatchdog(int demoSocket, const char *displayName, long demo)
{
    setsid();
    for (int ending : IGNORED_SIGNALS)
        signal(ending, SIG_IGN);
    leaveOnlyTheSocket(demoSocket);

    ClaimReply reply;
    Display *display = connectWithin(displayName, demo, &reply);
    send(WATCHDOG_SOCKET_FD, &reply, sizeof reply, MSG_NOSIGNAL);
    if (reply.claim != CLAIMED)
        _exit(0);

    // Static: the records are too large for a small stack to hold lightly.
    static DisplayRecord before;
    static ScreenLayout own;
    Window window = None;
    bool recorded = false, givenBack = false;
    MessageKind kind;
    while (receive(&kind, sizeof kind)) {
        bool whole = kind == BEFORE  ? receive(&before, sizeof before)
                     : kind == OWN   ? receive(&own, sizeof own)
                     : kind == WINDOW ? receive(&window, sizeof window)
                                      : true;
        if (!whole)
            break;
        if (kind == BEFORE) {
            recorded = true;
            own = before.layout;
        }
        givenBack = kind == GIVEN_BACK;
        if (givenBack)
            break;
    }
    if (givenBack) {
        // The display is free for the next demo before this one has ended.
        XSetSelectionOwner(display, runningSelection(display), None, CurrentTime);
        XSync(display, False);
        char done = 1;
        send(WATCHDOG_SOCKET_FD, &done, sizeof done, MSG_NOSIGNAL);
    } else if (recorded) {
        putDisplayBack(display, before, own, window);
    }
    _exit(0);
}

void startWatchdog(const char *displayName)
{
    // Without a watchdog the demo still gives back whatever ending it sees.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    long demo = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        runWatchdog(ends[1], displayName, demo);
    }
    close(ends[1]);
    if (pid > 0)
        watchdogSocket = ends[0];
    else
        close(ends[0]);
}

Claim awaitClaim(long *owner)
{
    ClaimReply reply = {UNGUARDED, 0};
    pollfd answer = {watchdogSocket, POLLIN, 0};
    if (watchdogSocket >= 0 &&
        (poll(&answer, 1, CLAIM_WAIT_MS) <= 0 ||
         recv(watchdogSocket, &reply, sizeof reply, MSG_WAITALL) != (ssize_t)sizeof reply))
        reply = {UNGUARDED, 0};
    if (reply.claim != CLAIMED && watchdogSocket >= 0) {
        close(watchdogSocket);
        watchdogSocket = -1;
    }
    *owner = reply.owner;
    return reply.claim;
}

static void sendToWatchdog(MessageKind kind, const void *message, size_t size)
{
    if (watchdogSocket < 0)
        return;
    send(watchdogSocket, &kind, sizeof kind, MSG_NOSIGNAL);
    if (size)
        send(watchdogSocket, message, size, MSG_NOSIGNAL);
}

void tellWatchdogBefore(const DisplayRecord &before)
{
    sendToWatchdog(BEFORE, &before, sizeof before);
}

void tellWatchdogOwn(const ScreenLayout &own)
{
    sendToWatchdog(OWN, &own, sizeof own);
}

void tellWatchdogWindow(Window window)
{
    sendToWatchdog(WINDOW, &window, sizeof window);
}

// How long the demo waits for the watchdog to free the display; one held up
// (stopped, say) frees it when it goes on, or ends.
static const int RELEASE_WAIT_MS = 1000;

void tellWatchdogGivenBack()
{
    sendToWatchdog(GIVEN_BACK, nullptr, 0);
    pollfd released = {watchdogSocket, POLLIN, 0};
    char done;
    if (watchdogSocket >= 0 && poll(&released, 1, RELEASE_WAIT_MS) > 0)
        recv(watchdogSocket, &done, sizeof done, 0);
}
