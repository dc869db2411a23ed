// mutter's remote-desktop and screen-cast interfaces through GIO.
#include "mutter_session.h"

#include <X11/Xlib.h>
#include <gio/gio.h>

namespace {

// Drives mutter over one D-Bus connection: key presses go out through a remote-desktop session,
// and a monitor's picture comes back through a short-lived screen-cast session.
// MutterSession::open has to succeed first, as it makes the connection both use and the session
// the keys go to. Each capture starts a screen cast of its own, learns the PipeWire node from a
// signal, and turns the raw output of a gst-launch-1.0 process into a Picture. Calls block until
// answered or timed out; a failed one gives null, which drop and objectPath accept.
const char REMOTE_DESKTOP[] = "org.gnome.Mutter.RemoteDesktop";
const char REMOTE_DESKTOP_SESSION[] = "org.gnome.Mutter.RemoteDesktop.Session";
const char SCREEN_CAST[] = "org.gnome.Mutter.ScreenCast";
const char SCREEN_CAST_SESSION[] = "org.gnome.Mutter.ScreenCast.Session";
const int CALL_TIMEOUT_MS = 5000;
const int NAME_TIMEOUT_MS = 15000;
const guint32 CURSOR_HIDDEN = 0;

// The reply, or null with the reason in problem (where one is asked for).
GVariant *call(GDBusConnection *bus, const char *service, const std::string &path, const char *interface,
               const char *method, GVariant *arguments, const char *replyType, std::string *problem = nullptr)
{
    // The call takes over floating arguments, so callers pass a fresh g_variant_new and never
    // release it. A null replyType accepts a reply of any type. The reply returned belongs to the
    // caller.
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, service, path.c_str(), interface, method, arguments,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) {
        if (problem)
            *problem = std::string(method) + ": " + error->message;
        g_error_free(error);
    }
    return reply;
}

void drop(GVariant *reply)
{
    if (reply)
        g_variant_unref(reply);
}

// The object path of a reply of type (o); empty where there was none.
std::string objectPath(GVariant *reply)
{
    if (!reply)
        return "";
    const char *path = nullptr;
    // "&o" lends a pointer into the reply, so the path is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

// The element type is spelled out because an empty array has no child to infer it from. The result
// is floating: the "@a{sv}" it is passed to takes it over.
GVariant *noOptions()
{
    return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
}

struct StreamNode {
    bool added = false;
    guint32 id = 0;  // the PipeWire node the frames come from
};

// Runs inside capture's wait, on the thread that iterates the main context, so the node needs no
// lock.
void noteStreamNode(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
                    gpointer data)
{
    StreamNode *node = (StreamNode *)data;
    g_variant_get(parameters, "(u)", &node->id);
    node->added = true;
}

}  // namespace

MutterSession::~MutterSession()
{
    if (!bus_)
        return;
    // Stop travels over the connection, so it comes before the connection is released. The path is
    // empty where no session was created.
    if (!remoteDesktop_.empty())
        drop(call(bus_, REMOTE_DESKTOP, remoteDesktop_, REMOTE_DESKTOP_SESSION, "Stop", nullptr, nullptr));
    g_object_unref(bus_);
}

