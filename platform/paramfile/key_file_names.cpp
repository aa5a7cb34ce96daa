#include "key_file_names.h"

#include <cstring>

#include "param_file.h"
#include "param_file_arguments.h"

namespace {

bool has_control_character(const gchar *text)
{
    for (const gchar *c = text; *c != '\0'; c++)
        if (g_ascii_iscntrl(*c))
            return true;
    return false;
}

// A group header is "[name]": no brackets, nothing that ends the line.
bool is_group_name(const gchar *name)
{
    return *name != '\0' && g_utf8_validate(name, -1, nullptr) && strpbrk(name, "[]") == nullptr &&
           !has_control_character(name);
}

// A key is read back up to '=', with blanks around it dropped and "[...]"
// taken as a locale; a line that starts with '#' is a comment.
bool is_key_name(const gchar *name)
{
    const size_t length = strlen(name);
    return length > 0 && g_utf8_validate(name, -1, nullptr) && strpbrk(name, "=[]") == nullptr &&
           !has_control_character(name) && name[0] != ' ' && name[length - 1] != ' ' && name[0] != '#';
}

} // namespace

gboolean key_file_names_check(const gchar *group, const GArray *triples, GError **error)
{
    if (!is_group_name(group))
    {
        g_autofree gchar *shown = g_utf8_make_valid(group, -1);
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "'%s' cannot be a group name", shown);
        return FALSE;
    }
    for (guint i = 0; i < triples->len; i++)
    {
        const auto &triple = g_array_index(triples, param_file_triple, i);
        if (!is_key_name(triple.key))
        {
            g_autofree gchar *shown = g_utf8_make_valid(triple.key, -1);
            g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "'%s' cannot be a key name", shown);
            return FALSE;
        }
        // Every other byte is escaped on the way in, but a reader refuses
        // anything that is not UTF-8.
        if (!g_utf8_validate(triple.value, -1, nullptr))
        {
            g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID, "Key '%s': the value is not UTF-8 text",
                        triple.key);
            return FALSE;
        }
    }
    return TRUE;
}
