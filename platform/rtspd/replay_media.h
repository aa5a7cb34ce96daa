// The media of one replay: a GstRTSPOnvifMedia that knows the wall-clock time
// of its recording, so that "Range: clock=" maps onto what it plays.
#pragma once

#include <optional>

#include "onvif_classes.h"
#include "replay_timeline.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_MEDIA (replay_media_get_type())
G_DECLARE_FINAL_TYPE(ReplayMedia, replay_media, REPLAY, MEDIA, GstRTSPOnvifMedia)

// The name of the stamp (replay_stamp.h) in the media's pipeline: its
// ntp-offset is the recording's start, its cseq the PLAY's.
#define REPLAY_MEDIA_STAMP_NAME "stamp"

// The NTP time (nanoseconds since 1900) of a UTC time given in microseconds
// since the Unix epoch (not before it), as the stamp's ntp-offset takes it.
guint64 replay_ntp_time_ns(gint64 unix_us);

G_END_DECLS

// Gives the factory's element the timeline of what it plays, when that is
// more than one stretch from a start (the stamp's ntp-offset says that one).
void replay_media_element_set_timeline(GstElement *element, const replay_timeline &timeline);

// Where the recording lies on the wall clock, or nullopt when the recording
// does not say when it began.
std::optional<replay_timeline> replay_media_timeline(GstRTSPMedia *media);
