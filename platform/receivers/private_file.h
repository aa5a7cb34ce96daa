// A file that only the daemons' user may read, because it holds secrets.
#pragma once

#include <glib.h>

// Makes sure the file at the device path path exists, as a regular file of
// mode 0600 at most (creating it empty, or taking away the rights of group
// and others), before secrets are written to it: the parameter-file library
// keeps an existing file's mode. Through a symbolic link, the file it leads
// to, which must lie inside the device root, as for the parameter-file
// library's writes. FALSE with RECEIVERS_ERROR_STORAGE when that cannot be
// done.
gboolean private_file_ensure(const char *path, GError **error);
