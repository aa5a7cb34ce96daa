/*
 * Writes and removes the pid file, and ties both to the server's life by wrapping two callbacks of
 * a server_events. The wrapped started writes the file before it calls the caller's own callback,
 * and the wrapped stopping removes it after the caller's own, so the file is there while either of
 * them runs. Removal compares contents, so writer and remover build the line with the same
 * function.
 */
#include "pid_file.h"

#include <unistd.h>

#include <utility>

namespace {

std::string own_pid_line(void)
{
    return std::to_string(static_cast<long>(getpid())) + "\n";
}

} // namespace

gboolean pid_file_write(const char *path, GError **error)
{
    const std::string line = own_pid_line();
    return g_file_set_contents_full(path, line.data(), static_cast<gssize>(line.size()),
                                    static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
                                    0644, error);
}

void pid_file_remove(const char *path)
{
    g_autofree gchar *contents = nullptr;
    // Another daemon may have taken the file over since.
    if (g_file_get_contents(path, &contents, nullptr, nullptr) && own_pid_line() == contents)
        unlink(path);
}

server_events pid_file_kept_while_serving(server_events events, const std::string &path)
{
    if (path.empty())
        return events;
    // Moved out first, because the lambdas below take their places in events and call them.
    auto started = std::move(events.started);
    auto stopping = std::move(events.stopping);
    events.started = [started, path](GError **error) -> gboolean {
        if (!pid_file_write(path.c_str(), error))
            return FALSE;
        if (started && !started(error))
        {
            // A failed start never reaches stopping, so the file has to go here.
            pid_file_remove(path.c_str());
            return FALSE;
        }
        return TRUE;
    };
    events.stopping = [stopping, path] {
        if (stopping)
            stopping();
        pid_file_remove(path.c_str());
    };
    return events;
}
