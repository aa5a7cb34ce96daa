/*
 * Reads and parses a configuration file on demand and shares the immutable result through one
 * process-wide cache.
 */
#include "cfg_file.h"

#include <sys/stat.h>

#include "cfg_text.h"
#include "file_read.h"
#include "parsed_file_cache.h"

namespace {

// Enough for every file a process reads.
constexpr std::size_t capacity = 64;

parsed_file<cfg_file> load(const char *host_path)
{
    parsed_file<cfg_file> loaded;
    g_autoptr(GByteArray) bytes = g_byte_array_new();
    struct stat status;
    // On a failed read the parsed pointer stays NULL, while an empty file yields an object without
    // entries.
    if (file_read_whole(host_path, bytes, &status, &loaded.identity) != 0)
        return loaded;
    const gsize length = bytes->len;
    auto file = std::make_shared<cfg_file>();
    file->length = length;
    // Sized to the file, with a minimum of one byte for an empty one.
    file->texts.reset(g_string_chunk_new(length > 0 ? length : 1));
    // The entries point into this chunk, so both live in the same object.
    cfg_text_parse(reinterpret_cast<const gchar *>(bytes->data), length, file->texts.get(), file->entries);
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
