// Serialises the writers of one key-file, across threads and processes, so
// that none loses another's keys. The lock is a lock file beside the file,
// ".<name>.lock", mode 0600 and owned by this process's user: no other
// account can open it, so none can hold the writers up. It exists only while
// a write is under way (or after a writer was killed). Threads of this
// process first queue for the path, in the order they came. A writer waits
// a bounded time and then gives up; readers never take the lock.
#pragma once

#include <string>

#include <glib.h>

#include "unique_fd.h"
#include "writer_queue.h"

struct write_lock
{
    writer_turn in_process;
    std::string path;
    unique_fd file; // holds the flock until closed

    write_lock() = default;
    write_lock(const write_lock &) = delete;
    write_lock &operator=(const write_lock &) = delete;
    // Removed while still held: a writer waiting on it then finds the name
    // gone and makes a new one.
    ~write_lock()
    {
        if (file.fd >= 0)
            unlink(path.c_str());
    }
};

// Takes the lock for the file named name in host_folder. FALSE with
// PARAM_FILE_ERROR_WRITE set when the lock file cannot be made or used, or
// when another writer keeps the lock for longer than the bound; messages name
// device_path, the file to be written.
gboolean write_lock_take(const gchar *host_folder, const gchar *name, const gchar *device_path, write_lock *lock,
                         GError **error);
