// Reading a configuration file whole, without being held up by what is not one.
#pragma once

#include <optional>
#include <sys/stat.h>

#include <glib.h>

#include "file_identity.h"

// Configuration files are small; a larger one is refused rather than read
// whole on every load. A file that legitimately grows with what the device
// holds (the recordings configuration) is read under a bound of its own.
constexpr gsize file_read_limit = 1024 * 1024;

// What file_read_whole returns besides 0 and errno values, which are positive.
constexpr int file_read_not_regular = -1;
constexpr int file_read_too_large = -2;

// Appends the whole of the file at host_path to contents, with its status in
// *status and, when nothing changed the file while it was read, its identity
// in *identity_if_steady (left as it was otherwise). A folder, device or pipe
// is refused before anything is read from it: reading one could block.
// Returns 0, the errno of the failed open, fstat or read, file_read_not_regular
// or file_read_too_large (over limit bytes).
int file_read_whole(const char *host_path, GByteArray *contents, struct stat *status,
                    std::optional<file_identity> *identity_if_steady, gsize limit = file_read_limit);