bool MutterSession::open(const std::string &busAddress, std::string *problem)
{
    GError *error = nullptr;
    // The message-bus flag makes GIO say Hello to the bus and get a unique name, without which a
    // bus routes no calls.
    bus_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        (GDBusConnectionFlags)(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
        *problem = std::string("connecting to the session bus: ") + error->message;
        g_error_free(error);
        return false;
    }
    // mutter takes its names on the bus after its displays are up.
    for (const char *name : {REMOTE_DESKTOP, SCREEN_CAST}) {
        // The question goes to the bus itself, so it can be answered before mutter is there. Each
        // of the two names has its own 15 s.
        bool owned = waitUntil(
            [&] {
                GVariant *reply = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", g_variant_new("(s)", name), "(b)");
                // Stays FALSE when the call fails, so a failed query counts as "not yet" and is
                // repeated.
                gboolean has = FALSE;
                if (reply)
                    g_variant_get(reply, "(b)", &has);
                drop(reply);
                return has == TRUE;
            },
            NAME_TIMEOUT_MS);
        if (!owned) {
            *problem = std::string("mutter did not take the name ") + name + " on its bus within " +
                       std::to_string(NAME_TIMEOUT_MS / 1000) + " s";
            return false;
        }
    }
    remoteDesktop_ = objectPath(
        call(bus_, REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop", REMOTE_DESKTOP, "CreateSession", nullptr, "(o)", problem));
    if (remoteDesktop_.empty())
        return false;
    // The path is already stored, so the destructor stops the session even where Start fails.
    GVariant *started = call(bus_, REMOTE_DESKTOP, remoteDesktop_, REMOTE_DESKTOP_SESSION, "Start", nullptr, nullptr, problem);
    if (!started)
        return false;
    drop(started);
    // The first key of a new session went missing when measured; this one
    // nothing uses.
    type({"F24"});
    return true;
}

void MutterSession::type(const std::vector<std::string> &keysymNames)
{
    for (const std::string &name : keysymNames) {
        guint32 keysym = (guint32)XStringToKeysym(name.c_str());
        // Each call waits for its reply before the next, which keeps the order: {"d", "Escape"}
        // becomes d down, d up, Escape down, Escape up.
        for (gboolean pressed : {(gboolean)TRUE, (gboolean)FALSE})
            drop(call(bus_, REMOTE_DESKTOP, remoteDesktop_, REMOTE_DESKTOP_SESSION, "NotifyKeyboardKeysym",
                      g_variant_new("(ub)", keysym, pressed), nullptr));
    }
}

Picture MutterSession::capture(const std::string &connector, int width, int height,
                               const std::vector<std::string> &environment)
{
    Picture picture;
    std::string session = objectPath(call(bus_, SCREEN_CAST, "/org/gnome/Mutter/ScreenCast", SCREEN_CAST,
                                          "CreateSession", g_variant_new("(@a{sv})", noOptions()), "(o)"));
    if (session.empty())
        return picture;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(CURSOR_HIDDEN));
    // The "a{sv}" in the format consumes the builder, so it needs no clearing afterwards.
    std::string stream = objectPath(call(bus_, SCREEN_CAST, session, SCREEN_CAST_SESSION, "RecordMonitor",
                                         g_variant_new("(sa{sv})", connector.c_str(), &options), "(o)"));
    StreamNode node;
    if (!stream.empty()) {
        // The node is announced once the session starts, on the default main
        // context, which the wait runs.
        guint subscription = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, noteStreamNode, &node, nullptr);
        // Start comes after subscribing, or the signal could pass before anyone listens.
        drop(call(bus_, SCREEN_CAST, session, SCREEN_CAST_SESSION, "Start", nullptr, nullptr));
        waitUntil(
            [&] {
                // Handles whatever is pending without blocking, so that waitUntil keeps control of
                // the time limit.
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return node.added;
            },
            CALL_TIMEOUT_MS);
        // The subscription holds a pointer to the local node, so it must end before this function
        // returns.
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
    }
    if (node.added) {
        // One buffer ends the pipeline by itself. fdsink writes to standard output, which -q keeps
        // free of gst-launch's own messages.
        Child gst = startProcess({"/usr/bin/gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node.id),
                                  "num-buffers=1", "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "fdsink"},
                                 "/", environment);
        picture = pictureFromRgb(gst.wait(10000).output, width, height);
    }
    // Stopped only after gst-launch has been waited for, since the stream it reads belongs to this
    // session.
    drop(call(bus_, SCREEN_CAST, session, SCREEN_CAST_SESSION, "Stop", nullptr, nullptr));
    return picture;
}

Picture pictureFromRgb(const std::string &rgb, int width, int height)
{
    Picture picture;
    // Three bytes a pixel: 2 x 1 pixels need 6. Fewer give an empty picture, and bytes beyond the
    // size are ignored.
    size_t size = 3 * (size_t)width * (size_t)height;
    if (width <= 0 || height <= 0 || rgb.size() < size)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(size / 3);
    // char may be signed, so each byte passes through uint8_t first; otherwise 0xFF would spread
    // ones over the higher bits. The bytes FF 80 00 become 0xFF8000.
    for (size_t i = 0; i < size; i += 3)
        picture.pixels.push_back((uint32_t)(uint8_t)rgb[i] << 16 | (uint32_t)(uint8_t)rgb[i + 1] << 8 |
                                 (uint8_t)rgb[i + 2]);
    return picture;
}
