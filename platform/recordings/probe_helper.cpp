/*
 * Sends host paths, one at a time, to a child process over a socket pair and collects its text
 * answer up to a closing "end" line. examine starts the child when none runs; once it runs, every
 * failure and every interruption goes through end, so the next call begins with a fresh child and
 * no bytes of an old answer. pid_ and socket_ are set together by start and reset together by end.
 * No lock guards them, so calls on one object must not overlap.
 */
#include "probe_helper.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "media_facts_text.h"

namespace {

bool send_all(int fd, const char *data, size_t length)
{
    while (length > 0)
    {
        // Without MSG_NOSIGNAL, writing to a probe that has died would raise SIGPIPE, which by
        // default ends the whole daemon.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// The answer's text before its closing "end" line, once it has come whole.
bool answer_complete(const std::string &received, std::string *facts_text)
{
    static const std::string closing = "end\n";
    if (received.size() < closing.size() || received.compare(received.size() - closing.size(), closing.size(), closing) != 0)
        return false;
    // The marker must be a whole line: "xend\n" does not close an answer, "x\nend\n" does, and
    // "end\n" alone is an empty answer.
    if (received.size() > closing.size() && received[received.size() - closing.size() - 1] != '\n')
        return false;
    *facts_text = received.substr(0, received.size() - closing.size());
    return true;
}

} // namespace

probe_helper::probe_helper(std::string probe_path, int interrupt_fd)
    : probe_path_(std::move(probe_path)), interrupt_fd_(interrupt_fd)
{
}

probe_helper::~probe_helper() { end(); }

bool probe_helper::start(void)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        g_warning("no media probe: %s", g_strerror(errno));
        return false;
    }
    const gchar *argv[] = {probe_path_.c_str(), "--serve", nullptr};
    g_autoptr(GError) error = nullptr;
    GPid pid = -1;
    // The probe's own warnings go where the daemon's go. It ends when its
    // input does, so with the daemon too, whatever way the daemon ends.
    if (!g_spawn_async_with_fds(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid, pair[1], pair[1], STDERR_FILENO, &error))
    {
        g_warning("no media probe: %s", error->message);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    // While this copy stayed open, recv would not see the end of the stream when the probe dies.
    close(pair[1]);
    socket_ = pair[0];
    pid_ = pid;
    return true;
}

void probe_helper::end(void)
{
    // The test also keeps -1 from kill, where it would mean every process this one may signal.
    // GLib was told not to reap the child, so without waitpid it would stay a zombie.
    if (pid_ > 0)
    {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR)
            ;
    }
    if (socket_ >= 0)
        close(socket_);
    pid_ = -1;
    socket_ = -1;
}

probe_outcome probe_helper::examine(const std::string &host_path, std::chrono::milliseconds bound,
                                    media_facts *facts)
{
    if (pid_ < 0 && !start())
        return probe_outcome::failed;
    const std::string request = host_path + '\0';
    if (!send_all(socket_, request.data(), request.size()))
    {
        end();
        return probe_outcome::failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string received;
    std::string facts_text;
    while (!answer_complete(received, &facts_text))
    {
        // Counted anew each round, so an answer trickling in cannot stretch the bound: with 1000
        // ms and 300 gone, poll gets 700.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            g_warning("the media probe took over %lld ms on %s: ended", static_cast<long long>(bound.count()),
                      host_path.c_str());
            end();
            return probe_outcome::failed;
        }
        struct pollfd waited[] = {{socket_, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
        const int ready = poll(waited, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
        {
            end();
            return probe_outcome::failed;
        }
        if (ready <= 0)
            continue;
        // Looked at before the answer, so stopping wins when both are ready.
        if (waited[1].revents != 0)
        {
            end();
            return probe_outcome::interrupted;
        }
        char chunk[4096];
        const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            g_warning("the media probe ended on %s", host_path.c_str());
            end();
            return probe_outcome::failed;
        }
        received.append(chunk, static_cast<size_t>(got));
    }
    // Parsed aside, so *facts changes only with learnt.
    media_facts parsed = {0, {}};
    if (!media_facts_parse(facts_text.c_str(), &parsed))
    {
        g_warning("the media probe's answer on %s does not parse", host_path.c_str());
        end();
        return probe_outcome::failed;
    }
    *facts = std::move(parsed);
    return probe_outcome::learnt;
}
