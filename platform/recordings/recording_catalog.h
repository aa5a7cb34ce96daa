// The device's recordings as its Recording and Search services report them:
// each recording's configuration with the facts of its media, from the one
// reading of the recordings configuration (recordings.h) and media_facts.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_facts.h"

struct catalogued_recording
{
    std::string token;
    std::string source;      // Source=, "" when none
    std::string description; // Description=, "" when none
    std::optional<gint64> start_us; // StartTime=, microseconds since the epoch (UTC)
    std::shared_ptr<const media_facts> media; // never NULL; no tracks without a readable File=

    // Whether the recording holds data over a known span of time: a start
    // and media that plays.
    bool has_span(void) const { return start_us.has_value() && !media->tracks.empty(); }
    gint64 end_us(void) const { return start_us.value_or(0) + media->duration_us; }
    // The recording's video track, NULL when its media has none.
    const media_track *video_track(void) const;
};

// Every recording of the recordings configuration at config_path (a device
// path), in its order. FALSE with error set when the configuration cannot be
// read. A recording whose StartTime or File is unusable is listed all the
// same, without the facts it lacks.
gboolean recording_catalog_list(const char *config_path, std::vector<catalogued_recording> *recordings,
                                GError **error);

// The recording of token. FALSE with error set when the configuration cannot
// be read; TRUE with *found empty when there is no such recording.
gboolean recording_catalog_find(const char *config_path, const char *token,
                                std::optional<catalogued_recording> *found, GError **error);
