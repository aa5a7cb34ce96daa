// Where the device's RTSP server serves replays, for the "rtsp://" form of a
// replay URI: its port and path.
#pragma once

#include <glib.h>

// The port an "rtsp://" URI without one means.
inline constexpr gint rtsp_standard_port = 554;

// The path the replay URIs name, at which the device's RTSP server serves them.
inline constexpr char rtsp_replay_path[] = "/onvif-media/record/play.zel";

// 1 with *port set when the URI is to name the port; 0 when it is to carry
// none: the standard port (554 or -1), or a configuration that could not be
// read, held no port or held one that does not convert (each logged).
int rtsp_port_lookup(gint *port);
