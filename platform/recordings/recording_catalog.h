// The device's recordings as its Recording and Search services report them:
// each recording's configuration with the facts of its media. Kept in memory
// and shared by every request: the recordings configuration is read again
// only when it changed (one stat per request tells), and the facts come from
// the media index (media_index.h), so no request reads every recording's
// keys or examines its media. A recording without File= is one the device
// records: its facts and its start are its segments list's
// (recorded_media.h), which the index watches as it grows.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "media_facts.h"

struct catalogued_recording
{
    std::string token;
    std::string source;      // Source=, "" when none
    std::string description; // Description=, "" when none
    std::string retention;   // MaximumRetentionTime=, "" when none
    std::optional<gint64> start_us; // microseconds since the epoch (UTC): StartTime=, or the first segment's start
    std::shared_ptr<const media_facts> media; // never NULL; no tracks without a readable File=
    bool learnt; // false while the facts of its media are still being learnt

    // Whether the recording holds data over a known span of time: a start
    // and media that plays.
    bool has_span(void) const { return start_us.has_value() && !media->tracks.empty(); }
    gint64 end_us(void) const { return start_us.value_or(0) + media->duration_us; }
    // The recording's video track, NULL when its media has none.
    const media_track *video_track(void) const;
};

// The recordings at one moment. Never changes once made: a change of the
// configuration or of what is learnt makes a new one.
struct recording_catalog
{
    std::vector<catalogued_recording> recordings; // in the configuration's order
    std::vector<std::string> media_paths;         // host path of each one's media (file or segments list), "" when none
    std::unordered_map<std::string, std::size_t> by_token;
    std::size_t unlearnt = 0;                     // recordings whose facts are not learnt yet
    std::optional<gint64> data_from, data_until;  // the span of the recordings with one
    std::uint64_t facts_generation = 0;           // of the media index, when it was made

    const catalogued_recording *find(const std::string &token) const;
};

// Requests that cannot answer without the facts wait this long at most for
// them; past it they answer with what is learnt.
inline constexpr auto recording_catalog_facts_wait = std::chrono::seconds(5);

// The recordings of the recordings configuration at config_path (a device
// path). With wait_for_facts, waits (at most recording_catalog_facts_wait)
// until the facts of every recording are learnt. FALSE with error set when
// the configuration cannot be read. A recording whose StartTime or File is
// unusable is listed all the same, without the facts it lacks.
gboolean recording_catalog_get(const char *config_path, bool wait_for_facts,
                               std::shared_ptr<const recording_catalog> *catalog, GError **error);

// The recording of token, its media file looked at now, so a change to it is
// learnt before the answer (within the same bound). FALSE with error set when
// the configuration cannot be read; TRUE with *found empty when there is no
// such recording.
gboolean recording_catalog_find(const char *config_path, const char *token,
                                std::optional<catalogued_recording> *found, GError **error);
