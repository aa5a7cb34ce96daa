#include "http_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "connection_deadlines.h"
#include "descriptor_budget.h"
#include "device_address.h"
#include "socket_address.h"
#include "tunnel_relay.h"
#include "tunnel_request.h"
#include "warning_rate_limit.h"
#include "wsd_error.h"

namespace {

// How long stopping waits for the answers owed to requests already received.
constexpr gint64 stop_grace_us = 5 * G_USEC_PER_SEC;
constexpr useconds_t stop_poll_us = 10 * 1000;
// Headers and their parsing share this per connection; larger headers get 431.
constexpr size_t connection_memory_bytes = 32 * 1024;

struct daemon_slot;

} // namespace

struct http_server
{
    http_limits limits;
    http_path_filter serves_path;
    http_handler handler;
    connection_deadlines *deadlines = nullptr;
    tunnel_relay *tunnels = nullptr;
    std::vector<std::unique_ptr<daemon_slot>> daemons;
    std::atomic<bool> stopping{false};
    std::mutex log_lock;
    warning_rate_limit log_limit;
};

namespace {

struct daemon_slot
{
    http_server *server;
    listener serving; // its socket is the daemon's once the daemon runs
    MHD_Daemon *daemon = nullptr;
};

// What the server keeps per connection (libmicrohttpd's socket context).
struct connection_context
{
    connection_watch *watch;
    std::string device_address;
    std::string client_address;
    std::string request_target; // of the current request, query included, as sent
};

// What it keeps per request while the request arrives.
struct request_progress
{
    http_request request;
    bool too_large = false; // the rest of the body is read and dropped
    bool tunnelled = false; // a tunnel leg: the relay answers
    tunnel_leg *leg = nullptr;
};

std::string client_address_of(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    std::string host;
    int port;
    if (!info || !info->client_addr)
        return {};
    const socklen_t length =
        info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (!socket_address_host_port(info->client_addr, length, &host, &port))
        return {};
    // Brackets belong in URLs, not in an address compared and logged as is.
    if (!host.empty() && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    return host;
}

void on_connection(void *cls, MHD_Connection *connection, void **socket_context,
                   enum MHD_ConnectionNotificationCode code)
{
    auto *slot = static_cast<daemon_slot *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        *socket_context = new connection_context{connection_deadlines_add(slot->server->deadlines, fd),
                                                 device_address_of_socket(fd, slot->serving.tls),
                                                 client_address_of(connection), {}};
        return;
    }
    auto *context = static_cast<connection_context *>(*socket_context);
    if (!context)
        return;
    connection_deadlines_remove(slot->server->deadlines, context->watch);
    delete context;
    *socket_context = nullptr;
}

void on_completed(void *cls, MHD_Connection *connection, void **request_cls, enum MHD_RequestTerminationCode)
{
    auto *slot = static_cast<daemon_slot *>(cls);
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (progress && progress->tunnelled)
        tunnel_relay_leg_done(slot->server->tunnels, progress->leg);
    delete progress;
    *request_cls = nullptr;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info && info->socket_context)
        connection_deadlines_answered(slot->server->deadlines,
                                      static_cast<connection_context *>(info->socket_context)->watch);
}

MHD_Result queue(MHD_Connection *connection, const http_server *server, const http_answer &answer)
{
    MHD_Response *response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char *>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!answer.content_type.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
    for (const auto &header : answer.headers)
        MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    // Stopping: no connection is kept for another request.
    if (server->stopping)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result refuse(MHD_Connection *connection, const http_server *server, unsigned status)
{
    http_answer answer;
    answer.status = status;
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        answer.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "POST");
    // Where the body ends is in doubt: what follows cannot be read as a request.
    if (status == MHD_HTTP_BAD_REQUEST)
        answer.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, server, answer);
}

struct framing_headers
{
    const char *content_length = nullptr;
    bool lengths_differ = false;
    bool transfer_encoding = false;
    // A name with a blank before its colon ("Content-Length : 5") is kept
    // as named, so libmicrohttpd ignores it where a proxy may trim it.
    bool blank_in_name = false;
};

