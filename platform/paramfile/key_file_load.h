// Reading a whole key-file from disk.
#pragma once

#include <optional>

#include <glib.h>

#include "file_attributes.h"
#include "file_identity.h"

// A key-file's size bound. The recordings configuration holds a group per
// recording: 100,000 of them with their source, description, file and start
// take some 20 MB, which must still load.
constexpr gsize param_file_read_limit = 64 * 1024 * 1024;

// The key-file at host_path, comments and translations kept, with its
// permission bits, owner and group in *attributes when attributes is not NULL,
// and in *identity, when identity is not NULL, the identity of the file it was
// read from (left as it was when the file changed while it was read). NULL on
// failure with PARAM_FILE_ERROR_FILE_NOT_FOUND, _READ or _PARSE set; messages
// name device_path.
GKeyFile *key_file_load(const gchar *host_path, const gchar *device_path, file_attributes *attributes,
                        std::optional<file_identity> *identity, GError **error);
