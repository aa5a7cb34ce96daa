#include "http_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <set>

#include "connection_table.h"
#include "descriptor_budget.h"
#include "listener_acceptor.h"
#include "device_address.h"
#include "half_close.h"
#include "request_framing.h"
#include "socket_address.h"
#include "later_answer.h"
#include "tunnel_relay.h"
#include "tunnel_request.h"
#include "warning_rate_limit.h"
#include "wsd_error.h"

namespace {

// How long stopping waits for the answers owed to requests already received.
constexpr gint64 stop_grace_us = 5 * G_USEC_PER_SEC;
constexpr useconds_t stop_poll_us = 10 * 1000;
// Headers and their parsing share this per connection; larger headers get
// 431. The body is gathered in a buffer of our own, so it needs no room here.
constexpr size_t connection_memory_bytes = 8 * 1024;

struct served_listener;

} // namespace

struct http_server
{
    http_limits limits;
    http_path_filter serves_path;
    http_handler handler;
    std::vector<std::unique_ptr<served_listener>> listeners;
    tunnel_relay *tunnels = nullptr; // over all listeners
    std::atomic<bool> stopping{false};
    std::mutex log_lock;
    warning_rate_limit log_limit;
    // The answers owed later, given a refusal when the server stops: a
    // suspended connection must be resumed before its daemon stops.
    std::mutex later_lock;
    std::set<std::shared_ptr<http_later_answer>> later_answers;
};

namespace {

// One daemon per thread, each with no listening socket of its own: the
// listener's acceptor hands it its connections.
struct daemon_slot
{
    http_server *server;
    served_listener *owner;
    size_t shard; // in the owner's connection table
    MHD_Daemon *daemon = nullptr;
};

struct served_listener
{
    http_server *server;
    listener serving;
    // The limits of the whole listener, across its daemons.
    connection_table *table = nullptr;
    std::vector<std::unique_ptr<daemon_slot>> daemons;
    listener_acceptor *acceptor = nullptr;
};

// What the server keeps per connection (libmicrohttpd's socket context).
struct connection_context
{
    connection_table *table;
    connection_record *record;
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
    std::shared_ptr<http_later_answer> later; // the handler answers later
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
        *socket_context = new connection_context{slot->owner->table, connection_table_started(slot->owner->table, slot->shard, fd),
                                                 device_address_of_socket(fd, slot->owner->serving.tls),
                                                 client_address_of(connection), {}};
        return;
    }
    auto *context = static_cast<connection_context *>(*socket_context);
    if (!context)
        return;
    connection_table_closed(slot->owner->table, context->record);
    delete context;
    *socket_context = nullptr;
}

connection_context *context_of(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<connection_context *>(info->socket_context) : nullptr;
}

void on_completed(void *cls, MHD_Connection *connection, void **request_cls, enum MHD_RequestTerminationCode code)
{
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
        half_close_finish(connection);
    auto *slot = static_cast<daemon_slot *>(cls);
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (progress && progress->tunnelled)
        tunnel_relay_leg_done(slot->server->tunnels, progress->leg);
    if (progress && progress->later)
    {
        std::lock_guard<std::mutex> guard(slot->server->later_lock);
        slot->server->later_answers.erase(progress->later);
    }
    delete progress;
    *request_cls = nullptr;
    if (connection_context *context = context_of(connection))
        connection_table_answered(slot->owner->table, context->record);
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

// A refusal is an answer owed too: the connection is not closed to make
// room while it goes out.
MHD_Result refuse(MHD_Connection *connection, const daemon_slot *slot, unsigned status)
{
    if (connection_context *context = context_of(connection))
        connection_table_answering(slot->owner->table, context->record);
    http_answer answer;
    answer.status = status;
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        answer.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "POST");
    // Where the body ends is in doubt: what follows cannot be read as a request.
    if (status == MHD_HTTP_BAD_REQUEST || status == MHD_HTTP_NOT_IMPLEMENTED)
        answer.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, slot->server, answer);
}

// A declared body over the limit is refused before any of it is read. Not
// g_ascii_string_to_unsigned: it takes any errno left set for a failed parse,
// and GLib's first use of its C locale from threads at once leaves EAGAIN
// from a futex wait, so a small body would be refused.
bool declares_too_large(MHD_Connection *connection, size_t limit)
{
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length)
        return false;
    const char *end = length + strlen(length);
    guint64 value = 0;
    const std::from_chars_result parsed = std::from_chars(length, end, value);
    // libmicrohttpd has already refused a malformed length; one past 64 bits is too large.
    return parsed.ec != std::errc() || parsed.ptr != end || value > limit;
}