MHD_Result note_framing_header(void *cls, enum MHD_ValueKind, const char *key, const char *value)
{
    auto *framing = static_cast<framing_headers *>(cls);
    if (strpbrk(key, " \t") != nullptr)
        framing->blank_in_name = true;
    if (g_ascii_strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
        framing->transfer_encoding = true;
    else if (g_ascii_strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
    {
        if (framing->content_length && strcmp(framing->content_length, value) != 0)
            framing->lengths_differ = true;
        framing->content_length = value;
    }
    return MHD_YES;
}

// A body framed two ways (a length and a transfer coding, or two lengths)
// ends where one reader says and another does not: the bytes between could
// pass for a request of their own. libmicrohttpd goes by one of them.
bool framed_ambiguously(MHD_Connection *connection)
{
    framing_headers framing;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, note_framing_header, &framing);
    return framing.lengths_differ || framing.blank_in_name || (framing.transfer_encoding && framing.content_length);
}

// A declared body over the limit is refused before any of it is read.
bool declares_too_large(MHD_Connection *connection, size_t limit)
{
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length)
        return false;
    guint64 value = 0;
    // libmicrohttpd has already refused a malformed length.
    return !g_ascii_string_to_unsigned(length, 10, 0, G_MAXUINT64, &value, nullptr) || value > limit;
}

connection_context *context_of(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<connection_context *>(info->socket_context) : nullptr;
}

// A tunnel leg is a long-lived stream the relay answers: the request
// deadline does not cut it and the body limit does not apply.
MHD_Result answer_tunnel(http_server *server, MHD_Connection *connection, const char *method,
                         const char *upload_data, size_t *upload_data_size, void **request_cls)
{
    connection_context *context = context_of(connection);
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (!context)
        return MHD_NO;
    if (!progress)
    {
        if (framed_ambiguously(connection))
            return refuse(connection, server, MHD_HTTP_BAD_REQUEST);
        progress = new request_progress;
        progress->tunnelled = true;
        *request_cls = progress;
        connection_deadlines_stream(server->deadlines, context->watch);
    }
    return tunnel_relay_answer(server->tunnels, connection, method, context->request_target.c_str(), upload_data,
                               upload_data_size, &progress->leg);
}

