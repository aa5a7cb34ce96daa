#include "tunnel_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "byte_queue.h"
#include "replay/rtsp_port.h"
#include "tunnel_request.h"
#include "warning_rate_limit.h"
#include "wsd_error.h"

namespace {

// From the RTSP server, not yet taken by the client: past this the RTSP
// server is read no further, so a slow client slows its own stream only.
constexpr size_t stream_buffer_bytes = 256 * 1024;
// From the client, not yet taken by the RTSP server: past this the client's
// body is read no further.
constexpr size_t request_buffer_bytes = 64 * 1024;
constexpr size_t answer_head_bytes_max = 8 * 1024;
constexpr size_t response_block_bytes = 32 * 1024;
constexpr size_t read_chunk_bytes = 64 * 1024;
// How often the relay looks at the pairing deadlines.
constexpr int check_interval_ms = 200;
constexpr int events_per_wait = 64;

constexpr gint standard_rtsp_port = 554;

// Statuses of the RTSP server's answer to a GET leg that say why there is none.
constexpr unsigned status_unknown = 0;
constexpr unsigned status_malformed = 1;

} // namespace

struct tunnel;
struct tunnel_leg;

// What an epoll event of the relay is about: a leg's upstream, or the
// client's end of its connection.
struct epoll_target
{
    tunnel_leg *leg;
    bool client;
};

struct tunnel_leg
{
    tunnel_relay *relay;
    tunnel_leg_kind kind;
    tunnel *owner;               // NULL once the tunnel has ended
    MHD_Connection *connection;  // NULL once the HTTP server is done with the request
    int client_fd;               // the connection's socket, valid while connection is set
    int upstream;                // to the RTSP server; closed by the relay thread only
    uint32_t interest = 0;       // the upstream's epoll events
    bool connecting = true;
    bool close_upstream = false; // asked of the relay thread
    bool client_finished = false; // POST: nothing more comes; the upstream closes once written
    bool suspended = false;
    bool ended = false;
    bool response_held = false;  // GET: libmicrohttpd holds the streamed answer
    bool upstream_ended = false; // GET: the RTSP server closed; what is buffered is still sent
    unsigned status = status_unknown; // GET: the RTSP server's answer
    byte_queue to_upstream;
    byte_queue from_upstream;
    epoll_target upstream_target{this, false};
    // GET: libmicrohttpd does not watch a suspended connection, so the relay
    // watches for the client leaving.
    epoll_target client_target{this, true};
    bool client_watched = false;
    std::list<std::unique_ptr<tunnel_leg>>::iterator self;
};

struct tunnel
{
    std::string cookie;
    int port;
    tunnel_leg *get;
    tunnel_leg *post = nullptr;
    gint64 unpaired_since; // monotonic; while post is NULL
};

struct tunnel_relay
{
    tunnel_limits limits;
    std::mutex lock;
    int epoll = -1;
    int wake = -1;
    bool closing = false;
    bool stopping = false;
    std::map<std::string, std::unique_ptr<tunnel>> tunnels;
    std::list<std::unique_ptr<tunnel_leg>> legs;
    std::thread thread;
    warning_rate_limit unreachable_log;

    ~tunnel_relay()
    {
        for (auto &leg : legs)
            if (leg->upstream >= 0)
                close(leg->upstream);
        if (wake >= 0)
            close(wake);
        if (epoll >= 0)
            close(epoll);
    }
};