// The answer to a request whose head does not say plainly where its body ends.
unsigned framing_refusal(request_framing framing)
{
    return framing == REQUEST_FRAMING_MALFORMED ? MHD_HTTP_BAD_REQUEST : MHD_HTTP_NOT_IMPLEMENTED;
}

http_answer stopping_answer(void)
{
    http_answer answer;
    answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
    return answer;
}

void give_later_answers_up(http_server *server)
{
    std::set<std::shared_ptr<http_later_answer>> owed_later;
    {
        std::lock_guard<std::mutex> guard(server->later_lock);
        owed_later = server->later_answers;
    }
    for (const auto &later : owed_later)
        later->give(stopping_answer());
}

// A tunnel leg is a long-lived stream the relay answers: no deadline cuts
// it, it is never closed to make room and the body limit does not apply.
MHD_Result answer_tunnel(daemon_slot *slot, MHD_Connection *connection, const char *method, const char *version,
                         const char *upload_data, size_t *upload_data_size, void **request_cls)
{
    connection_context *context = context_of(connection);
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (!context)
        return MHD_NO;
    if (!progress)
    {
        const request_framing framing = request_framing_of(connection);
        if (framing != REQUEST_FRAMING_PLAIN)
            return refuse(connection, slot, framing_refusal(framing));
        progress = new request_progress;
        progress->tunnelled = true;
        *request_cls = progress;
        http_connection_mark_stream(connection);
    }
    return tunnel_relay_answer(slot->server->tunnels, connection, method, context->request_target.c_str(),
                               context->client_address.c_str(), version, upload_data, upload_data_size,
                               &progress->leg);
}

