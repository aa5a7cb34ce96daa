// Whole RTSP conversations with a real rtspd server in this process: its
// replay server, clients, mounts and media classes on gst-rtsp-server, with
// a real recording. GLib's criticals and warnings are fatal here, so an
// assertion of the library, or a critical on its way to one, is a crash.
//
// An input is a conversation: pieces separated by "\n@@\n" lines (binary
// data of interleaved frames holds NUL bytes), each sent as it is on the
// first connection, one after the other. A piece that starts with
// "#2\n" goes on the second connection instead (the POST leg of a tunnel),
// one that starts with "#b\n" goes there Base64-encoded, as a tunnel's
// requests do. "$SESSION" in a piece becomes the session ID the server
// answered last. After a request the server gets time to answer it; its
// answers and streamed data are read and dropped. Every wait is bounded, so
// no input takes more than a few seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client_thread_call.h"
#include "fuzz_root.h"
#include "replay_media_factory.h"
#include "replay_mounts.h"
#include "replay_multicast_pool.h"
#include "replay_recording.h"
#include "replay_server.h"
#include "replay/rtsp_port.h"

namespace {

constexpr size_t max_pieces = 48;
// How long a request may take to be answered (the first DESCRIBE of a media
// prepares its pipeline), and a whole conversation.
constexpr gint64 answer_wait_us = 600 * G_TIME_SPAN_MILLISECOND;
constexpr gint64 conversation_us = 4 * G_USEC_PER_SEC;
// How long the server gets to close a connection and end its sessions.
constexpr gint64 settle_us = 2 * G_USEC_PER_SEC;

constexpr char clip_path[] = "/var/recordings/clip.mp4";
constexpr char recordings_path[] = "/etc/recordings.conf";
constexpr char recordings[] = "[Recording-1]\nFile=/var/recordings/clip.mp4\nStartTime=2026-12-24T08:00:00Z\n\n"
                              "[Unstamped]\nFile=/var/recordings/clip.mp4\n";

ReplayServer *server;
int listener = -1;
sockaddr_in listener_address;

// Messages and information are only noise at this rate; what is worse than
// that ends the run (fatal flag) and is shown.
GLogWriterOutput quiet_writer(GLogLevelFlags level, const GLogField *fields, gsize n_fields, gpointer data)
{
    if (!(level & G_LOG_FLAG_FATAL) && (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)))
        return G_LOG_WRITER_HANDLED;
    return g_log_writer_standard_streams(level, fields, n_fields, data);
}

// libgstrtsp warns of what it cannot parse in a client's text (an unknown
// transport field) and goes on: rtspd logs that line, nothing worse. Every
// other warning and every critical stays fatal.
gboolean fatal_unless_parse_warning(const gchar *domain, GLogLevelFlags level, const gchar *, gpointer)
{
    return !(level & G_LOG_LEVEL_WARNING) || g_strcmp0(domain, "GStreamer-RTSP") != 0;
}

// Two seconds of H.264 in MP4, as the tests' media maker makes recordings.
void make_clip(const std::string &root)
{
    g_autofree gchar *launch = g_strdup_printf(
        "videotestsrc num-buffers=50 pattern=smpte ! video/x-raw,width=160,height=120,framerate=25/1 ! "
        "x264enc key-int-max=25 speed-preset=ultrafast ! h264parse ! mp4mux ! filesink location=%s%s",
        root.c_str(), clip_path);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GstElement) pipeline = gst_parse_launch(launch, &error);
    if (pipeline == nullptr)
    {
        fprintf(stderr, "cannot make the clip: %s\n", error->message);
        abort();
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    g_autoptr(GstMessage) end = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (end == nullptr || GST_MESSAGE_TYPE(end) != GST_MESSAGE_EOS)
    {
        fprintf(stderr, "cannot make the clip\n");
        abort();
    }
}

void start_listener()
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listener_address = {};
    listener_address.sin_family = AF_INET;
    listener_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof listener_address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&listener_address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&listener_address), &length) != 0)
        abort();
}