namespace {

// Everything below runs with relay->lock held.

void wake_relay(tunnel_relay *relay)
{
    const uint64_t one = 1;
    // A full counter already wakes the relay.
    (void)!write(relay->wake, &one, sizeof one);
}

void update_interest(tunnel_leg *leg)
{
    if (leg->upstream < 0 || leg->close_upstream)
        return;
    uint32_t wanted = 0;
    if (leg->connecting || !leg->to_upstream.empty())
        wanted |= EPOLLOUT;
    // A POST leg's upstream is read for its end only.
    if (!leg->connecting && (leg->kind == tunnel_leg_kind::post || leg->from_upstream.size() < stream_buffer_bytes))
        wanted |= EPOLLIN;
    if (wanted == leg->interest)
        return;
    epoll_event event{};
    event.events = wanted;
    event.data.ptr = &leg->upstream_target;
    epoll_ctl(leg->relay->epoll, EPOLL_CTL_MOD, leg->upstream, &event);
    leg->interest = wanted;
}

void resume(tunnel_leg *leg)
{
    if (leg->connection && leg->suspended)
    {
        leg->suspended = false;
        MHD_resume_connection(leg->connection);
    }
}

void suspend(tunnel_leg *leg)
{
    if (!leg->suspended)
    {
        leg->suspended = true;
        MHD_suspend_connection(leg->connection);
    }
}

// The leg ends now: its upstream is closed and its client connection with it.
// A GET leg not yet answered is answered status instead of its stream.
void end_leg(tunnel_leg *leg, unsigned status)
{
    if (leg->ended)
        return;
    leg->ended = true;
    leg->close_upstream = true;
    leg->from_upstream.clear();
    leg->to_upstream.clear();
    const bool answer_owed = leg->kind == tunnel_leg_kind::get && !leg->response_held;
    if (answer_owed && (leg->status == status_unknown || leg->status == MHD_HTTP_OK))
        leg->status = status;
    // An answer owed is still given; a stream or a body in progress is cut.
    if (!answer_owed && leg->connection)
        shutdown(leg->client_fd, SHUT_RDWR);
    resume(leg);
    wake_relay(leg->relay);
}

void end_tunnel(tunnel_relay *relay, tunnel *ended, unsigned status)
{
    auto holder = std::move(relay->tunnels[ended->cookie]);
    relay->tunnels.erase(ended->cookie);
    for (tunnel_leg *leg : {ended->get, ended->post})
    {
        if (!leg)
            continue;
        leg->owner = nullptr;
        end_leg(leg, status);
    }
}

// The POST leg is gone; its tunnel waits for another one.
void unpair(tunnel_leg *post)
{
    tunnel *owner = post->owner;
    if (!owner || owner->post != post)
        return;
    owner->post = nullptr;
    owner->unpaired_since = g_get_monotonic_time();
    post->owner = nullptr;
}

// Clients see 502 for it; whoever runs the device needs to know why.
void warn_unreachable(tunnel_relay *relay, int port, const char *why)
{
    unsigned held_back = 0;
    if (!relay->unreachable_log.allow(g_get_monotonic_time(), &held_back))
        return;
    g_warning("tunnel: no answer from the RTSP server at 127.0.0.1:%d: %s (%u more held back)", port, why,
              held_back);
}

void upstream_lost(tunnel_leg *leg, const char *why)
{
    leg->close_upstream = true;
    if (leg->kind == tunnel_leg_kind::post)
    {
        unpair(leg);
        end_leg(leg, status_unknown);
        return;
    }
    leg->upstream_ended = true;
    if (leg->status == status_unknown)
    {
        leg->status = MHD_HTTP_BAD_GATEWAY;
        warn_unreachable(leg->relay, leg->owner ? leg->owner->port : 0, why);
    }
    resume(leg);
}

// The answer head of the RTSP server, once it is whole; the rest is stream.
void read_answer_head(tunnel_leg *leg)
{
    size_t head_size = 0;
    const unsigned status = tunnel_request_answer_status(leg->from_upstream.data(), leg->from_upstream.size(), &head_size);
    if (status == status_unknown)
    {
        if (leg->from_upstream.size() > answer_head_bytes_max)
            leg->status = status_malformed;
    }
    else
    {
        leg->status = status;
        leg->from_upstream.drop(head_size);
    }
    if (leg->status != status_unknown)
        resume(leg);
}

void read_upstream(tunnel_leg *leg)
{
    char chunk[read_chunk_bytes];
    for (;;)
    {
        size_t room = sizeof chunk;
        if (leg->kind == tunnel_leg_kind::get)
        {
            if (leg->from_upstream.size() >= stream_buffer_bytes)
                return;
            room = std::min(room, stream_buffer_bytes - leg->from_upstream.size());
        }
        const ssize_t got = recv(leg->upstream, chunk, room, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0)
        {
            upstream_lost(leg, got == 0 ? "closed" : g_strerror(errno));
            return;
        }
        // Nothing is ever owed to the RTSP server's words on a POST leg.
        if (leg->kind == tunnel_leg_kind::post)
            continue;
        leg->from_upstream.append(chunk, static_cast<size_t>(got));
        if (leg->status == status_unknown)
            read_answer_head(leg);
        else
            resume(leg);
    }
}

void write_upstream(tunnel_leg *leg)
{
    while (!leg->to_upstream.empty())
    {
        const ssize_t sent = send(leg->upstream, leg->to_upstream.data(), leg->to_upstream.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (sent <= 0)
        {
            upstream_lost(leg, g_strerror(errno));
            return;
        }
        leg->to_upstream.drop(static_cast<size_t>(sent));
    }
    if (leg->kind == tunnel_leg_kind::post && leg->to_upstream.size() <= request_buffer_bytes / 2)
        resume(leg);
}

void on_upstream_event(tunnel_leg *leg, uint32_t events)
{
    if (leg->upstream < 0 || leg->close_upstream)
        return;
    if (leg->connecting)
    {
        int failure = 0;
        socklen_t length = sizeof failure;
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        if (getsockopt(leg->upstream, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0)
        {
            upstream_lost(leg, g_strerror(failure));
            return;
        }
        leg->connecting = false;
    }
    if (events & EPOLLOUT)
        write_upstream(leg);
    // A reset is reported even while a full buffer keeps the upstream unread.
    const bool unread = leg->kind == tunnel_leg_kind::get && leg->from_upstream.size() >= stream_buffer_bytes;
    if (!leg->close_upstream && unread && (events & (EPOLLHUP | EPOLLERR)))
        upstream_lost(leg, "reset");
    else if (!leg->close_upstream && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        read_upstream(leg);
    update_interest(leg);
}

void unwatch_client(tunnel_leg *leg)
{
    if (!leg->client_watched)
        return;
    epoll_ctl(leg->relay->epoll, EPOLL_CTL_DEL, leg->client_fd, nullptr);
    leg->client_watched = false;
}

// The client has closed its GET leg, and so ended its tunnel.
void on_client_event(tunnel_leg *leg)
{
    if (!leg->client_watched || !leg->connection)
        return;
    unwatch_client(leg);
    if (leg->owner)
        end_tunnel(leg->relay, leg->owner, MHD_HTTP_SERVICE_UNAVAILABLE);
    else
        end_leg(leg, MHD_HTTP_SERVICE_UNAVAILABLE);
}

// Closes the upstreams asked to close, ends the tunnels unpaired too long,
// frees the legs nobody holds.
void tidy(tunnel_relay *relay)
{
    const gint64 now = g_get_monotonic_time();
    const gint64 pairing_us = static_cast<gint64>(relay->limits.pairing_seconds) * G_USEC_PER_SEC;
    for (auto each = relay->tunnels.begin(); each != relay->tunnels.end();)
    {
        tunnel *current = (each++)->second.get();
        if (!current->post && now - current->unpaired_since > pairing_us)
            end_tunnel(relay, current, MHD_HTTP_GATEWAY_TIMEOUT);
    }
    for (auto each = relay->legs.begin(); each != relay->legs.end();)
    {
        tunnel_leg *leg = (each++)->get();
        const bool written = leg->client_finished && leg->to_upstream.empty() && !leg->connecting;
        if (leg->upstream >= 0 && (leg->close_upstream || written))
        {
            close(leg->upstream);
            leg->upstream = -1;
        }
        if (leg->upstream < 0 && !leg->connection && !leg->response_held)
            relay->legs.erase(leg->self);
    }
}

void relay_loop(tunnel_relay *relay)
{
    epoll_event events[events_per_wait];
    for (;;)
    {
        const int ready = epoll_wait(relay->epoll, events, events_per_wait, check_interval_ms);
        std::lock_guard<std::mutex> guard(relay->lock);
        if (relay->stopping)
            return;
        for (int i = 0; i < ready; i++)
        {
            if (events[i].data.ptr == relay)
            {
                uint64_t count;
                (void)!read(relay->wake, &count, sizeof count);
                continue;
            }
            const auto *target = static_cast<const epoll_target *>(events[i].data.ptr);
            if (target->client)
                on_client_event(target->leg);
            else
                on_upstream_event(target->leg, events[i].events);
        }
        tidy(relay);
    }
}

// Where the replay URIs send RTSP clients at this moment: rtsp.conf's port,
// read by the replay service's own lookup, or the standard port where the
// URIs name none.
int rtsp_server_port(void)
{
    gint port = standard_rtsp_port;
    return rtsp_port_lookup(&port) == 1 ? port : standard_rtsp_port;
}

// A connection to the RTSP server on loopback, on its way; -1 with errno
// set when it cannot be had.
int connect_upstream(int port)
{
    if (port <= 0 || port > 65535)
    {
        errno = EINVAL;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS)
    {
        const int failure = errno;
        close(fd);
        errno = failure;
        return -1;
    }
    // RTSP answers are small and wanted at once.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// What a request is given, decided under the relay's lock and done outside
// it: libmicrohttpd holds a response's own lock while it calls read_stream.
struct step
{
    enum
    {
        wait,   // nothing yet: the relay resumes the connection when there is
        answer, // an empty answer of status
        stream, // the RTSP server's stream
        drop,   // the connection is closed without an answer
    } what;
    unsigned status;
};

constexpr step wait_step{step::wait, 0};

step answer_step(unsigned status)
{
    return {step::answer, status};
}

MHD_Result answer_empty(MHD_Connection *connection, unsigned status)
{
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, POST");
    // A refused leg is not followed by another request on its connection.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

ssize_t read_stream(void *cls, uint64_t, char *buffer, size_t size)
{
    auto *leg = static_cast<tunnel_leg *>(cls);
    std::lock_guard<std::mutex> guard(leg->relay->lock);
    if (leg->ended)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (!leg->from_upstream.empty())
    {
        const size_t taken = leg->from_upstream.take(buffer, size);
        update_interest(leg);
        return static_cast<ssize_t>(taken);
    }
    if (leg->upstream_ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Resumed by the relay thread when the RTSP server sends more.
    suspend(leg);
    return 0;
}

void release_stream(void *cls)
{
    auto *leg = static_cast<tunnel_leg *>(cls);
    std::lock_guard<std::mutex> guard(leg->relay->lock);
    leg->response_held = false;
    wake_relay(leg->relay);
}

// The leg is marked as holding its stream already.
MHD_Result answer_stream(MHD_Connection *connection, tunnel_leg *leg)
{
    MHD_Response *response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, response_block_bytes, read_stream, leg, release_stream);
    if (!response)
    {
        release_stream(leg);
        return MHD_NO;
    }
    // The stream is the answer's body as it is: no chunks, closed at its end.
    MHD_set_response_options(response,
                             static_cast<MHD_ResponseFlags>(MHD_RF_HTTP_1_0_COMPATIBLE_STRICT | MHD_RF_HTTP_1_0_SERVER),
                             MHD_RO_END);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, tunnel_content_type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, MHD_HTTP_HEADER_PRAGMA, "no-cache");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

// A new leg with its connection to the RTSP server on its way and its head
// queued; NULL with *refusal set when it cannot be had.
tunnel_leg *open_leg(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request, int port,
                     unsigned *refusal)
{
    const int upstream = connect_upstream(port);
    if (upstream < 0)
    {
        warn_unreachable(relay, port, g_strerror(errno));
        *refusal = MHD_HTTP_BAD_GATEWAY;
        return nullptr;
    }
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto leg = std::make_unique<tunnel_leg>();
    leg->relay = relay;
    leg->kind = request.kind;
    leg->owner = nullptr;
    leg->connection = connection;
    leg->client_fd = info ? info->connect_fd : -1;
    leg->upstream = upstream;
    const std::string head = tunnel_request_upstream_head(request);
    leg->to_upstream.append(head.data(), head.size());
    leg->interest = EPOLLOUT;
    epoll_event event{};
    event.events = leg->interest;
    event.data.ptr = &leg->upstream_target;
    if (epoll_ctl(relay->epoll, EPOLL_CTL_ADD, upstream, &event) != 0)
    {
        close(upstream);
        *refusal = MHD_HTTP_SERVICE_UNAVAILABLE;
        return nullptr;
    }
    if (leg->kind == tunnel_leg_kind::get)
    {
        epoll_event hangup{};
        hangup.events = EPOLLRDHUP;
        hangup.data.ptr = &leg->client_target;
        leg->client_watched = epoll_ctl(relay->epoll, EPOLL_CTL_ADD, leg->client_fd, &hangup) == 0;
    }
    relay->legs.push_back(std::move(leg));
    relay->legs.back()->self = std::prev(relay->legs.end());
    return relay->legs.back().get();
}

const char *header(MHD_Connection *connection, const char *name)
{
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

step begin_get(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request, int port,
               tunnel_leg **slot)
{
    if (relay->tunnels.count(request.cookie))
        return answer_step(MHD_HTTP_CONFLICT);
    if (relay->tunnels.size() >= relay->limits.tunnels)
        return answer_step(MHD_HTTP_SERVICE_UNAVAILABLE);
    unsigned refusal = 0;
    tunnel_leg *leg = open_leg(relay, connection, request, port, &refusal);
    if (!leg)
        return answer_step(refusal);
    auto opened = std::make_unique<tunnel>();
    opened->cookie = request.cookie;
    opened->port = port;
    opened->get = leg;
    opened->unpaired_since = g_get_monotonic_time();
    leg->owner = opened.get();
    relay->tunnels[request.cookie] = std::move(opened);
    *slot = leg;
    // Answered once the RTSP server has answered.
    suspend(leg);
    return wait_step;
}

step begin_post(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request,
                tunnel_leg **slot)
{
    auto found = relay->tunnels.find(request.cookie);
    if (found == relay->tunnels.end())
        return answer_step(MHD_HTTP_NOT_FOUND);
    tunnel *joined = found->second.get();
    // The RTSP server knows the cookie only once it has answered the GET leg.
    if (joined->post || joined->get->status != MHD_HTTP_OK)
        return answer_step(MHD_HTTP_CONFLICT);
    unsigned refusal = 0;
    tunnel_leg *leg = open_leg(relay, connection, request, joined->port, &refusal);
    if (!leg)
        return answer_step(refusal);
    leg->owner = joined;
    joined->post = leg;
    *slot = leg;
    // The client speaks when it has something to ask: no idle timeout; the
    // tunnel's end ends the leg.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
    return wait_step;
}

step begin_leg(tunnel_relay *relay, MHD_Connection *connection, const char *method, const char *target,
               tunnel_leg **slot)
{
    tunnel_request_head head;
    head.method = method;
    head.target = target;
    head.cookie = header(connection, "x-sessioncookie");
    head.accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    head.content_type = header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    head.content_length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    head.transfer_encoding = header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    tunnel_leg_request request;
    const unsigned refusal = tunnel_request_check(head, &request);
    if (refusal != 0)
        return answer_step(refusal);
    const int port = request.kind == tunnel_leg_kind::get ? rtsp_server_port() : 0;
    std::lock_guard<std::mutex> guard(relay->lock);
    if (relay->closing)
        return answer_step(MHD_HTTP_SERVICE_UNAVAILABLE);
    return request.kind == tunnel_leg_kind::get ? begin_get(relay, connection, request, port, slot)
                                                : begin_post(relay, connection, request, slot);
}

step continue_get(tunnel_relay *relay, tunnel_leg *leg)
{
    if (leg->status == status_unknown && !leg->ended)
    {
        suspend(leg);
        return wait_step;
    }
    if (leg->status == MHD_HTTP_OK && !leg->ended)
    {
        leg->response_held = true;
        return {step::stream, MHD_HTTP_OK};
    }
    // The RTSP server's refusal is passed on; no answer, or a malformed one, is the gateway's fault.
    const bool refused = leg->status >= 400 && leg->status < 600;
    const unsigned status = refused ? leg->status : MHD_HTTP_BAD_GATEWAY;
    if (leg->owner)
        end_tunnel(relay, leg->owner, status);
    return answer_step(status);
}

step continue_post(tunnel_leg *leg, const char *upload_data, size_t *upload_data_size)
{
    if (leg->ended)
        return {step::drop, 0};
    if (*upload_data_size == 0)
    {
        // The declared body is used up: this POST leg is over, the tunnel
        // waits for the next one.
        unpair(leg);
        return answer_step(MHD_HTTP_OK);
    }
    if (!leg->to_upstream.empty() && leg->to_upstream.size() + *upload_data_size > request_buffer_bytes)
    {
        // Offered again once the RTSP server has taken its share.
        suspend(leg);
        return wait_step;
    }
    leg->to_upstream.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    update_interest(leg);
    return wait_step;
}

} // namespace

tunnel_relay *tunnel_relay_start(const tunnel_limits &limits, GError **error)
{
    auto relay = std::make_unique<tunnel_relay>();
    relay->limits = limits;
    relay->epoll = epoll_create1(EPOLL_CLOEXEC);
    relay->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = relay.get();
    if (relay->epoll < 0 || relay->wake < 0 || epoll_ctl(relay->epoll, EPOLL_CTL_ADD, relay->wake, &event) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start the tunnel relay: %s", g_strerror(errno));
        return nullptr;
    }
    try
    {
        relay->thread = std::thread(relay_loop, relay.get());
    }
    catch (const std::system_error &failure)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot start the tunnel relay: %s", failure.what());
        return nullptr;
    }
    return relay.release();
}

void tunnel_relay_close(tunnel_relay *relay)
{
    std::lock_guard<std::mutex> guard(relay->lock);
    relay->closing = true;
    while (!relay->tunnels.empty())
        end_tunnel(relay, relay->tunnels.begin()->second.get(), MHD_HTTP_SERVICE_UNAVAILABLE);
    // POST legs whose tunnel has already ended.
    for (auto &leg : relay->legs)
        end_leg(leg.get(), MHD_HTTP_SERVICE_UNAVAILABLE);
}

void tunnel_relay_stop(tunnel_relay *relay)
{
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        relay->stopping = true;
        wake_relay(relay);
    }
    relay->thread.join();
    delete relay;
}

MHD_Result tunnel_relay_answer(tunnel_relay *relay, MHD_Connection *connection, const char *method,
                               const char *target, const char *upload_data, size_t *upload_data_size,
                               tunnel_leg **leg)
{
    step next = wait_step;
    if (!*leg)
        next = begin_leg(relay, connection, method, target, leg);
    else
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        next = (*leg)->kind == tunnel_leg_kind::get ? continue_get(relay, *leg)
                                                    : continue_post(*leg, upload_data, upload_data_size);
    }
    switch (next.what)
    {
    case step::wait:
        return MHD_YES;
    case step::answer:
        return answer_empty(connection, next.status);
    case step::stream:
        return answer_stream(connection, *leg);
    case step::drop:
        break;
    }
    return MHD_NO;
}

void tunnel_relay_leg_done(tunnel_relay *relay, tunnel_leg *leg)
{
    if (!leg)
        return;
    std::lock_guard<std::mutex> guard(relay->lock);
    // Before libmicrohttpd closes the socket.
    unwatch_client(leg);
    leg->connection = nullptr;
    leg->suspended = false;
    if (leg->kind == tunnel_leg_kind::get)
    {
        // The client's end of the tunnel is gone, and the tunnel with it.
        if (leg->owner)
            end_tunnel(relay, leg->owner, MHD_HTTP_SERVICE_UNAVAILABLE);
        leg->close_upstream = true;
    }
    else
    {
        // What the client sent before it went is still passed on.
        unpair(leg);
        leg->client_finished = true;
    }
    wake_relay(relay);
}
