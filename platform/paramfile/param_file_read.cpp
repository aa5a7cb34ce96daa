// Reading keys of a group, or asking whether the group exists.
#include <cstdarg>

#include "device_root.h"
#include "key_file_cache.h"
#include "param_file.h"
#include "param_file_arguments.h"

// Takes the parsed file from the cache and looks the keys up under its mutex. With no triple both
// loops are skipped, so finding the group is enough for TRUE.
gboolean param_file_get_key_value_pairs_from_group(GError **error, const gchar *path, const gchar *group, ...)
{
    va_list arguments;
    va_start(arguments, group);
    g_autoptr(GArray) triples = param_file_triples_collect(arguments, param_file_direction::read, error);
    va_end(arguments);
    // A failed collection has already set the error; || then skips the check, which could set it a
    // second time.
    if (triples == nullptr || !param_file_check_target(path, group, error))
        return FALSE;

    g_autofree gchar *host_path = device_root_resolve(path);
    const std::shared_ptr<const cached_key_file> loaded = key_file_cache_get(host_path, path, error);
    if (!loaded)
        return FALSE;
    // Held until return, since the lookups share one GKeyFile with other threads. Declared after
    // loaded, it unlocks before that reference to the mutex's owner is dropped.
    const std::lock_guard<std::mutex> guard(loaded->lookups);
    GKeyFile *key_file = loaded->key_file;
    // A name no key-file can hold is simply not there.
    if (!g_key_file_has_group(key_file, group))
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND, "No group '%s' in %s", group, path);
        return FALSE;
    }

    // Every value is fetched before any is handed out, so a failure leaves
    // the caller's variables as they were.
    g_autoptr(GPtrArray) values = g_ptr_array_new_full(triples->len, g_free);
    for (guint i = 0; i < triples->len; i++)
    {
        const auto &triple = g_array_index(triples, param_file_triple, i);
        g_autoptr(GError) lookup_error = nullptr;
        gchar *value = g_key_file_get_string(key_file, group, triple.key, &lookup_error);
        if (value == nullptr)
        {
            if (g_error_matches(lookup_error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND))
                g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_KEY_NOT_FOUND, "No key '%s' in group '%s' of %s",
                            triple.key, group, path);
            else
                g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE,
                            "Key '%s' in group '%s' of %s holds no valid text", triple.key, group, path);
            return FALSE;
        }
        // The array owns each string until it is handed out: if the second of two keys is missing,
        // the first value is freed here and its variable stays untouched.
        g_ptr_array_add(values, value);
    }
    // Stealing leaves NULL in the slot, so freeing the array does not free a string the caller now
    // owns.
    for (guint i = 0; i < triples->len; i++)
        *g_array_index(triples, param_file_triple, i).destination =
            static_cast<gchar *>(g_steal_pointer(&g_ptr_array_index(values, i)));
    return TRUE;
}