// A loopback connection whose server end the replay server takes over, as
// it takes the connections its listeners accept.
int connect_to_server()
{
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || connect(client, reinterpret_cast<const sockaddr *>(&listener_address),
                              sizeof listener_address) != 0)
        abort();
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        abort();
    GSocket *socket = g_socket_new_from_fd(accepted, nullptr);
    if (socket == nullptr)
        abort();
    replay_server_take_connection(server, socket);
    return client;
}

// What the server sent on one connection, read as it comes: RTSP or HTTP
// answers (headers and Content-Length body) and interleaved "$" frames.
struct incoming
{
    std::string pending;
    size_t answers = 0;
    std::string session;

    void take(const char *data, size_t size)
    {
        pending.append(data, size);
        for (;;)
        {
            if (!pending.empty() && pending[0] == '$')
            {
                if (pending.size() < 4)
                    return;
                const size_t length = 4 + (static_cast<uint8_t>(pending[2]) << 8 | static_cast<uint8_t>(pending[3]));
                if (pending.size() < length)
                    return;
                pending.erase(0, length);
                continue;
            }
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            const std::string head = pending.substr(0, end + 2);
            size_t body = 0;
            const char *content_length = g_strstr_len(head.c_str(), -1, "Content-Length:");
            if (content_length != nullptr)
                body = strtoul(content_length + 15, nullptr, 10);
            if (pending.size() < end + 4 + body)
                return;
            pending.erase(0, end + 4 + body);
            answers++;
            note_session(head);
        }
    }

    void note_session(const std::string &head)
    {
        const char *header = g_strstr_len(head.c_str(), -1, "\r\nSession:");
        if (header == nullptr)
            return;
        header += 10;
        while (*header == ' ')
            header++;
        session.assign(header, strcspn(header, ";\r\n"));
    }
};

struct conversation
{
    int connections[2] = {-1, -1};
    incoming received[2];
    gint64 deadline = 0;

    ~conversation()
    {
        for (int connection : connections)
        {
            if (connection >= 0)
                close(connection);
        }
    }

    int connection(int index)
    {
        if (connections[index] < 0)
            connections[index] = connect_to_server();
        return connections[index];
    }

    size_t answers() const
    {
        return received[0].answers + received[1].answers;
    }

    std::string last_session() const
    {
        return !received[1].session.empty() && received[0].session.empty() ? received[1].session
                                                                            : received[0].session;
    }

