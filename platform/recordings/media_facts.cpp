#include "media_facts.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "media_discoverer.h"
#include "parsed_file_cache.h"

namespace {

constexpr std::size_t kept_files = 256;

// The discoverer module, loaded once; NULL when it cannot be.
media_discoverer_examine_function discoverer(void)
{
    static std::once_flag once;
    static media_discoverer_examine_function examine = nullptr;
    std::call_once(once, [] {
        void *module = dlopen(media_discoverer_module, RTLD_NOW | RTLD_LOCAL);
        if (module)
            examine = reinterpret_cast<media_discoverer_examine_function>(dlsym(module, "media_discoverer_examine"));
        if (!examine)
            g_warning("recordings have no media facts: %s", dlerror());
    });
    return examine;
}

media_facts discover(const std::string &host_path)
{
    media_facts facts = {0, {}};
    if (media_discoverer_examine_function examine = discoverer())
        examine(host_path.c_str(), &facts);
    return facts;
}

std::optional<file_identity> regular_file_identity(const std::string &host_path)
{
    struct stat status;
    if (stat(host_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return file_identity_from(status);
}

parsed_file<media_facts> load(const std::string &host_path)
{
    const std::optional<file_identity> before = regular_file_identity(host_path);
    if (!before)
        return {std::make_shared<const media_facts>(media_facts{0, {}}), std::nullopt};
    auto facts = std::make_shared<const media_facts>(discover(host_path));
    // Kept only when the file held still while it was examined.
    const std::optional<file_identity> after = regular_file_identity(host_path);
    if (!after || *after != *before)
        return {facts, std::nullopt};
    return {facts, before};
}

} // namespace

std::shared_ptr<const media_facts> media_facts_of(const std::string &host_path)
{
    static parsed_file_cache<media_facts> cache(kept_files);
    return cache.get(host_path, [&host_path] { return load(host_path); });
}
