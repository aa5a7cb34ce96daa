// What the recording and search services say alike of a recording: its
// source, its one video track, and how it is looked up.
#pragma once

#include <memory>
#include <optional>

#include "recording_catalog.h"
#include "recordings.h"
#include "soapH.h"

// The token of a recording's video track: the recordings library's, which
// rtspd's SDP names too.
inline constexpr const char *video_track_token = recordings_video_track_token;

// Source= as the source's id and name (the token when there is none), the
// recording's description as the source's.
tt__RecordingSourceInformation *recording_source_new(struct soap *soap, const catalogued_recording &recording);

// "H264 1280x720, 25 fps": what a client shows of the track.
char *track_description_new(struct soap *soap, const media_track &track);

// The recordings, their facts waited for a bounded time; SOAP_FAULT with
// ter:Action recorded when the configuration cannot be read.
int recordings_get(struct soap *soap, std::shared_ptr<const recording_catalog> *catalog);

// The recording of token, *found empty when there is none; SOAP_FAULT with
// ter:Action recorded when the configuration cannot be read.
int recording_find(struct soap *soap, const char *token, std::optional<catalogued_recording> *found);

// The recording of token; SOAP_FAULT with ter:NoRecording (also for no
// token) or ter:Action recorded.
int recording_get(struct soap *soap, const char *token, catalogued_recording *recording);

// Microseconds since the epoch as an xsd:dateTime, and back.
struct timeval date_time_of_us(gint64 us);
gint64 us_of_date_time(const struct timeval &time);