    // Reads whatever came in until `until` (monotonic µs) or, when answers
    // is given, until that many answers are in.
    void read_until(gint64 until, size_t wanted_answers)
    {
        char buffer[16384];
        for (;;)
        {
            const gint64 now = g_get_monotonic_time();
            if (now >= until || now >= deadline || (wanted_answers > 0 && answers() >= wanted_answers))
                return;
            pollfd polled[2];
            nfds_t count = 0;
            for (int connection : connections)
            {
                if (connection >= 0)
                    polled[count++] = pollfd{connection, POLLIN, 0};
            }
            if (count == 0)
                return;
            const int timeout_ms = static_cast<int>(MIN(until, deadline) - now) / 1000 + 1;
            if (poll(polled, count, timeout_ms) <= 0)
                continue;
            for (nfds_t i = 0; i < count; i++)
            {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int index = polled[i].fd == connections[0] ? 0 : 1;
                const ssize_t got = recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0)
                    received[index].take(buffer, static_cast<size_t>(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                {
                    // The server closed it: nothing more to say there.
                    close(connections[index]);
                    connections[index] = -1;
                }
            }
        }
    }

    // Sends all of data, reading meanwhile so that the server never blocks
    // on its own sending; gives up at the deadline.
    void send_all(int index, const std::string &data)
    {
        size_t sent = 0;
        while (sent < data.size() && connections[index] >= 0 && g_get_monotonic_time() < deadline)
        {
            const ssize_t wrote =
                send(connections[index], data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (wrote > 0)
                sent += static_cast<size_t>(wrote);
            else if (wrote < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                read_until(g_get_monotonic_time() + 5 * G_TIME_SPAN_MILLISECOND, 0);
        }
    }

    void say(std::string piece)
    {
        int index = 0;
        bool encode = false;
        if (piece.compare(0, 3, "#2\n") == 0 || piece.compare(0, 3, "#b\n") == 0)
        {
            index = 1;
            encode = piece[1] == 'b';
            piece.erase(0, 3);
        }
        for (size_t at = piece.find("$SESSION"); at != std::string::npos; at = piece.find("$SESSION", at))
        {
            const std::string session = last_session();
            piece.replace(at, 8, session);
            at += session.size();
        }
        if (encode)
        {
            g_autofree gchar *encoded =
                g_base64_encode(reinterpret_cast<const guchar *>(piece.data()), piece.size());
            piece = encoded;
        }
        if (connection(index) < 0 || piece.empty())
            return;
        // A request is answered, on whichever leg; data is not.
        const bool request = piece[0] != '$' || encode;
        const size_t wanted = answers() + 1;
        send_all(index, piece);
        read_until(g_get_monotonic_time() + (request ? answer_wait_us : 2 * G_TIME_SPAN_MILLISECOND),
                   request ? wanted : 0);
    }
};

constexpr std::string_view piece_separator = "\n@@\n";

std::vector<std::string> pieces_of(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at <= text.size() && pieces.size() < max_pieces)
    {
        const size_t end = std::min(text.find(piece_separator, at), text.size());
        pieces.emplace_back(text.substr(at, end - at));
        at = end + piece_separator.size();
    }
    return pieces;
}

GstRTSPFilterResult end_session(GstRTSPSessionPool *, GstRTSPSession *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

// In the clients' thread, as rtspd ends sessions (client_thread_call.h).
gboolean end_sessions(gpointer)
{
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(GST_RTSP_SERVER(server));
    g_list_free_full(gst_rtsp_session_pool_filter(pool, end_session, nullptr), g_object_unref);
    return G_SOURCE_REMOVE;
}

GstRTSPFilterResult count_client(GstRTSPServer *, GstRTSPClient *, gpointer count)
{
    (*static_cast<guint *>(count))++;
    return GST_RTSP_FILTER_KEEP;
}

// Once the conversation's connections are closed, the server closes its
// clients; sessions over UDP outlive their connection and are ended here,
// so that every input starts on an empty server.
void settle()
{
    const gint64 until = g_get_monotonic_time() + settle_us;
    for (;;)
    {
        guint clients = 0;
        gst_rtsp_server_client_filter(GST_RTSP_SERVER(server), count_client, &clients);
        if (clients == 0 || g_get_monotonic_time() >= until)
            break;
        g_usleep(2 * G_TIME_SPAN_MILLISECOND);
    }
    client_thread_call(GST_RTSP_SERVER(server), end_sessions, nullptr, settle_us);
}

} // namespace

// GStreamer and the library keep caches and threads for the whole process,
// which LeakSanitizer would count as leaks.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    gst_init(nullptr, nullptr);
    const std::string &root = fuzz_root_make("zoz-rtspd-session", "/var/recordings");
    make_clip(root);
    g_mkdir_with_parents((root + "/etc").c_str(), 0700);
    fuzz_root_write(recordings_path, reinterpret_cast<const uint8_t *>(recordings), strlen(recordings));
    replay_recording_use_config(recordings_path);

    g_log_set_writer_func(quiet_writer, nullptr, nullptr);
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    g_test_log_set_fatal_handler(fatal_unless_parse_warning, nullptr);

    // Every conversation comes from loopback: its address may hold them all.
    server = replay_server_new(64, 64, 30);
    g_autoptr(GstRTSPAddressPool) multicast_pool = replay_multicast_pool_new(multicast_groups_default);
    g_autoptr(ReplayMediaFactory) factory = replay_media_factory_new(multicast_pool);
    g_autoptr(ReplayMounts) mounts = replay_mounts_new(rtsp_replay_path, GST_RTSP_MEDIA_FACTORY(factory));
    gst_rtsp_server_set_mount_points(GST_RTSP_SERVER(server), GST_RTSP_MOUNT_POINTS(mounts));
    start_listener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        conversation talk;
        talk.deadline = g_get_monotonic_time() + conversation_us;
        for (const std::string &piece : pieces_of(data, size))
            talk.say(piece);
    }
    settle();
    return 0;
}
