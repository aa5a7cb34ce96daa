// How large a replay's RTP packets are. Paced playback keeps the payloader's
// own size, which fits a network's MTU. A replay as fast as the client reads
// (Rate-Control: no) over TCP, whose interleaved frames take up to 64 KiB,
// sends larger ones: nearly all of such a replay's CPU time is spent per
// packet, not per byte.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// Packets of the export size when the PLAY of ctx->sessmedia turns rate
// control off and every stream of it goes over TCP, else the payloader's own:
// called as the PLAY is carried out, before its seek.
void export_packets_size(GstRTSPContext *ctx, gboolean rate_control);
