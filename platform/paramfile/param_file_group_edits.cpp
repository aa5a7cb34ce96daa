// Making, changing and removing whole groups, each decided and written under
// the writers' lock: what the file holds when the decision is made is what
// the write replaces.
#include <cstdarg>

#include "key_file_names.h"
#include "key_file_rewrite.h"
#include "param_file.h"
#include "param_file_arguments.h"

namespace {

gboolean group_not_found(GError **error, const gchar *path, const gchar *group)
{
    g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND, "No group '%s' in %s", group, path);
    return FALSE;
}

// The triples of a writing call, checked with the path and group.
GArray *checked_triples(va_list arguments, const gchar *path, const gchar *group, GError **error)
{
    g_autoptr(GArray) triples = param_file_triples_collect(arguments, param_file_direction::write, error);
    if (triples == nullptr || !param_file_check_target(path, group, error) ||
        !key_file_names_check(group, triples, error))
        return nullptr;
    return static_cast<GArray *>(g_steal_pointer(&triples));
}

} // namespace

gboolean param_file_create_group(GError **error, const gchar *path, const gchar *group, guint max_groups, ...)
{
    va_list arguments;
    va_start(arguments, max_groups);
    g_autoptr(GArray) triples = checked_triples(arguments, path, group, error);
    va_end(arguments);
    if (triples == nullptr)
        return FALSE;
    return key_file_rewrite(
        path,
        [&](GKeyFile *key_file, bool *changed, GError **edit_error) -> gboolean {
            if (g_key_file_has_group(key_file, group))
            {
                g_set_error(edit_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_EXISTS, "Group '%s' exists in %s",
                            group, path);
                return FALSE;
            }
            gsize count = 0;
            g_strfreev(g_key_file_get_groups(key_file, &count));
            if (count >= max_groups)
            {
                g_set_error(edit_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_TOO_MANY_GROUPS,
                            "%s holds %" G_GSIZE_FORMAT " groups already", path, count);
                return FALSE;
            }
            key_file_set_triples(key_file, group, triples);
            *changed = true;
            return TRUE;
        },
        error);
}

gboolean param_file_update_group(GError **error, const gchar *path, const gchar *group, ...)
{
    va_list arguments;
    va_start(arguments, group);
    g_autoptr(GArray) triples = checked_triples(arguments, path, group, error);
    va_end(arguments);
    if (triples == nullptr)
        return FALSE;
    return key_file_rewrite(
        path,
        [&](GKeyFile *key_file, bool *changed, GError **edit_error) -> gboolean {
            if (!g_key_file_has_group(key_file, group))
                return group_not_found(edit_error, path, group);
            key_file_set_triples(key_file, group, triples);
            *changed = true;
            return TRUE;
        },
        error);
}

gboolean param_file_remove_group(GError **error, const gchar *path, const gchar *group)
{
    if (!param_file_check_target(path, group, error))
        return FALSE;
    return key_file_rewrite(
        path,
        [&](GKeyFile *key_file, bool *changed, GError **edit_error) -> gboolean {
            if (!g_key_file_remove_group(key_file, group, nullptr))
                return group_not_found(edit_error, path, group);
            *changed = true;
            return TRUE;
        },
        error);
}
