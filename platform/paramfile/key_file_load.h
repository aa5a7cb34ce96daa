// Reading a whole key-file from disk.
#pragma once

#include <glib.h>
#include <sys/types.h>

// The key-file at host_path, comments and translations kept, with its
// permission bits in *mode when mode is not NULL. NULL on failure with
// PARAM_FILE_ERROR_FILE_NOT_FOUND, _READ or _PARSE set; messages name
// device_path.
GKeyFile *key_file_load(const gchar *host_path, const gchar *device_path, mode_t *mode, GError **error);
