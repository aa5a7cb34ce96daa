/*
 * Sends one request at a time over a loopback socket and cuts its answer out of a byte buffer.
 * exchange() writes the request, calls fill() until first the head and then the body are in
 * pending, and leaves surplus bytes there for the next call. A failed exchange closes the socket,
 * which the owner sees through is_open(). An object does not reconnect: a new one has to replace
 * it.
 */
#include "http_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_connect.h"

namespace {

// Bytes still to wait for, as poll's milliseconds; at least 1 while any time is left.
int poll_timeout(gint64 deadline)
{
    const gint64 left = deadline - g_get_monotonic_time();
    // Rounds down to milliseconds, but not to 0 while time is left: 400 us gives 1 and 2500 us
    // gives 2. A deadline already past gives 0, with which poll does not wait.
    return left <= 0 ? 0 : static_cast<int>(MAX(left / 1000, 1));
}

// The Content-Length of headers, or -1 when there is none.
long long content_length(const http_answer &answer)
{
    const std::vector<std::string> values = http_header_values(answer, "Content-Length");
    guint64 length = 0;
    // A repeated, malformed or larger than 32-bit value counts as no length, and exchange() then
    // reads up to the close.
    if (values.size() != 1 || !g_ascii_string_to_unsigned(values[0].c_str(), 10, 0, G_MAXINT32, &length, nullptr))
        return -1;
    return static_cast<long long>(length);
}

} // namespace

std::vector<std::string> http_header_values(const http_answer &answer, const char *name)
{
    std::vector<std::string> values;
    const size_t name_length = strlen(name);
    size_t start = 0;
    while (start < answer.headers.size())
    {
        size_t end = answer.headers.find("\r\n", start);
        if (end == std::string::npos)
            end = answer.headers.size();
        const std::string line = answer.headers.substr(start, end - start);
        // The size test comes first to keep the index inside line. For Content-Length (14
        // characters) the colon must stand at index 14, so a longer name with the same start does
        // not match.
        if (line.size() > name_length && line[name_length] == ':' &&
            g_ascii_strncasecmp(line.c_str(), name, name_length) == 0)
        {
            const size_t value = line.find_first_not_of(" \t", name_length + 1);
            values.push_back(value == std::string::npos ? "" : line.substr(value));
        }
        start = end + 2;
    }
    return values;
}

http_connection::http_connection(const char *source, int port)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || loopback_connect(fd, source, port) != 0)
    {
        close_now();
        return;
    }
    // A request goes out in one write; Nagle would only hold it back.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

http_connection::~http_connection()
{
    close_now();
}

// Resetting fd makes a second call do nothing, such as the destructor's after a failed exchange.
void http_connection::close_now()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool http_connection::fill(gint64 deadline)
{
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, poll_timeout(deadline)) <= 0)
        return false;
    char buffer[16384];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // The end of the stream and a recv error both set peer_closed; a timeout of the poll above
    // does not. exchange() uses this to tell a body ended by the close from one that ran out of
    // time.
    if (got <= 0)
    {
        peer_closed = true;
        return false;
    }
    pending.append(buffer, static_cast<size_t>(got));
    return true;
}

bool http_connection::exchange(const std::string &request, gint64 deadline, http_answer *answer)
{
    if (fd < 0)
        return false;
    for (size_t sent = 0; sent < request.size();)
    {
        pollfd ready = {fd, POLLOUT, 0};
        // MSG_NOSIGNAL makes a write to a closed peer an error here, not a SIGPIPE that would end
        // the whole process.
        const ssize_t wrote = poll(&ready, 1, poll_timeout(deadline)) == 1
                                  ? send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL)
                                  : -1;
        if (wrote <= 0)
        {
            close_now();
            return false;
        }
        sent += static_cast<size_t>(wrote);
    }
    size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline))
        {
            close_now();
            return false;
        }
    // "HTTP/1.1 200 OK"
    const size_t line_end = pending.find("\r\n");
    guint64 status = 0;
    // The size test keeps substr(9, 3) in range: "HTTP/1.1 200" is exactly 12 characters, with the
    // status at 9 to 11.
    if (pending.compare(0, 5, "HTTP/") != 0 || pending.size() < 12 ||
        !g_ascii_string_to_unsigned(pending.substr(9, 3).c_str(), 10, 100, 599, &status, nullptr))
    {
        close_now();
        return false;
    }
    answer->status = static_cast<int>(status);
    answer->headers = pending.substr(line_end + 2, head_end + 2 - (line_end + 2));
    pending.erase(0, head_end + 4);
    const long long length = content_length(*answer);
    // Without a length the answer ends with the connection.
    while (length < 0 ? !peer_closed : pending.size() < static_cast<size_t>(length))
        if (!fill(deadline) && (length >= 0 || !peer_closed))
        {
            close_now();
            return false;
        }
    const size_t body_length = length < 0 ? pending.size() : static_cast<size_t>(length);
    answer->body = pending.substr(0, body_length);
    pending.erase(0, body_length);
    // A server that says it closes is taken at its word; the next request
    // goes on a new connection.
    bool closing = peer_closed;
    for (const std::string &value : http_header_values(*answer, "Connection"))
        closing = closing || g_ascii_strcasecmp(value.c_str(), "close") == 0;
    if (closing)
        close_now();
    return true;
}
