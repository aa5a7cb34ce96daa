#include "key_file_load.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "param_file.h"
#include "unique_fd.h"

namespace {

// Configuration files are small; a larger one is refused rather than read
// whole on every request.
constexpr gsize size_limit = 1024 * 1024;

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

// All of fd's contents, or NULL with errno set.
GByteArray *read_all(int fd)
{
    g_autoptr(GByteArray) contents = g_byte_array_new();
    guint8 buffer[4096];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            return static_cast<GByteArray *>(g_steal_pointer(&contents));
        if (got > 0)
            g_byte_array_append(contents, buffer, static_cast<guint>(got));
        else if (errno != EINTR)
            return nullptr;
    }
}

} // namespace

GKeyFile *key_file_load(const gchar *host_path, const gchar *device_path, file_attributes *attributes,
                        std::optional<file_identity> *identity, GError **error)
{
    unique_fd file(open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0)
    {
        set_read_error(error, device_path, errno);
        return nullptr;
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0)
    {
        set_read_error(error, device_path, errno);
        return nullptr;
    }
    // A folder, device or pipe is no configuration file; reading one could
    // also block.
    if (!S_ISREG(status.st_mode))
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ, "Could not read %s: not a regular file",
                    device_path);
        return nullptr;
    }
    if (static_cast<guint64>(status.st_size) > size_limit)
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ, "Could not read %s: larger than %" G_GSIZE_FORMAT
                    " bytes", device_path, size_limit);
        return nullptr;
    }
    g_autoptr(GByteArray) contents = read_all(file.fd);
    if (contents == nullptr)
    {
        set_read_error(error, device_path, errno);
        return nullptr;
    }
    // What was read is that file only if nothing changed it meanwhile.
    const file_identity before = file_identity_from(status);
    file_identity after;
    const bool steady = file_identity_of(file.fd, &after) && after == before;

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
    if (identity != nullptr && steady)
        *identity = before;
    return static_cast<GKeyFile *>(g_steal_pointer(&key_file));
}
