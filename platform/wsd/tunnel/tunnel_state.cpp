#include "tunnel_state.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "continued_post.h"

void relay_wake(tunnel_relay *relay)
{
    const uint64_t one = 1;
    // A full counter already wakes the relay.
    (void)!write(relay->wake, &one, sizeof one);
}

void leg_update_interest(tunnel_leg *leg)
{
    continued_post_update_interest(leg);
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

void leg_resume(tunnel_leg *leg)
{
    if (leg->connection && leg->suspended)
    {
        leg->suspended = false;
        MHD_resume_connection(leg->connection);
    }
}

void leg_suspend(tunnel_leg *leg)
{
    if (!leg->suspended)
    {
        leg->suspended = true;
        MHD_suspend_connection(leg->connection);
    }
}

void leg_end(tunnel_leg *leg, unsigned status)
{
    if (leg->ended)
        return;
    leg->ended = true;
    leg->close_upstream = true;
    leg->from_upstream.clear();
    leg->to_upstream.clear();
    const bool answer_owed = (leg->kind == tunnel_leg_kind::get && !leg->response_held) || leg->awaiting_get;
    if (answer_owed && (leg->status == status_unknown || leg->status == MHD_HTTP_OK))
        leg->status = status;
    // An answer owed is still given; a stream or a body in progress is cut.
    if (leg->handed_over)
        continued_post_close(leg);
    else if (!answer_owed && leg->connection && !leg->given_back)
        shutdown(leg->client_fd, SHUT_RDWR);
    leg_resume(leg);
    relay_wake(leg->relay);
}

void tunnel_end(tunnel_relay *relay, tunnel *ended, unsigned status)
{
    // Out of the table at once; the node keeps the tunnel until its legs have ended.
    const auto holder = relay->tunnels.extract(ended->cookie);
    for (tunnel_leg *leg : {ended->get, ended->post})
    {
        if (!leg)
            continue;
        leg->owner = nullptr;
        leg_end(leg, status);
    }
}

void leg_unpair(tunnel_leg *post)
{
    tunnel *owner = post->owner;
    if (!owner || owner->post != post)
        return;
    owner->post = nullptr;
    owner->unpaired_since = g_get_monotonic_time();
    post->owner = nullptr;
}

void resume_awaiting_posts(tunnel_relay *relay, const std::string &cookie)
{
    for (auto &leg : relay->legs)
        if (leg->awaiting_get && leg->cookie == cookie)
            leg_resume(leg.get());
}

void relay_warn_unreachable(tunnel_relay *relay, int port, const char *why)
{
    unsigned held_back = 0;
    if (!relay->unreachable_log.allow(g_get_monotonic_time(), &held_back))
        return;
    g_warning("tunnel: no answer from the RTSP server at 127.0.0.1:%d: %s (%u more held back)", port, why,
              held_back);
}

void leg_unwatch_client(tunnel_leg *leg)
{
    if (!leg->client_watched)
        return;
    epoll_ctl(leg->relay->epoll, EPOLL_CTL_DEL, leg->client_fd, nullptr);
    leg->client_watched = false;
}

void leg_done(tunnel_relay *relay, tunnel_leg *leg)
{
    // Before libmicrohttpd closes the socket.
    leg_unwatch_client(leg);
    leg->connection = nullptr;
    leg->suspended = false;
    if (leg->kind == tunnel_leg_kind::get)
    {
        // The client's end of the tunnel is gone, and the tunnel with it.
        if (leg->owner)
            tunnel_end(relay, leg->owner, MHD_HTTP_SERVICE_UNAVAILABLE);
        leg->close_upstream = true;
    }
    else
    {
        // What the client sent before it went is still passed on.
        leg_unpair(leg);
        leg->client_finished = true;
    }
    relay_wake(relay);
}
