#include "std2parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "cfg_text.h"
#include "device_root.h"

namespace {

// Configuration files are small; a larger one is refused rather than read
// whole by every caller.
constexpr off_t size_limit = 1024 * 1024;

// The whole of a regular file of at most size_limit bytes, NUL-terminated. A
// folder, device or pipe at the path is refused before anything is read from
// it: reading a pipe could block the caller.
struct open_file
{
    int fd;
    ~open_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

bool read_regular_file(const char *host_path, gchar **contents, gsize *length)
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
    *length = bytes->len;
    g_byte_array_append(bytes, reinterpret_cast<const guint8 *>(""), 1);
    *contents = reinterpret_cast<gchar *>(g_byte_array_free(static_cast<GByteArray *>(g_steal_pointer(&bytes)), FALSE));
    return true;
}

struct chunk_free
{
    void operator()(GStringChunk *chunk) const { g_string_chunk_free(chunk); }
};

} // namespace

struct std2parser
{
    // Owns every text of the entries; the entries only point into it.
    std::unique_ptr<GStringChunk, chunk_free> texts;
    std::vector<std2parser_cfg> entries;
    std::size_t next = 0;
};

namespace {

void forget_loaded(std2parser *parser)
{
    parser->entries.clear();
    parser->texts.reset();
    parser->next = 0;
}

} // namespace

std2parser *std2parser_new(void)
{
    // g_malloc aborts when memory runs out, as the rest of GLib does: there is
    // no NULL to report and no exception may leave here. The members' default
    // constructors do not allocate.
    return new (g_malloc(sizeof(std2parser))) std2parser();
}

int std2parser_load_cfg(std2parser *parser, const char *path)
{
    if (parser == nullptr)
        return 0;
    forget_loaded(parser);
    if (path == nullptr)
        return 0;

    g_autofree gchar *host_path = device_root_resolve(path);
    g_autofree gchar *contents = nullptr;
    gsize length = 0;
    if (!read_regular_file(host_path, &contents, &length))
        return 0;

    std::unique_ptr<GStringChunk, chunk_free> texts(g_string_chunk_new(length > 0 ? length : 1));
    std::vector<std2parser_cfg> entries;
    try {
        cfg_text_parse(contents, length, texts.get(), entries);
    } catch (const std::bad_alloc &) {
        // Nothing may unwind through the C entry point.
        return 0;
    }
    parser->texts = std::move(texts);
    parser->entries = std::move(entries);
    return 1;
}

std2parser_cfg *std2parser_get_next_cfg(std2parser *parser)
{
    if (parser == nullptr || parser->next >= parser->entries.size())
        return nullptr;
    return &parser->entries[parser->next++];
}

void std2parser_free(std2parser *parser)
{
    if (parser == nullptr)
        return;
    parser->~std2parser();
    g_free(parser);
}
