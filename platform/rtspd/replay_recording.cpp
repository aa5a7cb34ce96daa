/*
 * Looks up the recording a query names and opens its media; resolving is the same open with the
 * descriptor closed at once, so both accept the same queries and report the same errors.
 */
#include "replay_recording.h"

#include "replay_request.h"

#include <unistd.h>

namespace {

std::string config_path = recordings_default_config_path;

} // namespace

void replay_recording_use_config(const char *device_path)
{
    config_path = device_path;
}

int replay_recording_open(const char *query, replay_recording *target, GError **error)
{
    const replay_query parsed = replay_query_parse(query);
    if (parsed.recording.empty())
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN, "The URI names no onvifreplayid");
        return -1;
    }
    // Filled apart from the caller's target, which stays as it was unless the media opens too.
    replay_recording resolved;
    if (!recordings_find(config_path.c_str(), parsed.recording.c_str(), &resolved.found, error))
        return -1;
    const int media = recordings_media_open(resolved.found, error);
    if (media >= 0)
        *target = std::move(resolved);
    return media;
}

gboolean replay_recording_resolve(const char *query, replay_recording *target, GError **error)
{
    const int media = replay_recording_open(query, target, error);
    if (media < 0)
        return FALSE;
    // Only whether the media opens matters here; a caller that wants to read it needs
    // replay_recording_open.
    close(media);
    return TRUE;
}
