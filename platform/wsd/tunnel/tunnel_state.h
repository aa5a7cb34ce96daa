// The state of the relay's tunnels and legs, shared by the HTTP server's
// threads (tunnel_relay.cpp) and the relay thread (tunnel_traffic.cpp), and
// what changes it. Everything here is used with the relay's lock held.
#pragma once

#include <glib.h>
#include <microhttpd.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "byte_queue.h"
#include "tunnel_relay.h"
#include "tunnel_request.h"
#include "warning_rate_limit.h"

// From the RTSP server, not yet taken by the client: past this the RTSP
// server is read no further, so a slow client slows its own stream only.
constexpr size_t stream_buffer_bytes = 256 * 1024;
// From the client, not yet taken by the RTSP server: past this the client's
// body is read no further.
constexpr size_t request_buffer_bytes = 64 * 1024;

// Statuses of the RTSP server's answer to a GET leg that say why there is none.
constexpr unsigned status_unknown = 0;
constexpr unsigned status_malformed = 1;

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
    // POST: its HTTP version lets it go on past its declared body
    // (continued_post.h); once it does, it gives way to a new POST leg.
    bool continuable = false;
    bool continued = false;
    // POST: come before its tunnel's GET leg was answered, it waits,
    // suspended and with no upstream yet, for that answer (cookie) until the
    // pairing timeout.
    bool awaiting_get = false;
    gint64 awaiting_since = 0; // monotonic
    std::string cookie;
    std::string client_address;
    // POST: the client's connection once libmicrohttpd has handed it over;
    // client_fd is then the socket handed over, network_fd the connection's
    // own (the same but over TLS).
    MHD_UpgradeResponseHandle *handed_over = nullptr;
    // Given back to libmicrohttpd to close: neither it nor its socket is
    // touched any more. Its request's end is then reported with libmicrohttpd's
    // own lock held, so it is only marked completed, for the relay thread.
    std::atomic<bool> given_back{false};
    std::atomic<bool> completed{false};
    int network_fd = -1;
    gint64 quiet_since = 0; // over TLS: monotonic, since the client has seemed gone
    std::list<std::unique_ptr<tunnel_leg>>::iterator self;
};

struct tunnel
{
    std::string cookie;
    int port;
    tunnel_leg *get;
    tunnel_leg *post = nullptr;
    gint64 unpaired_since; // monotonic; while post is NULL
    bool ever_paired = false;
    std::string client_address; // of the GET leg: numeric, empty when unknown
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

void relay_wake(tunnel_relay *relay);

// Sets the epoll events of the leg's upstream to what the leg can take and give.
void leg_update_interest(tunnel_leg *leg);

void leg_resume(tunnel_leg *leg);
void leg_suspend(tunnel_leg *leg);

// The leg ends now: its upstream is closed and its client connection with it.
// A GET leg not yet answered is answered status instead of its stream.
void leg_end(tunnel_leg *leg, unsigned status);

// The tunnel is forgotten and both its legs end (see leg_end).
void tunnel_end(tunnel_relay *relay, tunnel *ended, unsigned status);

// The POST leg is gone; its tunnel waits for another one.
void leg_unpair(tunnel_leg *post);

// The GET leg of cookie has been answered: the POST legs awaiting it try again.
void resume_awaiting_posts(tunnel_relay *relay, const std::string &cookie);

// Clients see 502 for it; whoever runs the device needs to know why.
void relay_warn_unreachable(tunnel_relay *relay, int port, const char *why);

// Stops watching the client's end of a leg; before libmicrohttpd closes it.
void leg_unwatch_client(tunnel_leg *leg);

// The HTTP server is done with the leg's request (see tunnel_relay_leg_done).
void leg_done(tunnel_relay *relay, tunnel_leg *leg);
