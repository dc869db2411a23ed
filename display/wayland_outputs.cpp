// Reads the Wayland compositor's outputs (wl_output for the mode, the scale
// and the turn, xdg_output for the logical position and size) over a
// connection of the demo's own, with a deadline, and works out from them what
// the viewer of an X monitor sees. Nothing here talks to X.
#include "wayland_outputs.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

// A compositor that does not answer within this time is taken as none.
static const int ANSWER_DEADLINE_MS = 1000;
// wl_output 4 names the output; 2 brought the scale.
static const uint32_t WL_OUTPUT_VERSION = 4;
// xdg_output 2 names the output too; 3 only drops its done event.
static const uint32_t XDG_OUTPUT_VERSION = 3;

struct OutputSlot {
    WaylandOutput *output;
    wl_output *wlOutput;
    zxdg_output_v1 *xdgOutput;
    bool logicalPosition;  // given by xdg_output; otherwise wl_output's position stands
    bool sideways;         // turned by 90 or 270 degrees: the mode is given unturned
};

struct Reading {
    WaylandOutputs *outputs;
    OutputSlot slots[MAX_WAYLAND_OUTPUTS];
    zxdg_output_manager_v1 *manager;
};

static void copyName(char *to, const char *name)
{
    snprintf(to, WAYLAND_OUTPUT_NAME_SIZE, "%s", name ? name : "");
}

static void noteGeometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char *,
                         const char *, int32_t transform)
{
    OutputSlot *slot = (OutputSlot *)data;
    if (!slot->logicalPosition) {
        slot->output->x = x;
        slot->output->y = y;
    }
    slot->sideways = (transform & WL_OUTPUT_TRANSFORM_90) != 0;
}

static void noteMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    OutputSlot *slot = (OutputSlot *)data;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        slot->output->modeWidth = width;
        slot->output->modeHeight = height;
    }
}

static void noteScale(void *data, wl_output *, int32_t factor)
{
    ((OutputSlot *)data)->output->scale = factor;
}

static void noteOutputName(void *data, wl_output *, const char *name)
{
    copyName(((OutputSlot *)data)->output->name, name);
}

static void ignoreOutputDone(void *, wl_output *) {}
static void ignoreOutputDescription(void *, wl_output *, const char *) {}

static const wl_output_listener OUTPUT_LISTENER = {noteGeometry, noteMode, ignoreOutputDone, noteScale,
                                                   noteOutputName, ignoreOutputDescription};

static void noteLogicalPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    OutputSlot *slot = (OutputSlot *)data;
    slot->output->x = x;
    slot->output->y = y;
    slot->logicalPosition = true;
}

static void noteLogicalSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    OutputSlot *slot = (OutputSlot *)data;
    slot->output->width = width;
    slot->output->height = height;
}

static void noteLogicalName(void *data, zxdg_output_v1 *, const char *name)
{
    copyName(((OutputSlot *)data)->output->name, name);
}

static void ignoreLogicalDone(void *, zxdg_output_v1 *) {}
static void ignoreLogicalDescription(void *, zxdg_output_v1 *, const char *) {}

static const zxdg_output_v1_listener LOGICAL_LISTENER = {noteLogicalPosition, noteLogicalSize, ignoreLogicalDone,
                                                         noteLogicalName, ignoreLogicalDescription};

static uint32_t lower(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

static void noteGlobal(void *data, wl_registry *registry, uint32_t id, const char *interface, uint32_t version)
{
    Reading *reading = (Reading *)data;
    WaylandOutputs *outputs = reading->outputs;
    if (strcmp(interface, wl_output_interface.name) == 0 && outputs->count < MAX_WAYLAND_OUTPUTS) {
        OutputSlot &slot = reading->slots[outputs->count];
        slot.output = &outputs->outputs[outputs->count++];
        slot.output->scale = 1;
        slot.wlOutput = (wl_output *)wl_registry_bind(registry, id, &wl_output_interface,
                                                      lower(version, WL_OUTPUT_VERSION));
        wl_output_add_listener(slot.wlOutput, &OUTPUT_LISTENER, &slot);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !reading->manager) {
        reading->manager = (zxdg_output_manager_v1 *)wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface,
                                                                      lower(version, XDG_OUTPUT_VERSION));
    }
}

static void ignoreGlobalRemoved(void *, wl_registry *, uint32_t) {}

static const wl_registry_listener REGISTRY_LISTENER = {noteGlobal, ignoreGlobalRemoved};

static void noteSynced(void *data, wl_callback *, uint32_t)
{
    *(bool *)data = true;
}

static const wl_callback_listener SYNC_LISTENER = {noteSynced};

