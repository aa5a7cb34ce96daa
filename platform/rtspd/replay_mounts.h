// The mount points of the replay path. A DESCRIBE finds its media by the
// path these make of the request URI, and the library keeps that media for
// the connection's next DESCRIBE or SETUP of the same path. The recording is
// named in the query, so each recording that plays gets a mount of its own
// under the replay path (the replay path, "/", the escaped onvifreplayid),
// served by the same factory: a connection that describes one recording and
// then another, or sets up another one, gets media of the recording it asks
// for, never the one it described before.
#pragma once

#include <gst/rtsp-server/rtsp-mount-points.h>

#include <string>

G_BEGIN_DECLS

#define REPLAY_TYPE_MOUNTS (replay_mounts_get_type())
G_DECLARE_FINAL_TYPE(ReplayMounts, replay_mounts, REPLAY, MOUNTS, GstRTSPMountPoints)

// Mounts for the factory at replay_path, and for each recording under it
// that plays as the URIs name it.
ReplayMounts *replay_mounts_new(const char *replay_path, GstRTSPMediaFactory *factory);

G_END_DECLS

// What the paths of url carry after its own path: "/" and the escaped
// recording when url names the replay path and a recording that plays (its
// mount is made then, up to a bound), else "". Safe from any thread.
std::string replay_mounts_recording_part(ReplayMounts *mounts, const GstRTSPUrl *url);
