// The port of the device's RTSP server, for the "rtsp://" form of a replay URI.
#pragma once

#include <glib.h>

// 1 with *port set when the URI is to name the port; 0 when it is to carry
// none: the standard port (554 or -1), or a configuration that could not be
// read, held no port or held one that does not convert (each logged).
int rtsp_port_lookup(gint *port);
