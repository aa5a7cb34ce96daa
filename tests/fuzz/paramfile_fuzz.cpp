// Any file: the parameter-file library reads every group and key GLib's own
// key-file parser finds in it, each with the value GLib gives, and a write of
// one more key keeps all of them while the new one reads back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "fuzz_root.h"
#include "param_file.h"

namespace {

constexpr const char *path = "/etc/fuzz/fuzz.conf";
constexpr const char *added_key = "FuzzAdded";
constexpr const char *added_value = "a value \\ with\nbreaks\t";

// Every group is there, and every key reads as GLib reads it.
void reads_as(GKeyFile *expected)
{
    gsize groups_length = 0;
    g_auto(GStrv) groups = g_key_file_get_groups(expected, &groups_length);
    for (gsize g = 0; g < groups_length; g++)
    {
        g_autoptr(GError) error = nullptr;
        if (!param_file_get_key_value_pairs_from_group(&error, path, groups[g], NULL))
            abort();
        g_auto(GStrv) keys = g_key_file_get_keys(expected, groups[g], nullptr, nullptr);
        for (gsize k = 0; keys && keys[k]; k++)
        {
            g_autoptr(GError) wanted_error = nullptr;
            g_autofree gchar *wanted = g_key_file_get_string(expected, groups[g], keys[k], &wanted_error);
            g_autofree gchar *value = nullptr;
            g_autoptr(GError) read_error = nullptr;
            const gboolean read = param_file_get_key_value_pairs_from_group(&read_error, path, groups[g], keys[k],
                                                                            G_TYPE_STRING, &value, NULL);
            if (read != (wanted != nullptr) || (read && strcmp(value, wanted) != 0))
                abort();
            if (!read && !g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE) &&
                !g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_KEY_NOT_FOUND))
                abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_root_make("paramfile-fuzz", "/etc/fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root_write(path, data, size);
    // Every "\r" right before a line break, and the end of the file, end a
    // line, as they do once the file is written back.
    std::string raw(reinterpret_cast<const char *>(data), size);
    if (!raw.empty() && raw.back() != '\n')
        raw += '\n';
    std::string text;
    for (char c : raw)
    {
        if (c == '\n')
            while (!text.empty() && text.back() == '\r')
                text.pop_back();
        text += c;
    }
    // GLib would read a line only up to a NUL byte: such a file is refused.
    g_autoptr(GKeyFile) expected = g_key_file_new();
    const gboolean parses =
        text.find('\0') == std::string::npos &&
        g_key_file_load_from_data(expected, text.data(), text.size(),
                                  static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                  nullptr);
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *unused = nullptr;
    const gboolean read = param_file_get_key_value_pairs_from_group(&error, path, "Fuzz", "Key", G_TYPE_STRING,
                                                                    &unused, NULL);
    if (!parses)
    {
        // A file GLib refuses is refused as a whole, and never rewritten.
        if (read || !g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE))
            abort();
        g_clear_error(&error);
        if (param_file_set_group_name_and_key_value_pairs(&error, path, "Fuzz", added_key, G_TYPE_STRING,
                                                          added_value, NULL))
            abort();
        return 0;
    }
    reads_as(expected);

    // A new key in the first group (or a new group): everything else stays.
    gsize groups_length = 0;
    g_auto(GStrv) groups = g_key_file_get_groups(expected, &groups_length);
    const gchar *group = groups_length > 0 ? groups[0] : "Fuzz";
    g_clear_error(&error);
    if (!param_file_set_group_name_and_key_value_pairs(&error, path, group, added_key, G_TYPE_STRING, added_value,
                                                       NULL))
        return 0; // the group's name is one a key-file cannot write back
    g_autofree gchar *added = nullptr;
    if (!param_file_get_key_value_pairs_from_group(&error, path, group, added_key, G_TYPE_STRING, &added, NULL) ||
        strcmp(added, added_value) != 0)
        abort();
    g_key_file_set_string(expected, group, added_key, added_value);
    reads_as(expected);
    return 0;
}
