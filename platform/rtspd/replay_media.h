// The media of one replay: a GstRTSPOnvifMedia that knows the wall-clock time
// of its recording, so that "Range: clock=" maps onto the file.
#pragma once

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_MEDIA (replay_media_get_type())
G_DECLARE_FINAL_TYPE(ReplayMedia, replay_media, REPLAY, MEDIA, GstRTSPOnvifMedia)

// The name of the rtponviftimestamp element in the media's pipeline: its
// ntp-offset is the recording's start, its cseq the PLAY's.
#define REPLAY_MEDIA_STAMP_NAME "stamp"

// The recording's start as NTP time in nanoseconds (since 1900), or
// G_MAXUINT64 when the recording does not say when it began.
guint64 replay_media_ntp_start(GstRTSPMedia *media);

G_END_DECLS
