#include "key_file_rewrite.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "atomic_replace.h"
#include "device_root.h"
#include "key_file_cache.h"
#include "key_file_load.h"
#include "param_file.h"
#include "param_file_arguments.h"
#include "unique_fd.h"
#include "write_error.h"
#include "write_lock.h"
#include "write_target.h"

namespace {

constexpr mode_t new_file_mode = 0644;

// The file as it is now, or an empty one when it does not exist yet. Only a
// file that was read whole is rewritten: one that cannot be read or parsed
// is left alone rather than replaced by what little is known of it.
GKeyFile *load_for_update(const gchar *host_path, const gchar *device_path, file_attributes *attributes,
                          GError **error)
{
    g_autoptr(GError) load_error = nullptr;
    GKeyFile *key_file = key_file_load(host_path, device_path, attributes, nullptr, &load_error);
    if (key_file != nullptr)
        return key_file;
    if (!g_error_matches(load_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
    {
        g_propagate_error(error, static_cast<GError *>(g_steal_pointer(&load_error)));
        return nullptr;
    }
    *attributes = {new_file_mode, 0, 0, false};
    return g_key_file_new();
}

// GKeyFile has no call that adds an empty group: add a key and take it away.
void ensure_group(GKeyFile *key_file, const gchar *group)
{
    if (g_key_file_has_group(key_file, group))
        return;
    g_key_file_set_value(key_file, group, "placeholder", "");
    g_key_file_remove_key(key_file, group, "placeholder", nullptr);
}

} // namespace

void key_file_set_triples(GKeyFile *key_file, const gchar *group, const GArray *triples)
{
    ensure_group(key_file, group);
    for (guint i = 0; i < triples->len; i++)
    {
        const auto &triple = g_array_index(triples, param_file_triple, i);
        g_key_file_set_string(key_file, group, triple.key, triple.value);
    }
}

gboolean key_file_rewrite(const gchar *path, const key_file_edit &edit, GError **error)
{
    g_autofree gchar *host_path = device_root_resolve(path);
    write_target target;
    if (!write_target_resolve(host_path, path, &target, error))
        return FALSE;
    unique_fd folder(open(target.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
        return write_error_set(error, path, "its folder", errno);
    write_lock lock;
    if (!write_lock_take(target.folder, target.name, path, &lock, error))
        return FALSE;
    atomic_replace_remove_leftovers(folder.fd, target.name);

    file_attributes attributes = {};
    g_autoptr(GKeyFile) key_file = load_for_update(target.path, path, &attributes, error);
    if (key_file == nullptr)
        return FALSE;
    bool changed = false;
    if (!edit(key_file, &changed, error))
        return FALSE;
    if (!changed)
        return TRUE;

    gsize length = 0;
    g_autofree gchar *contents = g_key_file_to_data(key_file, &length, nullptr);
    const gboolean replaced = atomic_replace(folder.fd, target.path, path, contents, length, attributes, error);
    // Even a failed replace may have put the new file in place. Forgotten
    // under the lock, so no other write of this file comes in between.
    key_file_cache_forget(host_path, target.path);
    return replaced;
}
