// Listing the groups of a file, for callers that know no group name yet.
#include "device_root.h"
#include "key_file_cache.h"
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
