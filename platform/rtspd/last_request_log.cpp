#include "last_request_log.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Two lines, written in turn: the handler reads the one last completed,
// never one being written, without taking a lock.
constexpr size_t line_size = 1024;
char lines[2][line_size];
std::atomic<int> completed{-1};
std::mutex writing;

void write_all(const char *text)
{
    size_t left = strlen(text);
    while (left > 0)
    {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Only async-signal-safe calls. The handler is reset on entry
// (SA_RESETHAND): raising the signal again ends the process with the
// default action, core dump included, also when abort() did not send it.
void on_abort(int signal_number)
{
    const int index = completed.load();
    write_all("rtspd: fatal error; the last request taken in: ");
    write_all(index >= 0 ? lines[index] : "none");
    write_all("\n");
    raise(signal_number);
}

} // namespace

void last_request_log_install(void)
{
    struct sigaction action = {};
    action.sa_handler = on_abort;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void last_request_note(const std::string &peer, const GstRTSPContext *ctx)
{
    if (ctx == nullptr || ctx->request == nullptr)
        return;
    // The URI as the library parsed it, without any user name or password
    // the client may have put in the text.
    g_autofree gchar *request_uri = ctx->uri != nullptr ? gst_rtsp_url_get_request_uri(ctx->uri) : nullptr;
    const std::lock_guard<std::mutex> lock(writing);
    const int next = completed.load() == 0 ? 1 : 0;
    g_snprintf(lines[next], line_size, "%s: %s %s", peer.c_str(), gst_rtsp_method_as_text(ctx->method),
               request_uri != nullptr ? request_uri : "(no URI)");
    completed.store(next);
}
