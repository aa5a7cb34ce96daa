// The accept loop and the worker pool under scarce resources: which accept
// failures make the loop back off, the rate limit of repeated warnings, the
// waiting-connection limit taken from the descriptor limit, when a finished
// connection is drained, and the real loop running out of descriptors.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "connection_state.h"
#include "loopback.h"
#include "server.h"
#include "stdsoap2.h"
#include "warning_rate_limit.h"
#include "worker_pool.h"

namespace {

TEST(serving_accept_back_off, only_for_lack_of_resources)
{
    const struct
    {
        int error_number;
        bool backs_off;
    } cases[] = {
        {EMFILE, true}, {ENFILE, true},        {ENOBUFS, true}, {ENOMEM, true}, {EAGAIN, false},
        {EINTR, false}, {ECONNABORTED, false}, {EPERM, false},  {EPROTO, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server_accept_should_back_off(c.error_number), c.backs_off) << strerror(c.error_number);
}

TEST(serving_warning_rate_limit, lets_one_through_per_interval_and_counts_the_rest)
{
    // The interval is in the same unit as the times passed to allow. All steps use this one
    // object, so each result depends on the steps before it.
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
    // The interval runs from the last warning let through, not from the last one held back: 5000
    // passes, so 6000 is the first time that passes again, although 5999 was refused. Passing
    // resets the count, which is why 9000 reports 1 (the one at 6001) and not 4.
    for (const auto &step : steps)
    {
        // An arbitrary start value, so a count that allow fails to write is noticed, even where 0
        // is expected.
        unsigned held_back = 12345;
        EXPECT_EQ(limit.allow(step.now, &held_back), step.allowed) << step.now;
        if (step.allowed)
        {
            EXPECT_EQ(held_back, step.held_back) << step.now;
        }
    }
}

TEST(serving_waiting_limit, leaves_descriptors_for_the_rest_of_the_process)
{
    const struct
    {
        rlim_t descriptor_limit;
        int threads;
        size_t waiting;
    } cases[] = {
        {RLIM_INFINITY, 4, 1024}, {1u << 20, 4, 1024}, {1024 + 64 + 8, 4, 1024}, {1024 + 64 + 7, 4, 1023},
        {1024, 4, 952},           {1024, 1, 958},      {1024, 256, 448},         {256, 4, 184},
        {40, 1, 1}, // never none: a connection must be able to reach an idle worker
        {40, 8, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(worker_pool_waiting_limit(c.descriptor_limit, c.threads), c.waiting)
            << c.descriptor_limit << " descriptors, " << c.threads << " threads";
}

TEST(serving_waiting_limit, follows_the_process_descriptor_limit)
{
    struct rlimit descriptors;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    g_autoptr(GError) error = nullptr;
    worker_pool *pool = worker_pool_start(2, &error);
    ASSERT_NE(pool, nullptr) << error->message;
    EXPECT_EQ(worker_pool_waiting_limit_of(pool), worker_pool_waiting_limit(descriptors.rlim_cur, 2));
    worker_pool_stop(pool);
}

TEST(serving_drain, only_when_input_may_have_been_left_unread)
{
    const struct
    {
        const char *name;
        bool unread_input;
        bool body_bounded;
        size_t body_unread;
        int soap_error;
        bool drains;
    } cases[] = {
        {"peer closed or idled out", false, false, 0, SOAP_EOF, false},
        {"last request read whole", false, true, 0, SOAP_OK, false},
        {"peer closed after a whole body", false, true, 0, SOAP_EOF, false},
        {"dispatch left input unread", true, false, 0, SOAP_OK, true},
        {"body left unread", false, true, 10, SOAP_OK, true},
        {"peer vanished inside a body", false, true, 10, SOAP_EOF, true},
        {"fault sent", false, false, 0, SOAP_FAULT, true},
        {"refused at the HTTP level", false, false, 0, 404, true},
        {"too large", false, true, 0, SOAP_EOM, true},
    };
    for (const auto &c : cases)
    {
        connection_state connection;
        connection.unread_input = c.unread_input;
        connection.body_bounded = c.body_bounded;
        connection.body_unread = c.body_unread;
        EXPECT_EQ(worker_pool_needs_drain(connection, c.soap_error), c.drains) << c.name;
    }
}

// A client connection to the listener, not accepted here.
int connect_to(const listener &server)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getsockname(server.fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads non-empty lines from the child's stderr; false when none came within the
// (generous) wait or the pipe ended.
bool read_line(int fd, std::string *pending, std::string *line, int wait_milliseconds = 20000)
{
    for (;;)
    {
        size_t end = pending->find('\n');
        if (end != std::string::npos)
        {
            *line = pending->substr(0, end);
            pending->erase(0, end + 1);
            if (line->empty()) // GLib's own writer starts a warning with one
                continue;
            return true;
        }
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, wait_milliseconds) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending->append(buffer, static_cast<size_t>(got));
    }
}

// Failed accepts a warning line stands for: itself and those it says were
// held back since the one before.
unsigned attempts_of(const std::string &line)
{
    const std::string marker = " more since the last warning";
    size_t at = line.find(marker);
    if (at == std::string::npos)
        return 1;
    size_t open = line.rfind('(', at);
    return 1 + static_cast<unsigned>(atoi(line.c_str() + open + 1));
}

// Waits for the child to end, killing it when it does not within a generous
// bound; its wait status, or -1 when it had to be killed.
int wait_for_exit(pid_t child)
{
    int status = 0;
    for (int i = 0; i < 2000; i++)
    {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(10 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The real loop in a child process with no descriptor to spare: it must
// neither spin nor flood the log while connections wait in the backlog, must
// take them once a descriptor is free again, and must still stop on SIGTERM.
TEST(serving_accept_loop, backs_off_when_out_of_descriptors)
{
    const std::string refused = "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n";
    listener server = open_test_listener("127.0.0.1:0");
    {
        // Serve one request here first: checks a sanitizer makes on first use
        // of a code path need descriptors of their own, and the child
        // inherits them done.
        g_autoptr(GError) error = nullptr;
        worker_pool *pool = worker_pool_start(1, &error);
        ASSERT_NE(pool, nullptr) << error->message;
        connection_pair pair;
        connect_pair(server, &pair);
        worker_pool_submit(pool, pair.accepted);
        pair.accepted = -1;
        EXPECT_EQ(http_exchange(pair.client, refused).status, 404);
        worker_pool_stop(pool);
    }
    int log_pipe[2];
    ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
    const gint64 started = g_get_monotonic_time();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        dup2(log_pipe[1], STDERR_FILENO);
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(quiet, STDOUT_FILENO);
        struct rlimit descriptors;
        getrlimit(RLIMIT_NOFILE, &descriptors);
        descriptors.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            _exit(3);
        // Take every free descriptor, then give back two: one for the stop
        // signals, one for a single connection.
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        if (errno != EMFILE || taken.size() < 2)
            _exit(4);
        for (int i = 0; i < 2; i++)
        {
            close(taken.back());
            taken.pop_back();
        }
        g_autoptr(GError) error = nullptr;
        _exit(server_run({server}, 1, &error) ? 0 : 5);
    }
    close(log_pipe[1]);

    // The first connection takes the last descriptor; the next ones stay in
    // the backlog, where each accept fails for want of a descriptor.
    int clients[3];
    for (int &client : clients)
    {
        client = connect_to(server);
        ASSERT_GE(client, 0) << strerror(errno);
        const struct timeval wait = {20, 0}; // only so that a broken loop cannot hang the test
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    std::vector<std::string> warnings;
    std::string pending, line;
    // Two warnings: the loop has been out of descriptors for a while.
    for (int i = 0; i < 2; i++)
    {
        ASSERT_TRUE(read_line(log_pipe[0], &pending, &line)) << "no warning came";
        EXPECT_NE(line.find("accepting a connection failed"), std::string::npos) << line;
        warnings.push_back(line);
    }

    // A descriptor comes free: the next connection is taken and answered.
    close(clients[0]);
    http_response answer = http_exchange(clients[1], refused);
    EXPECT_EQ(answer.status, 404);

    // The third connection waits again; stopping is still heeded.
    ASSERT_EQ(kill(child, SIGTERM), 0);
    const int status = wait_for_exit(child);
    const gint64 elapsed_milliseconds = (g_get_monotonic_time() - started) / 1000;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    while (read_line(log_pipe[0], &pending, &line, 1000))
        warnings.push_back(line);
    close(log_pipe[0]);
    close(clients[1]);
    close(clients[2]);
    listener_close(&server);

    // Without a back-off the loop would retry (and warn) without pause for
    // as long as the connections waited: bound both by the time that passed.
    // Warnings are a second apart at least, retries a tenth of one (here
    // allowed twice as many).
    unsigned attempts = 0;
    for (const std::string &warning : warnings)
    {
        EXPECT_NE(warning.find("accepting a connection failed"), std::string::npos) << warning;
        attempts += attempts_of(warning);
    }
    EXPECT_LE(warnings.size(), 1 + elapsed_milliseconds / 1000) << "in " << elapsed_milliseconds << " ms";
    EXPECT_LE(attempts, 2 + 2 * elapsed_milliseconds / 100) << "in " << elapsed_milliseconds << " ms";
}

} // namespace
