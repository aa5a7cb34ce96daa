#include "recording_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "device_root.h"
#include "file_identity.h"
#include "media_index.h"
#include "param_file.h"
#include "recorded_media.h"
#include "recordings.h"

namespace {

// While files are being learnt the catalog is made again with their facts
// at most this often for the requests that can do with facts this recent: a
// new catalog costs a copy of every recording.
constexpr auto facts_refresh = std::chrono::milliseconds(100);

enum class freshness
{
    exact,  // with every fact learnt so far
    recent, // with the facts of at most facts_refresh ago
};

// A File= that cannot be opened may appear later: it is looked for again
// after this long, and once one is there the configuration is read again.
constexpr auto unresolved_retry = std::chrono::seconds(1);

const char *const configured_keys[] = {"Source", "Description", "File", "StartTime", "MaximumRetentionTime", nullptr};

// One shared empty object, so that entries without facts still have a media pointer to follow.
const std::shared_ptr<const media_facts> &no_media(void)
{
    static const std::shared_ptr<const media_facts> none = std::make_shared<const media_facts>(media_facts{0, {}});
    return none;
}

struct configuration_read
{
    std::shared_ptr<recording_catalog> catalog = std::make_shared<recording_catalog>(); // without facts
    std::vector<wanted_media> media;
    std::vector<recording> unresolved; // whose File= could not be opened
};

void take_group(const gchar *group, const gchar *const *values, gpointer data)
{
    auto *read = static_cast<configuration_read *>(data);
    recording found;
    found.token = group;
    if (values[2])
        found.file = values[2];
    catalogued_recording configured = {group,        values[0] ? values[0] : "", values[1] ? values[1] : "",
                                       values[4] ? values[4] : "", std::nullopt, no_media(), true};
    if (values[3])
    {
        configured.start_us = recordings_parse_start_time(values[3]);
        if (!configured.start_us)
            g_warning("Recording '%s' has a StartTime that is no UTC dateTime: '%s'", group, values[3]);
    }
    g_autoptr(GError) error = nullptr;
    struct stat status;
    std::string media_path;
    const std::string recorded_folder = found.file ? std::string() : recorded_media_folder(found.token);
    if (!recorded_folder.empty())
    {
        // Recorded by the device: its segments list, once it is there, says
        // what it holds and since when, and is watched as it grows.
        g_autofree gchar *list = device_root_resolve((recorded_folder + "/" + recorded_segments_list_name).c_str());
        media_path = list;
        std::optional<file_identity> identity;
        if (stat(list, &status) == 0)
            identity = file_identity_from(status);
        read->media.push_back({media_path, identity, found.token});
    }
    // What the recording holds is not known when its start is not.
    else if (configured.start_us || !values[3])
    {
        if (recordings_media_host_path(found, &media_path, &error, &status))
            read->media.push_back({media_path, file_identity_from(status)});
        else if (!g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_NO_MEDIA))
        {
            g_warning("%s", error->message);
            read->unresolved.push_back(std::move(found));
        }
    }
    recording_catalog &catalog = *read->catalog;
    catalog.by_token.emplace(configured.token, catalog.recordings.size());
    catalog.recordings.push_back(std::move(configured));
    catalog.media_paths.push_back(std::move(media_path));
}

// FALSE with error set when the configuration exists but cannot be read.
gboolean read_configuration(const char *config_path, configuration_read *read, GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    // What is kept of the configuration is the catalog made of it, which
    // tells a change by the file's identity: a parsed copy of the whole
    // file beside it would cost more than the catalog itself.
    if (param_file_read_groups_unkept(&read_error, config_path, configured_keys, take_group, read))
    {
        // Kept as long as the configuration stays: no room to grow into.
        read->catalog->recordings.shrink_to_fit();
        read->catalog->media_paths.shrink_to_fit();
        return TRUE;
    }
    if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
    {
        *read = {};
        return TRUE;
    }
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_READ, "%s", read_error->message);
    return FALSE;
}

// The recordings of base with the facts learnt by now: one copy of the
// recordings at rest, whatever the generation.
std::shared_ptr<const recording_catalog> with_facts(recording_catalog base, std::uint64_t generation)
{
    auto catalog = std::make_shared<recording_catalog>(std::move(base));
    catalog->facts_generation = generation;
    catalog->unlearnt = 0;
    catalog->data_from.reset();
    catalog->data_until.reset();
    const std::vector<std::shared_ptr<const media_facts>> facts = media_index_facts(catalog->media_paths);
    for (std::size_t i = 0; i < catalog->recordings.size(); i++)
    {
        catalogued_recording &recording = catalog->recordings[i];
        recording.learnt = catalog->media_paths[i].empty() || facts[i] != nullptr;
        recording.media = facts[i] ? facts[i] : no_media();
        if (recording.media->start_us)
            recording.start_us = recording.media->start_us;
        if (!recording.learnt)
            catalog->unlearnt++;
        if (recording.has_span())
        {
            catalog->data_from = std::min(catalog->data_from.value_or(*recording.start_us), *recording.start_us);
            catalog->data_until = std::max(catalog->data_until.value_or(recording.end_us()), recording.end_us());
        }
    }
    return catalog;
}