// Called once the headers are in, then per piece of body, then once more
// when the body is whole: the request is answered then.
MHD_Result on_request(void *cls, MHD_Connection *connection, const char *url, const char *method,
                      const char *version, const char *upload_data, size_t *upload_data_size, void **request_cls)
{
    auto *slot = static_cast<daemon_slot *>(cls);
    http_server *server = slot->server;
    auto *progress = static_cast<request_progress *>(*request_cls);
    if (progress ? progress->tunnelled : tunnel_request_serves(url))
        return answer_tunnel(slot, connection, method, version, upload_data, upload_data_size, request_cls);
    if (!progress)
    {
        connection_context *context = context_of(connection);
        if (!context)
            return MHD_NO;
        connection_table_head_received(slot->owner->table, context->record);
        if (!server->serves_path(url))
            return refuse(connection, slot, MHD_HTTP_NOT_FOUND);
        if (strcmp(method, MHD_HTTP_METHOD_POST) != 0)
            return refuse(connection, slot, MHD_HTTP_METHOD_NOT_ALLOWED);
        const request_framing framing = request_framing_of(connection);
        if (framing != REQUEST_FRAMING_PLAIN)
            return refuse(connection, slot, framing_refusal(framing));
        if (declares_too_large(connection, server->limits.body_bytes))
            return refuse(connection, slot, MHD_HTTP_CONTENT_TOO_LARGE);
        progress = new request_progress;
        *request_cls = progress;
        progress->request.method = method;
        progress->request.path = url;
        const char *authorization =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        progress->request.authorization = authorization ? authorization : "";
        progress->request.device_address = context->device_address;
        progress->request.client_address = context->client_address;
        const size_t query = context->request_target.find('?');
        if (query != std::string::npos)
            progress->request.query = context->request_target.substr(query + 1);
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
        return refuse(connection, slot, MHD_HTTP_CONTENT_TOO_LARGE);
    http_answer answer;
    if (progress->later)
        return progress->later->taken_or_suspend(connection, &answer) ? queue(connection, server, answer) : MHD_YES;
    connection_context *context = context_of(connection);
    if (context)
        connection_table_answering(slot->owner->table, context->record);
    server->handler(progress->request, &answer);
    if (!answer.later)
        return queue(connection, server, answer);
    progress->later = answer.later;
    {
        std::lock_guard<std::mutex> guard(server->later_lock);
        server->later_answers.insert(progress->later);
    }
    // Stopping already: the refusal below is given at once.
    if (server->stopping)
        progress->later->give(stopping_answer());
    return progress->later->taken_or_suspend(connection, &answer) ? queue(connection, server, answer) : MHD_YES;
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

// The listener's limits, kept across its daemons by its connection table,
// which also picks the daemon. Once stopping, a new connection is closed as
// soon as it is accepted.
void hand_over(void *cls, int fd, const sockaddr *address, socklen_t length)
{
    auto *served = static_cast<served_listener *>(cls);
    const int shard = served->server->stopping ? -1 : connection_table_admit(served->table, address, length, fd);
    if (shard < 0)
    {
        close(fd);
        return;
    }
    // libmicrohttpd closes the socket when it cannot take it.
    if (MHD_add_connection(served->daemons[static_cast<size_t>(shard)]->daemon, fd, address, length) != MHD_YES)
        connection_table_not_taken(served->table, fd);
}

constexpr const char tls_priorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// Room for connections shut down by the table and not yet closed by their
// daemon: the table, not libmicrohttpd, decides who is refused.
constexpr unsigned closing_slack = 64;

MHD_Daemon *start_daemon(daemon_slot *slot, const http_server_setup &setup)
{
    const http_limits &limits = setup.limits;
    const bool tls = slot->owner->serving.tls;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG |
                     MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME | MHD_ALLOW_UPGRADE;
    if (tls)
        flags |= MHD_USE_TLS;
    // TLS settings go through an option array, so one call serves both kinds.
    std::vector<MHD_OptionItem> options;
    if (tls)
    {
        options = {
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(setup.credentials->certificate.c_str())},
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(setup.credentials->key.c_str())},
            {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tls_priorities)},
        };
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The logger first: libmicrohttpd logs through its own until it is set.
    return MHD_start_daemon(flags, 0, nullptr, nullptr, on_request, slot,
                            MHD_OPTION_EXTERNAL_LOGGER, log_library_message, slot->server,
                            MHD_OPTION_UNESCAPE_CALLBACK, keep_escapes, nullptr,
                            MHD_OPTION_URI_LOG_CALLBACK, note_request_target, nullptr,
                            MHD_OPTION_CONNECTION_LIMIT, limits.connections + closing_slack,
                            MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,
                            MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory_bytes,
                            MHD_OPTION_STRICT_FOR_CLIENT, 1,
                            MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
                            MHD_OPTION_NOTIFY_CONNECTION, on_connection, slot,
                            MHD_OPTION_NOTIFY_COMPLETED, on_completed, slot,
                            MHD_OPTION_ARRAY, options.data(),
                            MHD_OPTION_END);
}

connection_table_limits table_limits(const http_limits &limits)
{
    connection_table_limits table;
    table.connections = limits.connections;
    table.per_address = limits.connections_per_address;
    table.first_byte_us = static_cast<gint64>(limits.first_byte_seconds) * G_USEC_PER_SEC;
    table.head_us = static_cast<gint64>(limits.head_seconds) * G_USEC_PER_SEC;
    table.idle_us = static_cast<gint64>(limits.idle_seconds) * G_USEC_PER_SEC;
    table.request_us = static_cast<gint64>(limits.request_seconds) * G_USEC_PER_SEC;
    return table;
}

// Starts the listener's table, a daemon per thread and the acceptor. FALSE
// with error set at the first that fails; what did start is stopped with the
// server.
gboolean serve_listener(served_listener *served, const http_server_setup &setup, GError **error)
{
    const size_t threads = static_cast<size_t>(setup.threads);
    served->table = connection_table_start(table_limits(setup.limits), threads, error);
    if (!served->table)
        return FALSE;
    for (size_t shard = 0; shard < threads; shard++)
    {
        served->daemons.push_back(std::make_unique<daemon_slot>(daemon_slot{served->server, served, shard}));
        daemon_slot *slot = served->daemons.back().get();
        slot->daemon = start_daemon(slot, setup);
        if (!slot->daemon)
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot serve %s%s", served->serving.url.c_str(),
                        served->serving.tls ? ": check --tls-cert and --tls-key" : "");
            return FALSE;
        }
    }
    served->acceptor = listener_acceptor_start(served->serving.fd, hand_over, served, error);
    return served->acceptor != nullptr;
}

