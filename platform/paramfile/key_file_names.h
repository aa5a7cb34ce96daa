// What a key-file line can hold: a write refuses anything else rather than
// leave a file that reads back differently, or not at all.
#pragma once

#include <glib.h>

// TRUE when the group name and every key and value of the triples (a GArray
// of param_file_triple) can be written; else PARAM_FILE_ERROR_INVALID.
gboolean key_file_names_check(const gchar *group, const GArray *triples, GError **error);
