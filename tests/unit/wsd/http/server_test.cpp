// Serving on real loopback sockets: the rate limit of repeated warnings and
// the HTTP server handing whole requests to a handler of the test's own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "http_server.h"
#include "loopback.h"
#include "warning_rate_limit.h"

namespace {

// Bounds waits for what must happen; nothing is asserted about speed.
constexpr int wait_milliseconds = 20000;

// One limiter goes through the steps in order, so each row depends on the rows before it. The call
// at 5999 comes 999 after the one let through at 5000 and is refused. The call at 6000 is exactly
// one interval later and is let through. The count starts again after each call let through: 9000
// reports 1, for 6001 alone, and 20000 reports 2.
TEST(serving_warning_rate_limit, lets_one_through_per_interval_and_counts_the_rest)
{
    warning_rate_limit limit(1000);
    const struct
    {
        gint64 now;
        bool allowed;
        unsigned held_back; // when allowed
    } steps[] = {
        {5000, true, 0},  // the first one always
        {5000, false, 0}, {5500, false, 0}, {5999, false, 0},
        {6000, true, 3},  // a full interval later, with the three held back
        {6001, false, 0},
        {9000, true, 1},
        {9001, false, 0}, {9002, false, 0},
        {20000, true, 2},
    };
    for (const auto &step : steps)
    {
        // A value no step expects, so an allowed call that left the count unwritten would fail the
        // comparison below.
        unsigned held_back = 12345;
        EXPECT_EQ(limit.allow(step.now, &held_back), step.allowed) << step.now;
        if (step.allowed)
        {
            EXPECT_EQ(held_back, step.held_back) << step.now;
        }
    }
}

// Whether the peer of fd ends the connection within milliseconds.
bool ends_within(int fd, int milliseconds)
{
    pollfd readable = {fd, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both count as a connection that has not ended.
    if (poll(&readable, 1, milliseconds) <= 0)
        return false;
    char byte;
    // At the end of the stream recv gives 0, and after a reset -1. Pending data gives 1 and so
    // reads as still open, and MSG_PEEK leaves that byte in place for a later read.
    return recv(fd, &byte, 1, MSG_PEEK) <= 0;
}

// What the test handler saw last, and what it answers.
std::mutex seen_lock;
// Written by the handler and read by the tests, both under seen_lock, because the server may run
// the handler on another thread than the test's.
http_request seen;
unsigned handled = 0;

// Copies the request while holding the lock, then fills the answer without it, since the answer
// belongs to this call alone. The echoed body and the 201 let a client tell this answer from one
// the server made itself.
void answer_with_what_was_seen(const http_request &request, http_answer *answer)
{
    {
        std::lock_guard<std::mutex> guard(seen_lock);
        seen = request;
        handled++;
    }
    answer->status = 201;
    answer->content_type = "text/plain";
    answer->headers.emplace_back("X-Test", "yes");
    answer->body = "got " + request.body;
}

// The match is exact, so a request for "/svc?x=1" is served only if the server takes the query off
// before asking.
bool serves_svc(const char *path)
{
    return strcmp(path, "/svc") == 0;
}

// The HTTP server on 127.0.0.1 with the handler above.
class http_server_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The record is global and outlives each fixture, so without this reset a test would
            // count the requests of the test before it.
            std::lock_guard<std::mutex> guard(seen_lock);
            seen = {};
            handled = 0;
        }
        listener opened = open_test_listener("127.0.0.1:0");
        // A fatal failure inside open_test_listener returns from that helper only. This second
        // check is what ends SetUp.
        ASSERT_GE(opened.fd, 0);
        // Port 0 lets the kernel pick a free port, so the real one has to be read back before a
        // client can connect.
        port = listener_port(opened);
        http_server_setup setup;
        setup.listeners = {opened};
        setup.threads = 2;
        // The tests below are built around this limit: a body of 1024 bytes passes and one of 1025
        // is refused.
        setup.limits.body_bytes = 1024;
        setup.serves_path = serves_svc;
        setup.handler = answer_with_what_was_seen;
        g_autoptr(GError) error = nullptr;
        server = http_server_start(setup, &error);
        ASSERT_NE(server, nullptr) << error->message;
    }

    void TearDown() override
    {
        // Null when SetUp stopped early, or when a test has already stopped the server itself.
        if (server)
            http_server_stop(server);
    }

    // A new client connection, closed with the test.
    int connect_client()
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << strerror(errno);
        const timeval bound = {wait_milliseconds / 1000, 0};
        // Bounds each receive, so a response that never comes ends the read and does not hang the
        // test run.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        clients.push_back(fd);
        return fd;
    }

    // Runs after TearDown, so the clients are still open while the server stops, and a test can
    // still examine them after stopping it.
    ~http_server_test() override
    {
        for (int fd : clients)
            close(fd);
    }

    int port = 0;
    http_server *server = nullptr;
    std::vector<int> clients;
};

