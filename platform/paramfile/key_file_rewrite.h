// A write of a key-file as every writing call makes it: under the writers'
// lock, from reading the file to renaming the new one over it, so that no
// other writer's change is lost in between.
#pragma once

#include <functional>

#include <glib.h>

// Changes the key-file as loaded (an empty one when the file does not exist
// yet); FALSE with the error set leaves the file as it was. *changed tells
// whether there is anything to write.
using key_file_edit = std::function<gboolean(GKeyFile *key_file, bool *changed, GError **error)>;

// Loads the file at the device path path, applies edit and puts the result in
// place atomically. A file that cannot be read or parsed is left alone; a
// missing one is created (mode 0644) only when the edit changed something.
gboolean key_file_rewrite(const gchar *path, const key_file_edit &edit, GError **error);

// Sets each triple (a GArray of param_file_triple) in group, creating the
// group when it is missing.
void key_file_set_triples(GKeyFile *key_file, const gchar *group, const GArray *triples);
