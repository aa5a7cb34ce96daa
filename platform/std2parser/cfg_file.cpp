#include "cfg_file.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cfg_text.h"
#include "parsed_file_cache.h"

namespace {

// Configuration files are small; a larger one is refused rather than read
// whole by every caller.
constexpr off_t size_limit = 1024 * 1024;

// Enough for every file a process reads.
constexpr std::size_t capacity = 64;

struct open_file
{
    int fd;
    ~open_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

// The whole of a regular file of at most size_limit bytes, NUL-terminated,
// with the identity of the file in *identity when nothing changed it while it
// was read. A folder, device or pipe at the path is refused before anything
// is read from it: reading a pipe could block the caller.
bool read_regular_file(const char *host_path, gchar **contents, gsize *length, std::optional<file_identity> *identity)
{
    const open_file file{open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    const int fd = file.fd;
    if (fd < 0)
        return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > size_limit)
        return false;
    g_autoptr(GByteArray) bytes = g_byte_array_new();
    guint8 chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        g_byte_array_append(bytes, chunk, static_cast<guint>(got));
    }
    const file_identity before = file_identity_from(status);
    file_identity after;
    if (file_identity_of(fd, &after) && after == before)
        *identity = before;
    *length = bytes->len;
    g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(""), 1);
    *contents = reinterpret_cast<gchar *>(g_byte_array_free(static_cast<GByteArray *>(g_steal_pointer(&bytes)), FALSE));
    return true;
}

parsed_file<cfg_file> load(const char *host_path)
{
    parsed_file<cfg_file> loaded;
    g_autofree gchar *contents = nullptr;
    gsize length = 0;
    if (!read_regular_file(host_path, &contents, &length, &loaded.identity))
        return loaded;
    auto file = std::make_shared<cfg_file>();
    file->length = length;
    file->texts.reset(g_string_chunk_new(length > 0 ? length : 1));
    cfg_text_parse(contents, length, file->texts.get(), file->entries);
    loaded.parsed = std::move(file);
    return loaded;
}

// Never destroyed, so a thread still loading at exit finds it intact.
parsed_file_cache<cfg_file> &cache()
{
    static auto *files = new parsed_file_cache<cfg_file>(capacity);
    return *files;
}

} // namespace

std::shared_ptr<const cfg_file> cfg_file_get(const char *host_path)
{
    return cache().get(host_path, [host_path] { return load(host_path); });
}
