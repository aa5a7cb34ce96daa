// How long a new client waits for its first answer, on a quiet daemon and on
// one holding 200 idle connections: the real wsd with the real plug-in, on
// loopback. Each iteration connects, asks GetServiceCapabilities, reads the
// whole answer and closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glib.h>

namespace {

const char request_body[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<env:Body><trp:GetServiceCapabilities xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\"/></env:Body>"
    "</env:Envelope>";

// The daemon on a device root of its own, stopped and removed at the end.
class daemon_process
{
  public:
    daemon_process()
    {
        g_autofree gchar *made = g_dir_make_tmp("wsd-bench-XXXXXX", nullptr);
        root = made ? made : "";
        std::filesystem::create_directories(root + "/etc/ws");
        const std::string users = root + "/etc/ws/users.conf";
        std::ofstream(users) << "[bench]\nLevel=User\nPassword=" << g_random_int() << g_random_int() << "\n";
        std::filesystem::permissions(users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const gchar *argv[] = {ZOZ_WSD, "--listen", "127.0.0.1:0", "--root", root.c_str(), "--plugin", ZOZ_PLUGIN,
                               nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                      nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr))
            return;
        // "listening on http://127.0.0.1:PORT"
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(out);
        const size_t colon = line.rfind(':');
        if (line.rfind("listening on http://", 0) == 0 && colon != std::string::npos)
            port = std::stoi(line.substr(colon + 1));
    }

    ~daemon_process()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    daemon_process(const daemon_process &) = delete;
    daemon_process &operator=(const daemon_process &) = delete;

    int port = 0;

  private:
    std::string root;
    GPid pid = 0;
};

// A connection from source (a loopback address) to the daemon; -1 on failure.
int connect_from(const char *source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// One exchange on a new connection; false when no whole 200 answer came.
bool ask_once(int port, const std::string &request)
{
    int fd = connect_from("127.0.0.1", port);
    if (fd < 0)
        return false;
    bool answered = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[4096];
    ssize_t got;
    // The request asks to close, so the answer ends with the connection.
    while (answered && (got = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    close(fd);
    return answered && answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("Envelope>") != std::string::npos;
}

void new_client_latency(benchmark::State &state)
{
    daemon_process daemon;
    if (daemon.port == 0)
    {
        state.SkipWithError("wsd did not start");
        return;
    }
    // Idle connections from seven other loopback addresses, within the
    // per-address limit of each.
    std::vector<int> idle;
    const int wanted = static_cast<int>(state.range(0));
    for (int i = 0; i < wanted; i++)
    {
        const std::string source = "127.0.0." + std::to_string(2 + i % 7);
        int fd = connect_from(source.c_str(), daemon.port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    const std::string request = "POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                std::to_string(sizeof request_body - 1) + "\r\n\r\n" + request_body;
    size_t failures = 0;
    for (auto _ : state)
        if (!ask_once(daemon.port, request))
            failures++;
    state.counters["idle_held"] = static_cast<double>(idle.size());
    state.counters["failures"] = static_cast<double>(failures);
    for (int fd : idle)
        close(fd);
}

} // namespace

BENCHMARK(new_client_latency)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
