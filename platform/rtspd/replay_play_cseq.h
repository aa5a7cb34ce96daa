// The CSeq of a PLAY in the ONVIF extension of every packet sent after it,
// from the first: the stamp (replay_stamp.h) stamps what it payloads from then on,
// the end mark (replay_end_mark.h) restamps what was payloaded before and is
// not sent yet.
#pragma once

#include <gst/rtsp-server/rtsp-media.h>

// Before the library acts on the PLAY (pre-play-request).
void replay_play_cseq_give(GstRTSPMedia *media, guint cseq);
