// Writing keys of a group, or creating the group.
#include <cstdarg>

#include "key_file_names.h"
#include "key_file_rewrite.h"
#include "param_file.h"
#include "param_file_arguments.h"

gboolean param_file_set_group_name_and_key_value_pairs(GError **error, const gchar *path, const gchar *group, ...)
{
    va_list arguments;
    va_start(arguments, group);
    g_autoptr(GArray) triples = param_file_triples_collect(arguments, param_file_direction::write, error);
    va_end(arguments);
    if (triples == nullptr || !param_file_check_target(path, group, error) ||
        !key_file_names_check(group, triples, error))
        return FALSE;
    return key_file_rewrite(
        path,
        [&](GKeyFile *key_file, bool *changed, GError **) -> gboolean {
            key_file_set_triples(key_file, group, triples);
            *changed = true;
            return TRUE;
        },
        error);
}
