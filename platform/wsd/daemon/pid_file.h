// The pid file: the daemon's process id, kept while it serves, so that tools
// changing its files can ask it to reload (SIGHUP).
#pragma once

#include <glib.h>

#include <string>

#include "server.h"

// Writes "PID\n" to path, replacing the file whole (a temporary file beside
// it, synced, renamed). FALSE with error set when it cannot.
gboolean pid_file_write(const char *path, GError **error);

// Removes path when it still names this process.
void pid_file_remove(const char *path);

// events with the pid file written once serving has started (signals are
// waited for by then) and removed as serving stops; events as they are when
// path is empty.
server_events pid_file_kept_while_serving(server_events events, const std::string &path);
