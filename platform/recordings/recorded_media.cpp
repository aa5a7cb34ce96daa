/*
 * Turns a recording's token into its media folder, reads the segment list there, sums the segments
 * up as one media and opens single segments. Reading and opening both go through
 * recorded_media_folder first: its empty answer means no segments to the one and an error to the
 * other.
 */
#include "recorded_media.h"

#include <cstring>

#include "recording_store.h"

std::string recorded_media_folder(const std::string &token)
{
    // The token becomes one path component: "a/b" or ".." would name another folder, and a NUL
    // would cut the path short in c_str().
    if (token.empty() || token == "." || token == ".." || token.find('/') != std::string::npos ||
        token.find('\0') != std::string::npos)
        return std::string();
    return std::string(recordings_device_media_folder) + "/" + token;
}

gboolean recorded_media_segments(const std::string &token, std::vector<recorded_segment> *segments, GError **error)
{
    const std::string folder = recorded_media_folder(token);
    if (folder.empty())
    {
        segments->clear();
        return TRUE;
    }
    g_autoptr(GError) read_error = nullptr;
    bool listed = false;
    if (!recorded_segments_read(folder.c_str(), segments, &listed, &read_error))
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_MEDIA, "The segments of recording '%s': %s",
                    token.c_str(), read_error->message);
        return FALSE;
    }
    return TRUE;
}

media_facts recorded_media_facts(const std::vector<recorded_segment> &segments)
{
    media_facts facts{0, {}};
    if (segments.empty())
        return facts;
    const recorded_segment &last = segments.back();
    facts.start_us = segments.front().start_us;
    // Gaps between segments count too: 0 to 10 and 15 to 20 give 20, not 15.
    facts.duration_us = last.end_us - segments.front().start_us;
    facts.tracks.push_back(
        {media_track_type::video, last.codec, last.width, last.height, last.frame_rate, last.bitrate});
    return facts;
}

int recorded_media_segment_open(const recording &found, const recorded_segment &segment, GError **error)
{
    const std::string folder = recorded_media_folder(found.token);
    if (folder.empty())
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_MEDIA, "Recording '%s' has no media folder",
                    found.token.c_str());
        return -1;
    }
    // The list names plain file names only (recorder_files.h checks them).
    recording in_folder = found;
    // Set on a copy, so recordings_media_open resolves the segment like a File= and found stays as
    // it was.
    in_folder.file = folder + "/" + segment.file;
    return recordings_media_open(in_folder, error);
}
