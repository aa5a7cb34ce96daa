// The device's recordings, as the stand-in platform knows them: one group per
// recording token in the recordings configuration (the key-file the replay
// service reads, "/etc/ws/onvif/recordings.conf" by default), read with the
// parameter-file library. Beside the keys every device has (Source,
// Description), the stand-in keeps where each recording's media lies and when
// it began:
//   File=/var/recordings/front.mp4       device path of the media file
//   StartTime=2026-12-24T08:00:00Z       UTC of its first frame (xsd:dateTime)
// A group without them is a recording all the same, with nothing to play.
//
// Every call reads the file through the parameter-file library's cache, so a
// change to the file is seen on the next call. Safe from any thread.
#pragma once

#include <glib.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#define RECORDINGS_ERROR (recordings_error_quark())
GQuark recordings_error_quark(void);

typedef enum
{
    RECORDINGS_ERROR_UNKNOWN = 1,  // no recording of that token (no such group, no recordings file)
    RECORDINGS_ERROR_READ = 2,     // the recordings file exists but cannot be read or parsed
    RECORDINGS_ERROR_INVALID = 3,  // a key's value is not valid (StartTime that is no dateTime)
    RECORDINGS_ERROR_NO_MEDIA = 4, // the recording names no File
    RECORDINGS_ERROR_MEDIA = 5,    // File is no absolute path, leads out of the device root, or is
                                   // no regular file this process can read
    RECORDINGS_ERROR_FULL = 6,     // a recording to be made would pass the bound of recordings
    RECORDINGS_ERROR_WRITE = 7,    // the recordings file or a recording's media could not be changed
} RecordingsError;

inline constexpr const char recordings_default_config_path[] = "/etc/ws/onvif/recordings.conf";

// The TrackToken of a recording's video track, as every service and the
// replay stream's SDP name it.
inline constexpr const char recordings_video_track_token[] = "VideoTrack";

struct recording
{
    std::string token;
    std::optional<std::string> source;
    std::optional<std::string> description;
    std::optional<std::string> file; // the device path as configured
    std::optional<gint64> start_time; // microseconds since the Unix epoch, UTC
};

// The tokens of every recording in config_path (a device path), in file
// order. A missing file holds no recordings: TRUE with no tokens.
gboolean recordings_list(const char *config_path, std::vector<std::string> *tokens, GError **error);

// The recording called token. RECORDINGS_ERROR_UNKNOWN when there is none
// (also for a NULL token), RECORDINGS_ERROR_INVALID when its StartTime does
// not parse; *found is written only on success.
gboolean recordings_find(const char *config_path, const char *token, recording *found, GError **error);

// The host path of the recording's media file, resolved as the device would
// see it: inside the device root, links included (an absolute link means a
// device path; ".." stops at the root), to a regular file this process can
// open for reading. No symbolic link is left in the answer.
// RECORDINGS_ERROR_NO_MEDIA or RECORDINGS_ERROR_MEDIA otherwise; messages name
// device paths only. *status, when given, is the opened file's.
gboolean recordings_media_host_path(const recording &found, std::string *host_path, GError **error,
                                    struct stat *status = nullptr);

// The recording's media file opened for reading, as recordings_media_host_path
// finds it: a descriptor the caller closes, or -1 with the error set. What
// reads the file through this descriptor (or through /proc/self/fd/N) reads
// the file that was checked, whatever happens to its path afterwards.
int recordings_media_open(const recording &found, GError **error);

// StartTime's text as a time: an xsd:dateTime with its zone ("Z" or an
// offset), microseconds since the Unix epoch. nullopt when it does not parse.
std::optional<gint64> recordings_parse_start_time(const char *text);
