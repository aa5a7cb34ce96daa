// One client connection to a loopback HTTP server: a request written whole,
// then its answer read whole (Content-Length framed, or up to the close),
// every wait bounded by a deadline.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// How long one exchange() may take before it counts as a transport error, in
// microseconds.
constexpr gint64 exchange_timeout_us = 5 * G_USEC_PER_SEC;

struct http_answer
{
    int status = 0;
    // The header lines, without the status line.
    std::string headers;
    std::string body;
};

// Every value of the header name (case-insensitive), in the order sent.
std::vector<std::string> http_header_values(const http_answer &answer, const char *name);

class http_connection
{
  public:
    // Connects from source (a loopback address) to 127.0.0.1:port.
    http_connection(const char *source, int port);
    ~http_connection();
    http_connection(const http_connection &) = delete;
    http_connection &operator=(const http_connection &) = delete;

    bool is_open() const
    {
        return fd >= 0;
    }

    // Sends request and reads its answer before deadline (monotonic
    // microseconds); false on a transport failure (the connection is closed
    // then).
    bool exchange(const std::string &request, gint64 deadline, http_answer *answer);

  private:
    bool fill(gint64 deadline);
    void close_now();

    int fd = -1;
    // Bytes received past the answers read so far.
    std::string pending;
    bool peer_closed = false;
};
