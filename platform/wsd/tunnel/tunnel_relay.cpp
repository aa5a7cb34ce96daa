#include "tunnel_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>

#include "continued_post.h"
#include "tunnel_admission.h"
#include "replay/rtsp_port.h"
#include "tunnel_request.h"
#include "tunnel_state.h"
#include "tunnel_traffic.h"
#include "wsd_error.h"

namespace {

constexpr size_t response_block_bytes = 32 * 1024;

// Where the replay URIs send RTSP clients at this moment: rtsp.conf's port,
// read by the replay service's own lookup, or the standard port where the
// URIs name none.
int rtsp_server_port(void)
{
    gint port = rtsp_standard_port;
    return rtsp_port_lookup(&port) == 1 ? port : rtsp_standard_port;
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
        upgrade, // the POST leg goes on past its declared body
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
        leg_update_interest(leg);
        return static_cast<ssize_t>(taken);
    }
    if (leg->upstream_ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Resumed by the relay thread when the RTSP server sends more.
    leg_suspend(leg);
    return 0;
}

void release_stream(void *cls)
{
    auto *leg = static_cast<tunnel_leg *>(cls);
    std::lock_guard<std::mutex> guard(leg->relay->lock);
    leg->response_held = false;
    relay_wake(leg->relay);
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

// Connects the leg to the RTSP server (its head is sent once connected); 0
// or the HTTP status it is refused with.
unsigned connect_leg(tunnel_relay *relay, tunnel_leg *leg, int port)
{
    const int upstream = connect_upstream(port);
    if (upstream < 0)
    {
        relay_warn_unreachable(relay, port, g_strerror(errno));
        return MHD_HTTP_BAD_GATEWAY;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.ptr = &leg->upstream_target;
    if (epoll_ctl(relay->epoll, EPOLL_CTL_ADD, upstream, &event) != 0)
    {
        close(upstream);
        return MHD_HTTP_SERVICE_UNAVAILABLE;
    }
    leg->upstream = upstream;
    leg->interest = event.events;
    return 0;
}

// A new leg of the relay with its head queued and no upstream yet.
tunnel_leg *add_leg(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto leg = std::make_unique<tunnel_leg>();
    leg->relay = relay;
    leg->kind = request.kind;
    leg->owner = nullptr;
    leg->connection = connection;
    leg->client_fd = info ? info->connect_fd : -1;
    leg->upstream = -1;
    const std::string head = tunnel_request_upstream_head(request);
    leg->to_upstream.append(head.data(), head.size());
    relay->legs.push_back(std::move(leg));
    relay->legs.back()->self = std::prev(relay->legs.end());
    return relay->legs.back().get();
}

// A new leg with its connection to the RTSP server on its way; NULL with
// *refusal set when it cannot be had.
tunnel_leg *open_leg(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request, int port,
                     unsigned *refusal)
{
    tunnel_leg *leg = add_leg(relay, connection, request);
    *refusal = connect_leg(relay, leg, port);
    if (*refusal != 0)
    {
        relay->legs.erase(leg->self);
        return nullptr;
    }
    if (leg->kind == tunnel_leg_kind::get)
    {
        epoll_event hangup{};
        hangup.events = EPOLLRDHUP;
        hangup.data.ptr = &leg->client_target;
        leg->client_watched = epoll_ctl(relay->epoll, EPOLL_CTL_ADD, leg->client_fd, &hangup) == 0;
    }
    return leg;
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
    unsigned refusal = tunnel_admission_get(relay, request.client_address);
    if (refusal != 0)
        return answer_step(refusal);
    tunnel_leg *leg = open_leg(relay, connection, request, port, &refusal);
    if (!leg)
        return answer_step(refusal);
    auto opened = std::make_unique<tunnel>();
    opened->cookie = request.cookie;
    opened->port = port;
    opened->get = leg;
    opened->unpaired_since = g_get_monotonic_time();
    opened->client_address = request.client_address;
    leg->owner = opened.get();
    relay->tunnels[request.cookie] = std::move(opened);
    *slot = leg;
    // Answered once the RTSP server has answered.
    leg_suspend(leg);
    return wait_step;
}

// A POST leg past its declared body has said what it had to say as its
// client declared it: the client may close it and open a new one (at once,
// before the relay has seen the close), and the new one takes over.
void give_way(tunnel_leg *post)
{
    leg_unpair(post);
    post->client_finished = true;
    continued_post_close(post);
}

// A POST leg joins the tunnel of its cookie once the RTSP server knows the
// cookie, that is once it has answered the GET leg: until then the leg
// waits. NULL when it must wait, else the tunnel it may join now, or
// *refusal set.
tunnel *post_joins(tunnel_relay *relay, const std::string &cookie, const std::string &client_address,
                   unsigned *refusal)
{
    *refusal = 0;
    const auto found = relay->tunnels.find(cookie);
    if (found == relay->tunnels.end())
        return nullptr;
    tunnel *joined = found->second.get();
    if (!tunnel_admission_post(joined, client_address))
        *refusal = MHD_HTTP_FORBIDDEN;
    else if (joined->post && !joined->post->continued)
        *refusal = MHD_HTTP_CONFLICT;
    return joined->get->status == MHD_HTTP_OK || *refusal != 0 ? joined : nullptr;
}

step pair_post(tunnel_relay *relay, MHD_Connection *connection, tunnel *joined, tunnel_leg *leg)
{
    const unsigned refusal = connect_leg(relay, leg, joined->port);
    if (refusal != 0)
        return answer_step(refusal);
    if (joined->post)
        give_way(joined->post);
    leg->owner = joined;
    joined->post = leg;
    joined->ever_paired = true;
    // The client speaks when it has something to ask: no idle timeout; the
    // tunnel's end ends the leg.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
    return wait_step;
}

step begin_post(tunnel_relay *relay, MHD_Connection *connection, const tunnel_leg_request &request,
                const char *version, tunnel_leg **slot)
{
    unsigned refusal = 0;
    tunnel *joined = post_joins(relay, request.cookie, request.client_address, &refusal);
    if (refusal == 0 && !joined)
        refusal = tunnel_admission_awaiting_post(relay, request.client_address);
    if (refusal != 0)
        return answer_step(refusal);
    tunnel_leg *leg = add_leg(relay, connection, request);
    leg->continuable = continued_post_possible(version);
    *slot = leg;
    if (joined)
        return pair_post(relay, connection, joined, leg);
    leg->awaiting_get = true;
    leg->awaiting_since = g_get_monotonic_time();
    leg->cookie = request.cookie;
    leg->client_address = request.client_address;
    // Called again, the head still unanswered, once the GET leg is answered.
    leg_suspend(leg);
    return wait_step;
}

// Resumed: the GET leg may have been answered, or the wait is over.
step continue_awaiting_post(tunnel_relay *relay, MHD_Connection *connection, tunnel_leg *leg)
{
    if (leg->ended)
        return answer_step(leg->status);
    unsigned refusal = 0;
    tunnel *joined = post_joins(relay, leg->cookie, leg->client_address, &refusal);
    if (!joined)
    {
        leg_suspend(leg);
        return wait_step;
    }
    leg->awaiting_get = false;
    return refusal != 0 ? answer_step(refusal) : pair_post(relay, connection, joined, leg);
}

step begin_leg(tunnel_relay *relay, MHD_Connection *connection, const char *method, const char *target,
               const char *client_address, const char *version, tunnel_leg **slot)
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
    request.client_address = client_address;
    const int port = request.kind == tunnel_leg_kind::get ? rtsp_server_port() : 0;
    std::lock_guard<std::mutex> guard(relay->lock);
    if (relay->closing)
        return answer_step(MHD_HTTP_SERVICE_UNAVAILABLE);
    return request.kind == tunnel_leg_kind::get ? begin_get(relay, connection, request, port, slot)
                                                : begin_post(relay, connection, request, version, slot);
}

step continue_get(tunnel_relay *relay, tunnel_leg *leg)
{
    if (leg->status == status_unknown && !leg->ended)
    {
        leg_suspend(leg);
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
        tunnel_end(relay, leg->owner, status);
    return answer_step(status);
}

step continue_post(tunnel_leg *leg, const char *upload_data, size_t *upload_data_size)
{
    if (leg->ended)
        return {step::drop, 0};
    if (*upload_data_size == 0)
    {
        if (leg->continuable)
        {
            leg->continued = true;
            return {step::upgrade, MHD_HTTP_SWITCHING_PROTOCOLS};
        }
        // The declared body is used up: this POST leg is over, the tunnel
        // waits for the next one.
        leg_unpair(leg);
        return answer_step(MHD_HTTP_OK);
    }
    if (!leg->to_upstream.empty() && leg->to_upstream.size() + *upload_data_size > request_buffer_bytes)
    {
        // Offered again once the RTSP server has taken its share.
        leg_suspend(leg);
        return wait_step;
    }
    leg->to_upstream.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    leg_update_interest(leg);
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
        relay->thread = std::thread(tunnel_traffic_run, relay.get());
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
        tunnel_end(relay, relay->tunnels.begin()->second.get(), MHD_HTTP_SERVICE_UNAVAILABLE);
    // POST legs whose tunnel has already ended.
    for (auto &leg : relay->legs)
        leg_end(leg.get(), MHD_HTTP_SERVICE_UNAVAILABLE);
}

void tunnel_relay_stop(tunnel_relay *relay)
{
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        relay->stopping = true;
        relay_wake(relay);
    }
    relay->thread.join();
    delete relay;
}

MHD_Result tunnel_relay_answer(tunnel_relay *relay, MHD_Connection *connection, const char *method,
                               const char *target, const char *client_address, const char *version,
                               const char *upload_data, size_t *upload_data_size, tunnel_leg **leg)
{
    step next = wait_step;
    if (!*leg)
        next = begin_leg(relay, connection, method, target, client_address, version, leg);
    else
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        if ((*leg)->kind == tunnel_leg_kind::get)
            next = continue_get(relay, *leg);
        else if ((*leg)->awaiting_get)
            next = continue_awaiting_post(relay, connection, *leg);
        else
            next = continue_post(*leg, upload_data, upload_data_size);
    }
    switch (next.what)
    {
    case step::wait:
        return MHD_YES;
    case step::answer:
        return answer_empty(connection, next.status);
    case step::stream:
        return answer_stream(connection, *leg);
    case step::upgrade:
        return continued_post_answer(connection, *leg);
    case step::drop:
        break;
    }
    return MHD_NO;
}

void tunnel_relay_leg_done(tunnel_relay *relay, tunnel_leg *leg)
{
    if (!leg)
        return;
    if (leg->given_back)
    {
        leg->completed = true;
        relay_wake(relay);
        return;
    }
    std::lock_guard<std::mutex> guard(relay->lock);
    leg_done(relay, leg);
}
