// The arguments every call shares: the path and group, then the (key,
// GType, address-or-value) triples, taken off the argument list before any
// file is touched.
#pragma once

#include <glib.h>

#include <cstdarg>

struct param_file_triple
{
    const gchar *key;
    gchar **destination; // reading: where the value goes
    const gchar *value;  // writing: the text to store
};

enum class param_file_direction
{
    read,
    write,
};

// A GArray of param_file_triple, or NULL with PARAM_FILE_ERROR_UNSUPPORTED_TYPE
// or PARAM_FILE_ERROR_INVALID set. Reading stops at the first unsupported
// type: the size of what follows it is unknown.
GArray *param_file_triples_collect(va_list arguments, param_file_direction direction, GError **error);

// TRUE when path is an absolute device path; else PARAM_FILE_ERROR_INVALID.
gboolean param_file_check_path(const gchar *path, GError **error);

// TRUE when path is an absolute device path and group is not NULL; else
// PARAM_FILE_ERROR_INVALID.
gboolean param_file_check_target(const gchar *path, const gchar *group, GError **error);
