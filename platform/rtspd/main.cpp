// rtspd: the device's RTSP server for replays. It serves the path the replay
// URIs name, at the port rtsp.conf gives (read as the replay service reads
// it, so that URI and server agree), to the users of the device's users file.
#include <glib-unix.h>
#include <gst/gst.h>

#include <cstdio>

#include "client_thread_call.h"
#include "device_root.h"
#include "last_request_log.h"
#include "replay/rtsp_port.h"
#include "replay_auth.h"
#include "replay_media_factory.h"
#include "replay_mounts.h"
#include "replay_multicast_pool.h"
#include "replay_recording.h"
#include "replay_server.h"
#include "rtsp_listeners.h"
#include "rtspd_options.h"
#include "session_admission.h"
#include "session_bounds.h"
#include "session_capacity.h"
#include "users.h"

namespace {

constexpr const char users_device_path[] = "/etc/ws/users.conf";
// How often expired sessions and idle connections are looked for: the library
// does not do it itself.
constexpr guint sweep_seconds = 1;
// How long stopping waits for the sessions and connections to end.
constexpr gint64 stop_wait_us = 10 * G_USEC_PER_SEC;
// A sweep waits for the clients' thread no longer than until the next one.
constexpr gint64 sweep_wait_us = sweep_seconds * G_USEC_PER_SEC;

struct daemon_state
{
    GMainLoop *loop;
    ReplayServer *server;
    std::string users_path;
    guint idle_timeout;
};

void use_loaded_users(ReplayServer *server)
{
    g_autoptr(GstRTSPAuth) auth = replay_auth_new();
    gst_rtsp_server_set_auth(GST_RTSP_SERVER(server), auth);
}

gboolean on_stop(gpointer data)
{
    g_main_loop_quit(static_cast<daemon_state *>(data)->loop);
    return G_SOURCE_CONTINUE;
}

// Recordings are read afresh for every request; the users are taken in here.
gboolean on_reload(gpointer data)
{
    auto *state = static_cast<daemon_state *>(data);
    g_autoptr(GError) error = nullptr;
    if (wsd_security_load_users(state->users_path.c_str(), &error))
    {
        use_loaded_users(state->server);
        g_message("users file %s reloaded; recordings are read on every request", state->users_path.c_str());
    }
    else
        g_warning("users file not reloaded, the users loaded before stay: %s", error->message);
    return G_SOURCE_CONTINUE;
}

// In the clients' thread (client_thread_call.h): a session that times out
// as its connection closes is then ended by one thread only.
gboolean sweep_clients(gpointer data)
{
    auto *state = static_cast<daemon_state *>(data);
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(GST_RTSP_SERVER(state->server));
    const guint expired = gst_rtsp_session_pool_cleanup(pool);
    if (expired > 0)
        g_message("%u session(s) timed out", expired);
    const guint unplayed = session_bounds_end_unplayed(pool, state->idle_timeout);
    if (unplayed > 0)
        g_message("%u session(s) ended, set up %u s ago and never played", unplayed, state->idle_timeout);
    replay_server_close_idle(state->server);
    return G_SOURCE_REMOVE;
}

gboolean sweep(gpointer data)
{
    auto *state = static_cast<daemon_state *>(data);
    client_thread_call(GST_RTSP_SERVER(state->server), sweep_clients, state, sweep_wait_us);
    return G_SOURCE_CONTINUE;
}

GstRTSPFilterResult close_client(GstRTSPServer *, GstRTSPClient *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult end_session(GstRTSPSessionPool *, GstRTSPSession *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

// In the clients' thread (client_thread_call.h).
gboolean end_everything(gpointer server)
{
    GstRTSPServer *rtsp_server = GST_RTSP_SERVER(server);
    g_list_free_full(gst_rtsp_server_client_filter(rtsp_server, close_client, nullptr), g_object_unref);
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(rtsp_server);
    g_list_free_full(gst_rtsp_session_pool_filter(pool, end_session, nullptr), g_object_unref);
    return G_SOURCE_REMOVE;
}

// The port the replay URIs name: rtsp.conf's, or the standard one when they name none.
gboolean configured_port(guint16 *port, GError **error)
{
    gint value = rtsp_standard_port;
    if (rtsp_port_lookup(&value) == 1 && (value < 1 || value > 65535))
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "rtsp.conf names port %d, which cannot be served",
                    value);
        return FALSE;
    }
    *port = static_cast<guint16>(value);
    return TRUE;
}

// The bound given, or the one this machine's CPUs carry; said either way,
// so that a refusal with 453 can be told from a fault.
void use_session_bound(guint given)
{
    if (given > 0)
    {
        session_admission_set_max(given);
        g_message("streaming at most %u sessions at once (--max-sessions)", given);
        return;
    }
    const session_capacity capacity = session_capacity_of_this_machine();
    session_admission_set_max(capacity.sessions);
    g_message("streaming at most %s", session_capacity_describe(capacity).c_str());
}

// Exit statuses: 2 for a bad command line, 1 for a setting that cannot be served.
int fail(const GError *error, int status = 1)
{
    fprintf(stderr, "rtspd: %s\n", error->message);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    rtspd_options options;
    g_autoptr(GError) error = nullptr;
    if (!rtspd_options_parse(&argc, &argv, &options, &error))
        return fail(error, 2);
    gst_init(nullptr, nullptr);
    last_request_log_install();
    device_root_set(options.root.c_str());
    replay_recording_use_config(options.recordings.c_str());

    guint16 port = 0;
    if (!configured_port(&port, &error))
        return fail(error);
    g_autofree gchar *users_path =
        options.users.empty() ? device_root_resolve(users_device_path) : g_strdup(options.users.c_str());
    if (!wsd_security_load_users(users_path, &error))
        return fail(error);

    session_bounds_set_per_user(options.max_sessions_per_user);
    use_session_bound(options.max_sessions);
    g_autoptr(ReplayServer) server = replay_server_new(options.max_connections, options.max_connections_per_address, options.idle_timeout);
    use_loaded_users(server);
    g_message("multicast replay to %s", multicast_groups_describe(options.multicast).c_str());
    g_autoptr(GstRTSPAddressPool) multicast_pool = replay_multicast_pool_new(options.multicast);
    g_autoptr(ReplayMediaFactory) factory = replay_media_factory_new(multicast_pool);
    g_autoptr(ReplayMounts) mounts = replay_mounts_new(rtsp_replay_path, GST_RTSP_MEDIA_FACTORY(factory));
    gst_rtsp_server_set_mount_points(GST_RTSP_SERVER(server), GST_RTSP_MOUNT_POINTS(mounts));

    // The signals are taken before the listeners are announced: whoever
    // started rtspd may stop or reload it as soon as it says it listens.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    daemon_state state{loop, server, users_path, options.idle_timeout};
    g_unix_signal_add(SIGTERM, on_stop, &state);
    g_unix_signal_add(SIGINT, on_stop, &state);
    g_unix_signal_add(SIGHUP, on_reload, &state);
    if (!rtsp_listeners_start(server, options.listen, port, &error))
        return fail(error);
    g_timeout_add_seconds(sweep_seconds, sweep, &state);
    g_main_loop_run(loop);

    g_message("stopping: every session ends");
    client_thread_call(GST_RTSP_SERVER(server), end_everything, server, stop_wait_us);
    wsd_security_clear_users();
    return 0;
}