// Content-Length is worked out from body, so "hello body" is sent with 10. The extra text goes in
// unchanged, so each header line in it must bring its own "\r\n".
std::string post(const std::string &target, const std::string &body, const std::string &extra = "")
{
    return "POST " + target + " HTTP/1.1\r\nHost: h\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The target carries a query, yet the path seen must be "/svc" alone. The Authorization value
// arrives whole, with its scheme word, and the device address is the URL the client connected to,
// including the port the kernel chose.
TEST_F(http_server_test, the_handler_sees_the_whole_request_and_its_answer_comes_back)
{
    const int client = connect_client();
    const http_response response =
        http_exchange(client, post("/svc?x=1", "hello body", "Authorization: Digest abc\r\n"));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "got hello body");
    EXPECT_NE(response.headers.find("X-Test: yes"), std::string::npos) << response.headers;
    EXPECT_NE(response.headers.find("Content-Type: text/plain"), std::string::npos) << response.headers;

    std::lock_guard<std::mutex> guard(seen_lock);
    EXPECT_EQ(handled, 1u);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/svc");
    EXPECT_EQ(seen.body, "hello body");
    EXPECT_EQ(seen.authorization, "Digest abc");
    EXPECT_EQ(seen.client_address, "127.0.0.1");
    EXPECT_EQ(seen.device_address, "http://127.0.0.1:" + std::to_string(port));
}

TEST_F(http_server_test, refusals_never_reach_the_handler)
{
    // Chunk sizes are hexadecimal: 400 is 1024 bytes, so the further chunk of 1 makes 1025 and
    // passes the limit although no length was declared. The request declaring 1025 sends no body
    // at all, so its 413 has to come from the header alone. Contradictory framing, by two lengths
    // or by a length beside chunks, gives 400.
    const struct
    {
        const char *name;
        std::string request;
        int status;
    } cases[] = {
        {"unknown path", post("/other", "x"), 404},
        {"GET", "GET /svc HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        {"declared too large", "POST /svc HTTP/1.1\r\nHost: h\r\nContent-Length: 1025\r\n\r\n", 413},
        {"chunked too large",
         "POST /svc HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a') +
             "\r\n1\r\nb\r\n0\r\n\r\n",
         413},
        {"length and chunked",
         "POST /svc HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         400},
        {"two lengths", "POST /svc HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
    };
    // Each case gets its own connection, so bytes left over from one refusal, or a close after it,
    // cannot affect the next.
    for (const auto &c : cases)
        EXPECT_EQ(http_exchange(connect_client(), c.request).status, c.status) << c.name;
    std::lock_guard<std::mutex> guard(seen_lock);
    EXPECT_EQ(handled, 0u);
}

TEST_F(http_server_test, a_body_of_the_limit_in_chunks_is_handled_whole)
{
    const std::string body(1024, 'z');
    // Two chunks of hexadecimal 200, 512 bytes each, add up to exactly the 1024 allowed.
    const std::string request = "POST /svc HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n200\r\n" +
                                body.substr(0, 512) + "\r\n200\r\n" + body.substr(512) + "\r\n0\r\n\r\n";
    EXPECT_EQ(http_exchange(connect_client(), request).status, 201);
    std::lock_guard<std::mutex> guard(seen_lock);
    EXPECT_EQ(seen.body, body);
}

TEST_F(http_server_test, stops_with_connections_open)
{
    // This client never sends anything, while the next one has had its answer. Stopping must end
    // both kinds of connection.
    connect_client();
    http_exchange(connect_client(), post("/svc", "a"));
    http_server_stop(server);
    // Keeps TearDown from stopping the same server a second time.
    server = nullptr;
    // Every connection the server had is closed.
    for (int fd : clients)
        EXPECT_TRUE(ends_within(fd, wait_milliseconds));
}

// Works without the fixture, so no client ever connects. Threads and limits stay at the defaults
// of the setup.
TEST(http_server, stops_with_no_connections)
{
    listener opened = open_test_listener("127.0.0.1:0");
    http_server_setup setup;
    setup.listeners = {opened};
    setup.serves_path = serves_svc;
    setup.handler = answer_with_what_was_seen;
    g_autoptr(GError) error = nullptr;
    http_server *server = http_server_start(setup, &error);
    ASSERT_NE(server, nullptr) << error->message;
    http_server_stop(server);
}

} // namespace