// Called once the headers are in, then per piece of body, then once more
// when the body is whole: the request is answered then.
MHD_Result on_request(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                      const char *upload_data, size_t *upload_data_size, void **request_cls)
{
    auto *slot = static_cast<daemon_slot *>(cls);
    http_server *server = slot->server;
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (progress ? progress->tunnelled : tunnel_request_serves(url))
        return answer_tunnel(server, connection, method, upload_data, upload_data_size, request_cls);
    if (!progress)
    {
        if (!server->serves_path(url))
            return refuse(connection, server, MHD_HTTP_NOT_FOUND);
        if (strcmp(method, MHD_HTTP_METHOD_POST) != 0)
            return refuse(connection, server, MHD_HTTP_METHOD_NOT_ALLOWED);
        if (framed_ambiguously(connection))
            return refuse(connection, server, MHD_HTTP_BAD_REQUEST);
        if (declares_too_large(connection, server->limits.body_bytes))
            return refuse(connection, server, MHD_HTTP_CONTENT_TOO_LARGE);
        connection_context *context = context_of(connection);
        if (!context)
            return MHD_NO;
        progress = new request_progress;
        *request_cls = progress;
        progress->request.method = method;
        progress->request.path = url;
        const char *authorization =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        progress->request.authorization = authorization ? authorization : "";
        progress->request.device_address = context->device_address;
        progress->request.client_address = context->client_address;
        return MHD_YES;
    }
    if (*upload_data_size > 0)
    {
        // A chunked body has no length to judge by before it arrives; past
        // the limit it is read to its end (the request timeout bounds that)
        // and dropped, then refused.
        if (!progress->too_large && progress->request.body.size() + *upload_data_size > server->limits.body_bytes)
        {
            progress->too_large = true;
            progress->request.body.clear();
            progress->request.body.shrink_to_fit();
        }
        if (!progress->too_large)
            progress->request.body.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (progress->too_large)
        return refuse(connection, server, MHD_HTTP_CONTENT_TOO_LARGE);
    connection_context *context = context_of(connection);
    if (context)
        connection_deadlines_answering(server->deadlines, context->watch);
    http_answer answer;
    server->handler(progress->request, &answer);
    return queue(connection, server, answer);
}

void log_library_message(void *cls, const char *format, va_list arguments)
{
    auto *server = static_cast<http_server *>(cls);
    char message[512];
    vsnprintf(message, sizeof message, format, arguments);
    g_strchomp(message);
    unsigned held_back = 0;
    {
        std::lock_guard<std::mutex> guard(server->log_lock);
        // A flood of failing clients must not flood the log.
        if (!server->log_limit.allow(g_get_monotonic_time(), &held_back))
            return;
    }
    if (held_back > 0)
        g_message("http: %s (%u more messages held back)", message, held_back);
    else
        g_message("http: %s", message);
}

// The path reaches the handler as the request line has it: an endpoint is
// named in one spelling only, and HTTP Digest checks the uri as sent.
size_t keep_escapes(void *, MHD_Connection *, char *text)
{
    return strlen(text);
}

// The target as sent, query included, for the tunnels to pass on.
void *note_request_target(void *, const char *uri, MHD_Connection *connection)
{
    if (connection_context *context = context_of(connection))
        context->request_target = uri;
    return nullptr;
}

// Once stopping, a new connection is closed as soon as it is accepted. (The
// listening socket stays in libmicrohttpd's hands: quiescing an epoll thread
// pool races a pool thread taking the socket out of its set at the same
// moment, and libmicrohttpd aborts the process.)
MHD_Result accept_unless_stopping(void *cls, const sockaddr *, socklen_t)
{
    return static_cast<const http_server *>(cls)->stopping ? MHD_NO : MHD_YES;
}

constexpr const char tls_priorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

MHD_Daemon *start_daemon(daemon_slot *slot, const http_server_setup &setup)
{
    const http_limits &limits = setup.limits;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG |
                     MHD_ALLOW_SUSPEND_RESUME;
    if (slot->serving.tls)
        flags |= MHD_USE_TLS;
    // TLS settings and the pool go through an option array, so one call
    // serves every kind.
    std::vector<MHD_OptionItem> options;
    if (slot->serving.tls)
    {
        options = {
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(setup.credentials->certificate.c_str())},
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(setup.credentials->key.c_str())},
            {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tls_priorities)},
        };
    }
    // One thread is the polling thread itself: libmicrohttpd warns of a pool of one.
    if (setup.threads > 1)
        options.push_back({MHD_OPTION_THREAD_POOL_SIZE, setup.threads, nullptr});
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The logger first: libmicrohttpd logs through its own until it is set.
    return MHD_start_daemon(flags, 0, accept_unless_stopping, slot->server, on_request, slot,
                            MHD_OPTION_EXTERNAL_LOGGER, log_library_message, slot->server,
                            MHD_OPTION_UNESCAPE_CALLBACK, keep_escapes, nullptr,
                            MHD_OPTION_URI_LOG_CALLBACK, note_request_target, nullptr,
                            MHD_OPTION_LISTEN_SOCKET, slot->serving.fd,
                            MHD_OPTION_CONNECTION_LIMIT, limits.connections,
                            MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,
                            MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,
                            MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory_bytes,
                            MHD_OPTION_STRICT_FOR_CLIENT, 1,
                            MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
                            MHD_OPTION_NOTIFY_CONNECTION, on_connection, slot,
                            MHD_OPTION_NOTIFY_COMPLETED, on_completed, slot,
                            MHD_OPTION_ARRAY, options.data(),
                            MHD_OPTION_END);
}

