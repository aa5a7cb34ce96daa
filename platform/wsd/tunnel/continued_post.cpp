#include "continued_post.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#include "tunnel_state.h"

namespace {

constexpr size_t read_chunk_bytes = 16 * 1024;
// How long a TLS client that has closed stays quiet before its leg ends:
// libmicrohttpd forwards its last bytes in small pieces.
constexpr gint64 departure_quiet_us = G_USEC_PER_SEC;

// The client is done with the leg: what it sent is still passed on, then the
// RTSP server's side closes; the tunnel waits for a new POST leg.
void client_left(tunnel_leg *leg)
{
    leg_unpair(leg);
    leg->client_finished = true;
    continued_post_close(leg);
}

// libmicrohttpd has sent the 101 head: the connection is the relay's now.
void on_handed_over(void *cls, MHD_Connection *, void *, const char *extra_in, size_t extra_in_size, MHD_socket sock,
                    MHD_UpgradeResponseHandle *handle)
{
    auto *leg = static_cast<tunnel_leg *>(cls);
    std::lock_guard<std::mutex> guard(leg->relay->lock);
    leg->handed_over = handle;
    leg->network_fd = leg->client_fd;
    leg->client_fd = sock;
    // Ended, or given way to a new POST leg, while the head went out.
    if (leg->ended || leg->client_finished)
    {
        continued_post_close(leg);
        return;
    }
    // What libmicrohttpd read past the body is the start of the stream.
    leg->to_upstream.append(extra_in, extra_in_size);
    leg_update_interest(leg);
    relay_wake(leg->relay);
}

} // namespace

bool continued_post_possible(const char *version)
{
    return version && strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
}

MHD_Result continued_post_answer(MHD_Connection *connection, tunnel_leg *leg)
{
    MHD_Response *response = MHD_create_response_for_upgrade(on_handed_over, leg);
    if (!response)
        return MHD_NO;
    // libmicrohttpd hands a connection over only after a 101 head with an
    // Upgrade header. The player never reads its POST connection, so the head
    // costs it nothing.
    MHD_add_response_header(response, MHD_HTTP_HEADER_UPGRADE, "x-rtsp-tunnelled");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_SWITCHING_PROTOCOLS, response);
    MHD_destroy_response(response);
    return queued;
}

void continued_post_update_interest(tunnel_leg *leg)
{
    if (!leg->handed_over)
        return;
    // Out of the epoll set while the buffer is full: a client that has gone
    // meanwhile is noticed once its last bytes are read.
    const bool wanted = leg->to_upstream.size() < request_buffer_bytes;
    if (wanted == leg->client_watched)
        return;
    if (!wanted)
    {
        leg_unwatch_client(leg);
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &leg->client_target;
    leg->client_watched = epoll_ctl(leg->relay->epoll, EPOLL_CTL_ADD, leg->client_fd, &event) == 0;
    // Never read again otherwise.
    if (!leg->client_watched)
        client_left(leg);
}

void continued_post_read(tunnel_leg *leg)
{
    char chunk[read_chunk_bytes];
    while (leg->handed_over && leg->to_upstream.size() < request_buffer_bytes)
    {
        const size_t room = std::min(sizeof chunk, request_buffer_bytes - leg->to_upstream.size());
        const ssize_t got = recv(leg->client_fd, chunk, room, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (got <= 0)
        {
            client_left(leg);
            break;
        }
        leg->to_upstream.append(chunk, static_cast<size_t>(got));
    }
    leg_update_interest(leg);
}

void continued_post_notice_departure(tunnel_leg *leg, gint64 now)
{
    if (!leg->handed_over || leg->network_fd == leg->client_fd)
        return;
    pollfd network{leg->network_fd, POLLRDHUP, 0};
    int unread = 0;
    char byte;
    const bool quiet = poll(&network, 1, 0) == 1 && (network.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
                       ioctl(leg->network_fd, FIONREAD, &unread) == 0 && unread == 0 &&
                       recv(leg->client_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    if (!quiet)
        leg->quiet_since = 0;
    else if (leg->quiet_since == 0)
        leg->quiet_since = now;
    else if (now - leg->quiet_since >= departure_quiet_us)
        client_left(leg);
}

void continued_post_close(tunnel_leg *leg)
{
    if (!leg->handed_over)
        return;
    // Before libmicrohttpd closes the socket.
    leg_unwatch_client(leg);
    leg->given_back = true;
    MHD_upgrade_action(leg->handed_over, MHD_UPGRADE_ACTION_CLOSE);
    leg->handed_over = nullptr;
}
