/*
 * Joins each recording's configuration with the facts of its media. Listing reads the tokens first
 * and then looks each one up separately, so the configuration may change in between. Trouble with
 * one recording's media or StartTime is logged and leaves gaps in its entry, while a configuration
 * that cannot be read fails the whole call.
 */
#include "recording_catalog.h"

#include "recordings.h"

namespace {

// One shared empty object, so that entries without facts still have a media pointer to follow.
const std::shared_ptr<const media_facts> &no_media(void)
{
    static const std::shared_ptr<const media_facts> none = std::make_shared<const media_facts>(media_facts{0, {}});
    return none;
}

catalogued_recording catalogued(const recording &found)
{
    catalogued_recording entry = {found.token, found.source.value_or(""), found.description.value_or(""),
                                  found.start_time, no_media()};
    g_autoptr(GError) error = nullptr;
    std::string host_path;
    // A recording that names no File is ordinary and stays silent; other failures, such as a link
    // that leads nowhere, are logged. Either way the entry keeps no_media().
    if (recordings_media_host_path(found, &host_path, &error))
        entry.media = media_facts_of(host_path);
    else if (!g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_NO_MEDIA))
        g_warning("%s", error->message);
    return entry;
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

gboolean recording_catalog_find(const char *config_path, const char *token,
                                std::optional<catalogued_recording> *found, GError **error)
{
    g_autoptr(GError) find_error = nullptr;
    recording read;
    if (recordings_find(config_path, token, &read, &find_error))
    {
        *found = catalogued(read);
        return TRUE;
    }
    if (g_error_matches(find_error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN))
    {
        found->reset();
        return TRUE;
    }
    if (g_error_matches(find_error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID))
    {
        // The recording exists; what it holds is not known.
        g_warning("%s", find_error->message);
        *found = catalogued_recording{token, "", "", std::nullopt, no_media()};
        return TRUE;
    }
    // Ownership passes to the caller; without the steal, g_autoptr would free the same error
    // again.
    g_propagate_error(error, g_steal_pointer(&find_error));
    return FALSE;
}

gboolean recording_catalog_list(const char *config_path, std::vector<catalogued_recording> *recordings,
                                GError **error)
{
    std::vector<std::string> tokens;
    if (!recordings_list(config_path, &tokens, error))
        return FALSE;
    // Collected apart, so that recordings keeps its old content when a lookup fails.
    std::vector<catalogued_recording> listed;
    for (const std::string &token : tokens)
    {
        std::optional<catalogued_recording> found;
        if (!recording_catalog_find(config_path, token.c_str(), &found, error))
            return FALSE;
        // Gone since the listing: a file rewritten meanwhile.
        if (found)
            listed.push_back(std::move(*found));
    }
    *recordings = std::move(listed);
    return TRUE;
}