struct kept_catalog
{
    std::mutex lock;
    std::string config_path;
    std::optional<file_identity> config_identity; // of the configuration read, when settled
    std::vector<recording> unresolved;
    std::chrono::steady_clock::time_point read_at;
    std::chrono::steady_clock::time_point facts_at; // when current was made
    std::shared_ptr<const recording_catalog> current;
};

kept_catalog kept;

std::optional<file_identity> configuration_identity(const char *config_path)
{
    g_autofree gchar *host_path = device_root_resolve(config_path);
    struct stat status;
    if (stat(host_path, &status) != 0)
        return std::nullopt;
    const file_identity identity = file_identity_from(status);
    timespec now = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // One changed again within the same tick would look the same.
    if (!file_identity_settled(identity, now))
        return std::nullopt;
    return identity;
}

bool media_found(const recording &unresolved)
{
    std::string host_path;
    return recordings_media_host_path(unresolved, &host_path, nullptr);
}

gboolean current_catalog(const char *config_path, freshness wanted, std::shared_ptr<const recording_catalog> *catalog,
                         GError **error)
{
    // Before the reading: what is read is at least as new as this.
    const std::optional<file_identity> identity = configuration_identity(config_path);
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> guard(kept.lock);
    bool same_file = kept.current && kept.config_path == config_path && identity && kept.config_identity &&
                           *identity == *kept.config_identity;
    if (same_file && !kept.unresolved.empty() && now - kept.read_at >= unresolved_retry)
    {
        kept.read_at = now;
        if (std::any_of(kept.unresolved.begin(), kept.unresolved.end(), media_found))
            same_file = false;
    }
    if (!same_file)
    {
        configuration_read read;
        if (!read_configuration(config_path, &read, error))
        {
            // Read afresh next time; what was kept is of another file.
            kept.current.reset();
            return FALSE;
        }
        media_index_want(read.media);
        kept.config_path = config_path;
        kept.config_identity = identity;
        kept.unresolved = std::move(read.unresolved);
        kept.read_at = now;
        kept.current = with_facts(std::move(*read.catalog), media_index_generation());
        kept.facts_at = now;
    }
    const std::uint64_t generation = media_index_generation();
    if (kept.current->facts_generation != generation &&
        (wanted == freshness::exact || now - kept.facts_at >= facts_refresh))
    {
        kept.current = with_facts(*kept.current, generation);
        kept.facts_at = now;
    }
    *catalog = kept.current;
    return TRUE;
}

} // namespace

// Gives the first video track. The pointer lies inside media, so it is good only as long as those
// facts are held.
const media_track *catalogued_recording::video_track(void) const
{
    for (const media_track &track : media->tracks)
        if (track.type == media_track_type::video)
            return &track;
    return nullptr;
}

const catalogued_recording *recording_catalog::find(const std::string &token) const
{
    const auto found = by_token.find(token);
    return found == by_token.end() ? nullptr : &recordings[found->second];
}

gboolean recording_catalog_get(const char *config_path, bool wait_for_facts,
                               std::shared_ptr<const recording_catalog> *catalog, GError **error)
{
    const auto deadline = std::chrono::steady_clock::now() + recording_catalog_facts_wait;
    for (;;)
    {
        if (!current_catalog(config_path, freshness::recent, catalog, error))
            return FALSE;
        const auto now = std::chrono::steady_clock::now();
        if (!wait_for_facts || (*catalog)->unlearnt == 0 || now >= deadline)
            return TRUE;
        if (!media_index_wait(media_index_generation(), std::min(deadline, now + facts_refresh)) &&
            !media_index_learning())
            return TRUE;
    }
}

gboolean recording_catalog_find(const char *config_path, const char *token,
                                std::optional<catalogued_recording> *found, GError **error)
{
    const auto deadline = std::chrono::steady_clock::now() + recording_catalog_facts_wait;
    if (token == nullptr)
    {
        found->reset();
        return TRUE;
    }
    for (;;)
    {
        std::shared_ptr<const recording_catalog> catalog;
        if (!current_catalog(config_path, freshness::exact, &catalog, error))
            return FALSE;
        const auto at = catalog->by_token.find(token);
        if (at == catalog->by_token.end())
        {
            found->reset();
            return TRUE;
        }
        const std::string &media_path = catalog->media_paths[at->second];
        if (media_path.empty() || media_index_check(media_path))
        {
            // Learnt before the check said so: a catalog made now holds it.
            if (!current_catalog(config_path, freshness::exact, &catalog, error))
                return FALSE;
            const catalogued_recording *recording = catalog->find(token);
            if (recording == nullptr)
                found->reset();
            else
                *found = *recording;
            return TRUE;
        }
        if (std::chrono::steady_clock::now() >= deadline || !media_index_wait(catalog->facts_generation, deadline))
        {
            *found = catalog->recordings[at->second];
            return TRUE;
        }
    }
}
