// The recording a replay URI names (its onvifreplayid), when its media can be
// played: what the RTSP server plays.
#pragma once

#include <glib.h>

#include <vector>

#include "recorded_media.h"
#include "recordings.h"

struct replay_recording
{
    recording found;
    // What a recording without File= recorded, listed when it was resolved
    // (those that hold a frame); empty for one with File=.
    std::vector<recorded_segment> segments;
};

// The recordings configuration (a device path) every later resolve reads;
// recordings_default_config_path until set. Set before serving.
void replay_recording_use_config(const char *device_path);

// The recording the query names with its media opened for reading (the
// descriptor, which the caller closes), or -1 with a RECORDINGS_ERROR as
// replay_recording_resolve gives it.
int replay_recording_open(const char *query, replay_recording *target, GError **error);

// FALSE with a RECORDINGS_ERROR when the query names no recording, or one
// without media that can be read: neither a File= nor recorded segments.
gboolean replay_recording_resolve(const char *query, replay_recording *target, GError **error);
