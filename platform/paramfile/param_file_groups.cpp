// Listing the groups of a file, for callers that know no group name yet, and
// reading them all at once.
#include "device_root.h"
#include "key_file_cache.h"
#include "key_file_load.h"
#include "param_file.h"
#include "param_file_arguments.h"

gchar **param_file_get_group_names(GError **error, const gchar *path)
{
    if (!param_file_check_path(path, error))
        return nullptr;
    g_autofree gchar *host_path = device_root_resolve(path);
    const std::shared_ptr<const cached_key_file> loaded = key_file_cache_get(host_path, path, error);
    if (!loaded)
        return nullptr;
    const std::lock_guard<std::mutex> guard(loaded->lookups);
    return g_key_file_get_groups(loaded->key_file, nullptr);
}

namespace {

gboolean check_group_reading(const gchar *path, const gchar *const *keys, param_file_group_visitor visit,
                             GError **error)
{
    if (!param_file_check_path(path, error))
        return FALSE;
    if (keys == nullptr || visit == nullptr)
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "No keys or no visitor given for %s", path);
        return FALSE;
    }
    return TRUE;
}

void visit_groups(GKeyFile *key_file, const gchar *const *keys, param_file_group_visitor visit, gpointer data)
{
    const guint key_count = g_strv_length(const_cast<gchar **>(keys));
    g_autoptr(GPtrArray) values = g_ptr_array_new_full(key_count + 1, g_free);
    g_auto(GStrv) groups = g_key_file_get_groups(key_file, nullptr);
    for (gchar **group = groups; *group != nullptr; group++)
    {
        g_ptr_array_set_size(values, 0);
        for (guint i = 0; i < key_count; i++)
            g_ptr_array_add(values, g_key_file_get_string(key_file, *group, keys[i], nullptr));
        visit(*group, reinterpret_cast<const gchar *const *>(values->pdata), data);
    }
}

} // namespace

gboolean param_file_read_groups(GError **error, const gchar *path, const gchar *const *keys,
                                param_file_group_visitor visit, gpointer data)
{
    if (!check_group_reading(path, keys, visit, error))
        return FALSE;
    g_autofree gchar *host_path = device_root_resolve(path);
    const std::shared_ptr<const cached_key_file> loaded = key_file_cache_get(host_path, path, error);
    if (!loaded)
        return FALSE;
    const std::lock_guard<std::mutex> guard(loaded->lookups);
    visit_groups(loaded->key_file, keys, visit, data);
    return TRUE;
}

gboolean param_file_read_groups_unkept(GError **error, const gchar *path, const gchar *const *keys,
                                       param_file_group_visitor visit, gpointer data)
{
    if (!check_group_reading(path, keys, visit, error))
        return FALSE;
    g_autofree gchar *host_path = device_root_resolve(path);
    g_autoptr(GKeyFile) loaded = key_file_load(host_path, path, nullptr, nullptr, error);
    if (!loaded)
        return FALSE;
    visit_groups(loaded, keys, visit, data);
    return TRUE;
}
