/*
 * Turns a call's variable arguments into an array of triples and checks its path and group,
 * setting the error at the first fault. The read and write calls collect first and check the path
 * and group only once that has succeeded, so a single error is set.
 */
#include "param_file_arguments.h"

#include "param_file.h"

gboolean param_file_check_path(const gchar *path, GError **error)
{
    if (path == nullptr || !g_path_is_absolute(path))
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "'%s' is not an absolute device path",
                    path != nullptr ? path : "(null)");
        return FALSE;
    }
    return TRUE;
}

gboolean param_file_check_target(const gchar *path, const gchar *group, GError **error)
{
    if (!param_file_check_path(path, error))
        return FALSE;
    if (group == nullptr)
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "No group name given for %s", path);
        return FALSE;
    }
    return TRUE;
}

GArray *param_file_triples_collect(va_list arguments, param_file_direction direction, GError **error)
{
    g_autoptr(GArray) triples = g_array_new(FALSE, FALSE, sizeof(param_file_triple));
    // A NULL key ends the list. For "a", G_TYPE_STRING, &x, NULL the loop runs once; with NULL at
    // once the result is an empty array, not NULL, so callers can tell it from a failure.
    for (const gchar *key = va_arg(arguments, const gchar *); key != nullptr; key = va_arg(arguments, const gchar *))
    {
        const GType type = va_arg(arguments, GType);
        if (type != G_TYPE_STRING)
        {
            g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_UNSUPPORTED_TYPE,
                        "Key '%s': value type %" G_GSIZE_FORMAT " is not supported, only strings are", key,
                        static_cast<gsize>(type));
            return nullptr;
        }
        param_file_triple triple{key, nullptr, nullptr};
        if (direction == param_file_direction::read)
            triple.destination = va_arg(arguments, gchar **);
        else
            triple.value = va_arg(arguments, const gchar *);
        // The direction fills just one of the two pointers and the other keeps its nullptr, so
        // both are null only when the caller passed NULL.
        if (triple.destination == nullptr && triple.value == nullptr)
        {
            g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "Key '%s': %s", key,
                        direction == param_file_direction::read ? "no variable to receive the value" : "no value");
            return nullptr;
        }
        g_array_append_val(triples, triple);
    }
    return static_cast<GArray *>(g_steal_pointer(&triples));
}
