// A recording the device recorded itself: it names no File=, and its media
// is the segments the recorder lists in the recording's own media folder
// (recorder_files.h). Its span runs from the first segment's start to the
// last one's end; its track is what the last segment holds.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "media_facts.h"
#include "recorder_files.h"
#include "recordings.h"

// The device path of the folder the device records token's media in; ""
// when token is no plain file name, so names no folder.
std::string recorded_media_folder(const std::string &token);

// The segments listed for the recording token, in time order; none when its
// folder holds no list. RECORDINGS_ERROR_MEDIA when the list cannot be read.
gboolean recorded_media_segments(const std::string &token, std::vector<recorded_segment> *segments, GError **error);

// What the segments hold, as one media.
media_facts recorded_media_facts(const std::vector<recorded_segment> &segments);

// One of the recording's segments opened for reading, as
// recordings_media_open opens a File=: inside the device root, no link
// leading out of it. A descriptor the caller closes, or -1 with the error set.
int recorded_media_segment_open(const recording &found, const recorded_segment &segment, GError **error);
