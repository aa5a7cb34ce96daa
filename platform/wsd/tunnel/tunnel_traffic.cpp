#include "tunnel_traffic.h"

#include <errno.h>
#include <glib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "continued_post.h"
#include "tunnel_state.h"

namespace {

constexpr size_t answer_head_bytes_max = 8 * 1024;
constexpr size_t read_chunk_bytes = 64 * 1024;
// How often the relay looks at the pairing deadlines.
constexpr int check_interval_ms = 200;
constexpr int events_per_wait = 64;

void upstream_lost(tunnel_leg *leg, const char *why)
{
    leg->close_upstream = true;
    if (leg->kind == tunnel_leg_kind::post)
    {
        leg_unpair(leg);
        leg_end(leg, status_unknown);
        return;
    }
    leg->upstream_ended = true;
    if (leg->status == status_unknown)
    {
        leg->status = MHD_HTTP_BAD_GATEWAY;
        relay_warn_unreachable(leg->relay, leg->owner ? leg->owner->port : 0, why);
    }
    leg_resume(leg);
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
    if (leg->status == status_unknown)
        return;
    leg_resume(leg);
    if (leg->status == MHD_HTTP_OK && leg->owner)
        resume_awaiting_posts(leg->relay, leg->owner->cookie);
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
            leg_resume(leg);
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
        leg_resume(leg);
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
    leg_update_interest(leg);
}

// A continued POST leg has input, or the client has closed its GET leg and
// so ended its tunnel.
void on_client_event(tunnel_leg *leg)
{
    if (!leg->client_watched || !leg->connection)
        return;
    if (leg->kind == tunnel_leg_kind::post)
    {
        continued_post_read(leg);
        return;
    }
    leg_unwatch_client(leg);
    tunnel_leg *post = leg->owner ? leg->owner->post : nullptr;
    // Players send TEARDOWN and close both legs at once: what the continued
    // POST leg holds still goes to the RTSP server before the tunnel ends.
    if (post && post->handed_over && post->upstream >= 0 && !post->close_upstream && !post->connecting)
    {
        continued_post_read(post);
        write_upstream(post);
    }
    if (leg->owner)
        tunnel_end(leg->relay, leg->owner, MHD_HTTP_SERVICE_UNAVAILABLE);
    else
        leg_end(leg, MHD_HTTP_SERVICE_UNAVAILABLE);
}

// Closes the upstreams asked to close, ends the tunnels unpaired too long
// and the POST legs that have awaited their GET leg too long,
// notices TLS clients leaving continued POST legs, finishes the legs whose
// connection libmicrohttpd has closed, frees the legs nobody holds.
void tidy(tunnel_relay *relay)
{
    const gint64 now = g_get_monotonic_time();
    const gint64 pairing_us = static_cast<gint64>(relay->limits.pairing_seconds) * G_USEC_PER_SEC;
    for (auto each = relay->tunnels.begin(); each != relay->tunnels.end();)
    {
        tunnel *current = (each++)->second.get();
        if (!current->post && now - current->unpaired_since > pairing_us)
            tunnel_end(relay, current, MHD_HTTP_GATEWAY_TIMEOUT);
    }
    for (auto each = relay->legs.begin(); each != relay->legs.end();)
    {
        tunnel_leg *leg = (each++)->get();
        // No tunnel took it in time: answered as a cookie naming none is.
        if (leg->awaiting_get && now - leg->awaiting_since > pairing_us)
            leg_end(leg, MHD_HTTP_NOT_FOUND);
        if (leg->completed.exchange(false))
            leg_done(relay, leg);
        continued_post_notice_departure(leg, now);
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

} // namespace

void tunnel_traffic_run(tunnel_relay *relay)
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