size_t owed(const http_server *server)
{
    size_t owed = 0;
    for (const auto &served : server->listeners)
        if (served->table)
            owed += connection_table_owed(served->table);
    return owed;
}

// What the listener's threads have served, for whoever tunes --threads and
// the connection limits.
void log_connection_counts(const served_listener &served)
{
    const connection_table_counts counts = connection_table_count(served.table);
    std::string per_thread;
    for (size_t started : counts.started_per_shard)
        per_thread += (per_thread.empty() ? "" : " ") + std::to_string(started);
    g_message("http: %s served connections per thread: %s; %zu closed to make room, %zu past a deadline, "
              "%zu refused",
              served.serving.url.c_str(), per_thread.c_str(), counts.evicted, counts.expired, counts.refused);
}

// Each tunnel leg holds a connection to the RTSP server besides its own, and
// over TLS a POST leg past its declared body holds the socket pair through
// which libmicrohttpd hands it over.
constexpr rlim_t descriptors_per_tunnel = 4;

// The tunnels take at most a quarter of the descriptors. What is left of
// open_files for the threads and connections.
rlim_t set_tunnels_aside(http_limits *limits, rlim_t open_files)
{
    if (open_files == RLIM_INFINITY)
        return open_files;
    const rlim_t tunnels_fitting = open_files / 4 / descriptors_per_tunnel;
    if (limits->tunnels > tunnels_fitting)
    {
        g_warning("at most %llu tunnels: the limit of %llu open files holds no more",
                  static_cast<unsigned long long>(tunnels_fitting), static_cast<unsigned long long>(open_files));
        limits->tunnels = static_cast<unsigned>(tunnels_fitting);
    }
    return open_files - descriptors_per_tunnel * static_cast<rlim_t>(limits->tunnels);
}

// Narrows the tunnels, the threads and the connection limit to what the
// descriptor limit can hold; FALSE with error set when it holds none.
gboolean fit_descriptor_limit(http_server_setup *setup, GError **error)
{
    struct rlimit open_files;
    if (getrlimit(RLIMIT_NOFILE, &open_files) != 0)
        return TRUE;
    const rlim_t left = set_tunnels_aside(&setup->limits, open_files.rlim_cur);
    const size_t listeners = setup->listeners.size();
    const unsigned wanted_threads = static_cast<unsigned>(setup->threads);
    const unsigned threads = descriptor_budget_threads(wanted_threads, listeners, left);
    if (threads < wanted_threads)
        g_warning("%u threads per listener: the limit of %llu open files holds no more", threads,
                  static_cast<unsigned long long>(open_files.rlim_cur));
    setup->threads = static_cast<int>(threads);
    const unsigned wanted = setup->limits.connections;
    const unsigned fitting = descriptor_budget_connections(wanted, listeners, threads, left);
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
    {
        server->listeners.push_back(std::make_unique<served_listener>());
        server->listeners.back()->server = server.get();
        server->listeners.back()->serving = each;
    }
    server->tunnels = tunnel_relay_start({setup.limits.tunnels, setup.limits.tunnel_pairing_seconds}, error);
    bool started = server->tunnels != nullptr;
    for (auto &served : server->listeners)
        if (started && !serve_listener(served.get(), setup, error))
            started = false;
    if (!started)
    {
        http_server_stop(server.release());
        return nullptr;
    }
    return server.release();
}

void http_connection_mark_stream(MHD_Connection *connection)
{
    if (connection_context *context = context_of(connection))
        connection_table_streaming(context->table, context->record);
}

void http_server_stop(http_server *server)
{
    server->stopping = true;
    if (server->tunnels)
        tunnel_relay_close(server->tunnels);
    give_later_answers_up(server);
    const gint64 give_up = g_get_monotonic_time() + stop_grace_us;
    while (owed(server) > 0 && g_get_monotonic_time() < give_up)
        usleep(stop_poll_us);
    for (auto &served : server->listeners)
    {
        if (served->acceptor)
            listener_acceptor_stop(served->acceptor);
        for (auto &slot : served->daemons)
            if (slot->daemon)
                MHD_stop_daemon(slot->daemon);
        if (served->table)
        {
            log_connection_counts(*served);
            connection_table_stop(served->table);
        }
        listener_close(&served->serving);
    }
    if (server->tunnels)
        tunnel_relay_stop(server->tunnels);
    delete server;
}