static long millisecondsNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// wl_display_roundtrip, but given up at the deadline: the compositor has
// answered every request sent before it once it answers the sync.
static bool roundtripBy(wl_display *display, long deadline)
{
    bool synced = false;
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &SYNC_LISTENER, &synced);
    bool broken = false;
    while (!synced && !broken) {
        if (wl_display_prepare_read(display) != 0) {
            broken = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        bool unsent = wl_display_flush(display) < 0 && errno == EAGAIN;
        long left = deadline - millisecondsNow();
        pollfd connection = {wl_display_get_fd(display), (short)(POLLIN | (unsent ? POLLOUT : 0)), 0};
        int ready = left > 0 ? poll(&connection, 1, (int)left) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            broken = !(ready < 0 && errno == EINTR);
        } else if (connection.revents & (POLLIN | POLLHUP | POLLERR)) {
            broken = wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0;
        } else {
            wl_display_cancel_read(display);
        }
    }
    wl_callback_destroy(callback);
    return synced;
}

// A connection to the socket where it is the caller's own: a socket itself,
// not a link, owned by this user and served by a process of this user, as a
// name in someone else's folder could lead to a compositor of theirs. -1
// otherwise.
static int connectToOwnSocket(const char *waylandDisplay, const char *runtimeDir)
{
    if (!waylandDisplay || !*waylandDisplay)
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    int length;
    if (waylandDisplay[0] == '/')
        length = snprintf(address.sun_path, sizeof address.sun_path, "%s", waylandDisplay);
    else if (runtimeDir && runtimeDir[0] == '/')
        length = snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", runtimeDir, waylandDisplay);
    else
        return -1;
    struct stat socketFile;
    if (length < 0 || (size_t)length >= sizeof address.sun_path || lstat(address.sun_path, &socketFile) != 0 ||
        !S_ISSOCK(socketFile.st_mode) || socketFile.st_uid != geteuid())
        return -1;
    // Not blocking, so that a compositor whose queue is full is no wait.
    int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0)
        return -1;
    ucred peer = {};
    socklen_t peerSize = sizeof peer;
    if (connect(connection, (const sockaddr *)&address, sizeof address) != 0 ||
        getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != geteuid()) {
        close(connection);
        return -1;
    }
    return connection;
}

// libwayland-client reports a broken connection on standard error; here a
// compositor that cannot be read only means nothing is said about scales.
static void ignoreLibraryMessage(const char *, va_list) {}

bool readWaylandOutputs(const char *waylandDisplay, const char *runtimeDir, WaylandOutputs *outputs)
{
    memset(outputs, 0, sizeof *outputs);
    int connection = connectToOwnSocket(waylandDisplay, runtimeDir);
    if (connection < 0)
        return false;
    wl_log_set_handler_client(ignoreLibraryMessage);
    // Takes the descriptor over, and closes it should it fail.
    wl_display *display = wl_display_connect_to_fd(connection);
    if (!display)
        return false;
    long deadline = millisecondsNow() + ANSWER_DEADLINE_MS;
    Reading reading = {};
    reading.outputs = outputs;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &reading);
    bool answered = roundtripBy(display, deadline);
    for (int i = 0; answered && reading.manager && i < outputs->count; i++) {
        OutputSlot &slot = reading.slots[i];
        slot.xdgOutput = zxdg_output_manager_v1_get_xdg_output(reading.manager, slot.wlOutput);
        zxdg_output_v1_add_listener(slot.xdgOutput, &LOGICAL_LISTENER, &slot);
    }
    // The outputs' own events, and the logical ones, come before this answer.
    answered = answered && roundtripBy(display, deadline);
    for (int i = 0; i < outputs->count; i++) {
        OutputSlot &slot = reading.slots[i];
        if (slot.sideways) {
            int width = slot.output->modeWidth;
            slot.output->modeWidth = slot.output->modeHeight;
            slot.output->modeHeight = width;
        }
        if (slot.xdgOutput)
            zxdg_output_v1_destroy(slot.xdgOutput);
        if (wl_proxy_get_version((wl_proxy *)slot.wlOutput) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(slot.wlOutput);
        else
            wl_output_destroy(slot.wlOutput);
    }
    if (reading.manager)
        zxdg_output_manager_v1_destroy(reading.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        memset(outputs, 0, sizeof *outputs);
    return answered;
}

int compositorOutputsOf(const WaylandOutputs &outputs, CompositorOutput *list, int max)
{
    int count = 0;
    for (int i = 0; i < outputs.count && count < max; i++) {
        const WaylandOutput &output = outputs.outputs[i];
        int scale = output.scale > 0 ? output.scale : 1;
        CompositorOutput &shown = list[count++];
        if (output.name[0])
            snprintf(shown.name, sizeof shown.name, "%s", output.name);
        else
            snprintf(shown.name, sizeof shown.name, "the output at %+d%+d", output.x, output.y);
        shown.x = output.x;
        shown.y = output.y;
        shown.width = output.width > 0 ? output.width : output.modeWidth / scale;
        shown.height = output.height > 0 ? output.height : output.modeHeight / scale;
        shown.modeWidth = output.modeWidth > 0 ? output.modeWidth : shown.width;
        shown.modeHeight = output.modeHeight > 0 ? output.modeHeight : shown.height;
    }
    return count;
}
