#include "key_file_load.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "file_read.h"
#include "param_file.h"

namespace {

void set_read_error(GError **error, const gchar *device_path, int error_number)
{
    g_set_error(error, PARAM_FILE_ERROR,
                error_number == ENOENT ? PARAM_FILE_ERROR_FILE_NOT_FOUND : PARAM_FILE_ERROR_READ,
                "Could not read %s: %s", device_path, g_strerror(error_number));
}

// Ends the last line with a "\n" when it has none, and drops every "\r" that
// comes right before a "\n".
void end_lines(GByteArray *contents)
{
    if (contents->len > 0 && contents->data[contents->len - 1] != '\n')
        g_byte_array_append(contents, reinterpret_cast<const guint8 *>("\n"), 1);
    guint kept = 0;
    for (guint i = 0; i < contents->len; i++)
    {
        const guint8 byte = contents->data[i];
        if (byte == '\n')
            while (kept > 0 && contents->data[kept - 1] == '\r')
                kept--;
        contents->data[kept++] = byte;
    }
    g_byte_array_set_size(contents, kept);
}

} // namespace

GKeyFile *key_file_load(const gchar *host_path, const gchar *device_path, file_attributes *attributes,
                        std::optional<file_identity> *identity, GError **error)
{
    g_autoptr(GByteArray) contents = g_byte_array_new();
    struct stat status;
    std::optional<file_identity> read_identity;
    switch (const int result = file_read_whole(host_path, contents, &status, &read_identity, param_file_read_limit))
    {
    case 0:
        break;
    case file_read_not_regular:
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ, "Could not read %s: not a regular file",
                    device_path);
        return nullptr;
    case file_read_too_large:
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ, "Could not read %s: larger than %" G_GSIZE_FORMAT
                    " bytes", device_path, param_file_read_limit);
        return nullptr;
    default:
        set_read_error(error, device_path, result);
        return nullptr;
    }

    // GKeyFile drops one "\r" before a line break and writes a value back
    // as it holds it, so a line ending in "\r\r\n", or a last line without a
    // break, would read one way now and another once a write of some other
    // key has gone through: every "\r" before a break, and the end of the
    // file, end the line.
    end_lines(contents);

    g_autoptr(GKeyFile) key_file = g_key_file_new();
    // GKeyFile's own message quotes the offending line, which may hold
    // anything; the path is enough to find it. It would also cut a line at a
    // NUL byte, silently, and a write would then drop the rest of that line.
    if ((contents->len > 0 && memchr(contents->data, '\0', contents->len) != nullptr) ||
        !g_key_file_load_from_data(key_file, reinterpret_cast<const gchar *>(contents->data), contents->len,
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   nullptr))
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE, "%s is not a valid key-file", device_path);
        return nullptr;
    }
    if (attributes != nullptr)
        *attributes = {static_cast<mode_t>(status.st_mode & 07777), status.st_uid, status.st_gid, true};
    if (identity != nullptr && read_identity)
        *identity = read_identity;
    return static_cast<GKeyFile *>(g_steal_pointer(&key_file));
}
