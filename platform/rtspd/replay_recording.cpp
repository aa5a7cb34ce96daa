/*
 * Turns a replay URI's query into a recording that can be played. Both entry points look the
 * recording up through find, then one hands back an open descriptor while the other only proves
 * there is media and lists recorded segments. Each fills a local and moves it to the target on
 * success, so a failed call leaves the caller's target as it was.
 */
#include "replay_recording.h"

#include "replay_request.h"

#include <unistd.h>

#include <algorithm>

namespace {

// Lookups read this without a lock, hence the rule to set it before serving.
std::string config_path = recordings_default_config_path;

gboolean find(const char *query, recording *found, GError **error)
{
    const replay_query parsed = replay_query_parse(query);
    // A null query, a missing key and an empty or badly escaped value all end up here as an empty
    // string.
    if (parsed.recording.empty())
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN, "The URI names no onvifreplayid");
        return FALSE;
    }
    return recordings_find(config_path.c_str(), parsed.recording.c_str(), found, error);
}

} // namespace

void replay_recording_use_config(const char *device_path)
{
    config_path = device_path;
}

int replay_recording_open(const char *query, replay_recording *target, GError **error)
{
    replay_recording resolved;
    if (!find(query, &resolved.found, error))
        return -1;
    const int media = recordings_media_open(resolved.found, error);
    if (media >= 0)
        *target = std::move(resolved);
    return media;
}

gboolean replay_recording_resolve(const char *query, replay_recording *target, GError **error)
{
    replay_recording resolved;
    if (!find(query, &resolved.found, error))
        return FALSE;
    if (resolved.found.file)
    {
        const int media = recordings_media_open(resolved.found, error);
        if (media < 0)
            return FALSE;
        // Opening was only the test; playing the file takes a replay_recording_open of its own.
        close(media);
    }
    else
    {
        if (!recorded_media_segments(resolved.found.token, &resolved.segments, error))
            return FALSE;
        // A segment just opened may hold no frame yet, which no demuxer reads.
        resolved.segments.erase(std::remove_if(resolved.segments.begin(), resolved.segments.end(),
                                               [](const recorded_segment &segment) {
                                                   // A segment with start_us and end_us both 5000000
                                                   // goes, one ending at 5040000 stays.
                                                   return segment.end_us <= segment.start_us;
                                               }),
                                resolved.segments.end());
        if (resolved.segments.empty())
        {
            g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_NO_MEDIA,
                        "Recording '%s' names no media File and has recorded nothing", resolved.found.token.c_str());
            return FALSE;
        }
    }
    *target = std::move(resolved);
    return TRUE;
}