// Narrows the connection limit to what the descriptor limit can hold; FALSE
// with error set when it holds none.
gboolean fit_descriptor_limit(http_server_setup *setup, GError **error)
{
    struct rlimit open_files;
    if (getrlimit(RLIMIT_NOFILE, &open_files) != 0)
        return TRUE;
    const size_t listeners = setup->listeners.size();
    const unsigned wanted = setup->limits.connections;
    // Each tunnel leg holds a connection to the RTSP server besides its own:
    // the tunnels take at most a quarter of the descriptors, the rest is the
    // connections'.
    rlim_t left = open_files.rlim_cur;
    if (left != RLIM_INFINITY)
    {
        const rlim_t tunnels_fitting = left / 4 / 2;
        if (setup->limits.tunnels > tunnels_fitting)
        {
            g_warning("at most %llu tunnels: the limit of %llu open files holds no more",
                      static_cast<unsigned long long>(tunnels_fitting), static_cast<unsigned long long>(left));
            setup->limits.tunnels = static_cast<unsigned>(tunnels_fitting);
        }
        left -= 2 * static_cast<rlim_t>(setup->limits.tunnels);
    }
    const unsigned fitting =
        descriptor_budget_connections(wanted, listeners, static_cast<unsigned>(setup->threads), left);
    if (fitting == 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "a limit of %llu open files is too low to serve the listeners",
                    static_cast<unsigned long long>(open_files.rlim_cur));
        return FALSE;
    }
    if (fitting < wanted)
        g_warning("at most %u connections per listener: the limit of %llu open files holds no more", fitting,
                  static_cast<unsigned long long>(open_files.rlim_cur));
    setup->limits.connections = fitting;
    return TRUE;
}

} // namespace

http_server *http_server_start(http_server_setup setup, GError **error)
{
    if (!fit_descriptor_limit(&setup, error))
    {
        for (listener &each : setup.listeners)
            listener_close(&each);
        return nullptr;
    }
    auto server = std::make_unique<http_server>();
    server->limits = setup.limits;
    server->serves_path = setup.serves_path;
    server->handler = setup.handler;
    for (const listener &each : setup.listeners)
        server->daemons.push_back(std::make_unique<daemon_slot>(daemon_slot{server.get(), each}));
    server->deadlines =
        connection_deadlines_start(static_cast<gint64>(setup.limits.request_seconds) * G_USEC_PER_SEC, error);
    if (server->deadlines)
        server->tunnels = tunnel_relay_start({setup.limits.tunnels, setup.limits.tunnel_pairing_seconds}, error);
    bool started = server->tunnels != nullptr;
    for (auto &slot : server->daemons)
    {
        if (started)
            slot->daemon = start_daemon(slot.get(), setup);
        if (slot->daemon)
            continue;
        // A daemon that did not start leaves its socket to us.
        listener_close(&slot->serving);
        if (started)
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot serve %s%s", slot->serving.url.c_str(),
                        slot->serving.tls ? ": check --tls-cert and --tls-key" : "");
            started = false;
        }
    }
    if (!started)
    {
        http_server_stop(server.release());
        return nullptr;
    }
    return server.release();
}

void http_server_stop(http_server *server)
{
    server->stopping = true;
    if (server->tunnels)
        tunnel_relay_close(server->tunnels);
    if (server->deadlines)
    {
        const gint64 give_up = g_get_monotonic_time() + stop_grace_us;
        while (connection_deadlines_owed(server->deadlines) > 0 && g_get_monotonic_time() < give_up)
            usleep(stop_poll_us);
    }
    for (auto &slot : server->daemons)
        if (slot->daemon)
            MHD_stop_daemon(slot->daemon);
    if (server->tunnels)
        tunnel_relay_stop(server->tunnels);
    if (server->deadlines)
        connection_deadlines_stop(server->deadlines);
    delete server;
}
