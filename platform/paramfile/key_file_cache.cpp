#include "key_file_cache.h"

#include <sys/stat.h>

#include "key_file_load.h"
#include "parsed_file_cache.h"

namespace {

// Enough for every file a process reads; each is at most the 1 MiB a
// key-file may have.
constexpr std::size_t capacity = 64;

// Never destroyed, so a thread still reading at exit finds it intact.
parsed_file_cache<cached_key_file> &cache()
{
    static auto *files = new parsed_file_cache<cached_key_file>(capacity);
    return *files;
}

} // namespace

std::shared_ptr<const cached_key_file> key_file_cache_get(const gchar *host_path, const gchar *device_path,
                                                          GError **error)
{
    return cache().get(host_path, [&] {
        parsed_file<cached_key_file> loaded;
        if (GKeyFile *key_file = key_file_load(host_path, device_path, nullptr, &loaded.identity, error))
            loaded.parsed = std::make_shared<const cached_key_file>(key_file);
        return loaded;
    });
}

void key_file_cache_forget(const gchar *host_path, const gchar *replaced_path)
{
    // Whatever another name of the file still keeps goes too: an inode
    // number is reused, and size and times alone may match.
    struct stat status;
    const bool replaced = stat(replaced_path, &status) == 0;
    cache().forget({host_path, replaced_path}, replaced ? &status : nullptr);
}
