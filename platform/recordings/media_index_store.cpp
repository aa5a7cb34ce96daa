/*
 * Turns the table of learnt media into a key-file and back. Saving writes a numbered group per
 * file with its path, its identity as one line of numbers and its facts as text. Loading checks
 * each group by itself and skips those that do not parse, so one bad group costs only its own
 * entry. identity_text and parse_identity must agree on field order, because the numbers carry no
 * names.
 */
#include "media_index_store.h"

#include <glib/gstdio.h>

#include <cinttypes>

#include "media_facts_text.h"

namespace {

constexpr char key_path[] = "Path";
constexpr char key_identity[] = "Identity";
constexpr char key_facts[] = "Facts";

// Nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042", which parse_identity
// reads back as 5 and 42. The order is device, inode, size, modified, changed.
std::string identity_text(const file_identity &identity)
{
    g_autofree gchar *text = g_strdup_printf(
        "%" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT " %" G_GINT64_FORMAT " %" G_GINT64_FORMAT ".%09ld %" G_GINT64_FORMAT
        ".%09ld",
        static_cast<guint64>(identity.device), static_cast<guint64>(identity.inode),
        static_cast<gint64>(identity.size), static_cast<gint64>(identity.modified.tv_sec), identity.modified.tv_nsec,
        static_cast<gint64>(identity.changed.tv_sec), identity.changed.tv_nsec);
    return text;
}

bool parse_identity(const char *text, file_identity *identity)
{
    guint64 device = 0, inode = 0;
    gint64 size = 0, modified = 0, changed = 0;
    long modified_ns = 0, changed_ns = 0;
    int used = 0;
    // %n is not counted among the 7 conversions; it gives the length read, so trailing text after
    // the last number is refused. With fewer than 7 the test ends before used matters, and
    // *identity is written only after all checks pass.
    if (sscanf(text, "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 ".%ld %" SCNd64 ".%ld%n", &device, &inode, &size,
               &modified, &modified_ns, &changed, &changed_ns, &used) != 7 ||
        text[used] != '\0' || size < 0 || modified_ns < 0 || modified_ns > 999999999 || changed_ns < 0 ||
        changed_ns > 999999999)
        return false;
    *identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode), static_cast<off_t>(size),
                 {static_cast<time_t>(modified), modified_ns}, {static_cast<time_t>(changed), changed_ns}};
    return true;
}

} // namespace

kept_media_table media_index_store_load(const std::string &host_path)
{
    kept_media_table table;
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(file, host_path.c_str(), G_KEY_FILE_NONE, &error))
    {
        // A missing file is normal at a first start and passes without a warning.
        if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
            g_warning("the media index %s is learnt afresh: %s", host_path.c_str(), error->message);
        return table;
    }
    g_auto(GStrv) groups = g_key_file_get_groups(file, nullptr);
    // Group names carry no meaning here; the path comes from its key, and a later group with the
    // same path replaces the earlier.
    for (gchar **group = groups; *group; group++)
    {
        g_autofree gchar *path = g_key_file_get_string(file, *group, key_path, nullptr);
        g_autofree gchar *identity_value = g_key_file_get_string(file, *group, key_identity, nullptr);
        g_autofree gchar *facts_value = g_key_file_get_string(file, *group, key_facts, nullptr);
        kept_media kept = {};
        media_facts facts = {0, {}};
        if (!path || !g_path_is_absolute(path) || !identity_value || !facts_value ||
            !parse_identity(identity_value, &kept.identity) || !media_facts_parse(facts_value, &facts))
            continue;
        kept.facts = std::make_shared<const media_facts>(std::move(facts));
        table[path] = std::move(kept);
    }
    return table;
}

// Each entry must have facts, as they are dereferenced below; the caller leaves out files not
// learnt yet.
gboolean media_index_store_save(const std::string &host_path, const kept_media_table &table, GError **error)
{
    g_autofree gchar *folder = g_path_get_dirname(host_path.c_str());
    if (g_mkdir_with_parents(folder, 0755) != 0)
    {
        // Kept at once, since the calls that build the message may change errno.
        const int saved = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "cannot make %s: %s", folder,
                    g_strerror(saved));
        return FALSE;
    }
    g_autoptr(GKeyFile) file = g_key_file_new();
    std::size_t number = 0;
    for (const auto &[path, kept] : table)
    {
        // Groups run media-1, media-2 and so on, as a path may hold brackets, which a group name
        // cannot.
        g_autofree gchar *group = g_strdup_printf("media-%zu", ++number);
        g_key_file_set_string(file, group, key_path, path.c_str());
        g_key_file_set_string(file, group, key_identity, identity_text(kept.identity).c_str());
        // The facts span several lines; the key-file escapes the line breaks, so they fit in one
        // value.
        g_key_file_set_string(file, group, key_facts, media_facts_format(*kept.facts).c_str());
    }
    gsize length = 0;
    g_autofree gchar *data = g_key_file_to_data(file, &length, nullptr);
    // g_file_set_contents writes a new file beside it and renames it into place.
    return g_file_set_contents_full(host_path.c_str(), data, static_cast<gssize>(length),
                                    G_FILE_SET_CONTENTS_CONSISTENT, 0644, error);
}
