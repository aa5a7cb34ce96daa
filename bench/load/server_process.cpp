/*
 * Ties a server process to the lifetime of one object. The constructor spawns it with a pipe on
 * its standard output and reads the first line to learn the port; the destructor stops and reaps
 * it. A child of 0 means that nothing was spawned. A port of 0 alone means that no usable
 * announcement came: the child may still be running, and the destructor stops it all the same.
 */
#include "server_process.h"

#include "cpu_split.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

constexpr gint64 announcement_timeout_us = 10 * G_USEC_PER_SEC;
constexpr gint64 stop_timeout_us = 10 * G_USEC_PER_SEC;

// The first line of fd, read before deadline (monotonic microseconds).
std::string read_line(int fd, gint64 deadline)
{
    std::string line;
    for (;;)
    {
        // Worked out anew for each byte, so that output arriving slowly cannot stretch the total
        // wait.
        const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
        pollfd ready = {fd, POLLIN, 0};
        if (left_ms <= 0 || poll(&ready, 1, static_cast<int>(left_ms)) <= 0)
            return line;
        char c;
        // End of file ends the line too: a server that exits early is noticed at once, not after
        // the full timeout.
        if (read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line.push_back(c);
    }
}

// The port of "listening on http(s)://ADDR:PORT", 0 for any other line.
int announced_port(const std::string &line)
{
    const std::string prefix = "listening on http";
    const size_t colon = line.rfind(':');
    if (line.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size())
        return 0;
    guint64 port = 0;
    return g_ascii_string_to_unsigned(line.c_str() + colon + 1, 10, 1, 65535, &port, nullptr) ? static_cast<int>(port)
                                                                                                : 0;
}

} // namespace

server_process::server_process(const std::vector<std::string> &argv, const std::string &log_path)
{
    std::vector<const gchar *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0)
        return;
    gint out = -1;
    // The flag leaves the child to the destructor's waitpid; without it GLib would not hand back a
    // process that can be waited for. cpu_split_enter_server_half runs in the child before the
    // server's program starts.
    const gboolean spawned = g_spawn_async_with_pipes_and_fds(
        nullptr, arguments.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, cpu_split_enter_server_half, nullptr, -1, -1,
        log_fd, nullptr,
        nullptr, 0, &child, nullptr, &out, nullptr, nullptr);
    close(log_fd);
    if (!spawned)
    {
        child = 0;
        return;
    }
    listening_port = announced_port(read_line(out, g_get_monotonic_time() + announcement_timeout_us));
    // Neither server writes to its output again.
    close(out);
}

server_process::~server_process()
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    // wsd answers what it has received for 5 s at most, then exits.
    const gint64 deadline = g_get_monotonic_time() + stop_timeout_us;
    // With WNOHANG, 0 means still running, so the wait can be given up at the deadline.
    while (waitpid(child, nullptr, WNOHANG) == 0)
    {
        if (g_get_monotonic_time() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            break;
        }
        g_usleep(10000);
    }
    g_spawn_close_pid(child);
}

std::string text_file_head(const std::string &path, size_t lines)
{
    std::ifstream stream(path);
    std::string head, line;
    for (size_t i = 0; i < lines && std::getline(stream, line); i++)
        head += line + "\n";
    return head;
}
