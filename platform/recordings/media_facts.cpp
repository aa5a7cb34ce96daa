/*
 * Answers requests for media facts through one cache for the process, with a run of the probe
 * program behind it. The file's identity is taken before and after the probe; when the two differ,
 * the caller still gets the facts, but without an identity to keep them by. A failed probe is
 * logged and gives empty facts.
 */
#include "media_facts.h"

#include <sys/stat.h>

#include <optional>

#include "media_facts_text.h"
#include "parsed_file_cache.h"

namespace {

constexpr std::size_t kept_files = 256;

// What the probe finds in the file; none when it cannot be run or says
// nothing usable.
media_facts discover(const std::string &host_path)
{
    media_facts facts = {0, {}};
    const gchar *argv[] = {MEDIA_PROBE_PATH, host_path.c_str(), nullptr};
    g_autofree gchar *out = nullptr;
    g_autofree gchar *err = nullptr;
    g_autoptr(GError) error = nullptr;
    gint status = 0;
    // The order matters: status is meaningful only once the spawn succeeded, and out is parsed
    // only after exit status 0. A failed parse sets no error, hence the fallback text. A probe
    // that cannot read the media still exits with 0 and prints "duration 0"; its message on stderr
    // is then logged by the else branch.
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                      &out, &err, &status, &error) ||
        !g_spawn_check_wait_status(status, &error) || !media_facts_parse(out, &facts))
        g_warning("no media facts of %s: %s", host_path.c_str(),
                  error ? error->message : "the probe's answer does not parse");
    else if (err && *err)
        g_warning("%s", g_strchomp(err));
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
