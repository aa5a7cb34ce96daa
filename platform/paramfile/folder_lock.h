// Serialises the writers of a folder's key-files. The lock is flock() on the
// folder itself: it holds across processes, and because each call opens its
// own descriptor it holds between threads of one process too. No lock file
// is left behind.
#pragma once

#include <glib.h>

// A descriptor of host_folder holding the exclusive lock until it is
// closed, or -1 with PARAM_FILE_ERROR_WRITE set (a missing folder among
// the reasons); messages name device_path, the file to be written.
int folder_lock_take(const gchar *host_folder, const gchar *device_path, GError **error);
