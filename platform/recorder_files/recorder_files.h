// The files the recorder publishes for the other daemons, under the device
// root, each written only by recorderd and always whole (a reader sees the
// old file or the new one):
//
//  * a recording's segments list, "segments.conf" in the recording's media
//    folder: one group per Matroska segment, named after the segment's file,
//    in time order:
//      [20270104T223000.123Z.mkv]
//      Start=2027-01-04T22:30:00.123Z   UTC of its first frame
//      End=2027-01-04T22:31:00.089Z     end of the last frame written and flushed
//      Open=true                        while the recorder writes it
//      Codec=H264
//      Width=1920
//      Height=1080
//      FrameRate=25                     0 when unknown
//      Bitrate=2000000                  bits per second, 0 when unknown
//    Data is present over each segment's [Start, End]; more than
//    recorded_segments_gap_us between one End and the next Start is a gap.
//    A file of the folder the list does not name is no segment yet.
//
//  * the jobs' state, "/var/lib/ws/recorder/state.conf": one group per
//    recording job the recorder knows (State, Error, Receiver, ReceiverState,
//    Recording, Changed), rewritten when a state changes.
//
//  * the recorder's lock, "/var/lib/ws/recorder/lock": held exclusively by
//    the running recorder, so any process can tell whether state.conf is
//    current.
//
// Reads go through the parameter-file library's cache (one stat when nothing
// changed). Safe from any thread.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#define RECORDER_FILES_ERROR (recorder_files_error_quark())
GQuark recorder_files_error_quark(void);

typedef enum
{
    RECORDER_FILES_ERROR_READ = 1,    // a file exists but cannot be read or holds what it may not
    RECORDER_FILES_ERROR_WRITE = 2,   // a file could not be written or put in place
    RECORDER_FILES_ERROR_RUNNING = 3, // another recorder holds the lock
    RECORDER_FILES_ERROR_INVALID = 4, // a name or value the files cannot hold
} RecorderFilesError;

inline constexpr const char recorded_segments_list_name[] = "segments.conf";
inline constexpr const char recorder_state_folder[] = "/var/lib/ws/recorder";
inline constexpr const char recorder_state_path[] = "/var/lib/ws/recorder/state.conf";
inline constexpr const char recorder_lock_path[] = "/var/lib/ws/recorder/lock";

// More time than this between one segment's end and the next one's start is
// a gap in the recording.
inline constexpr gint64 recorded_segments_gap_us = 100000;

struct recorded_segment
{
    std::string file; // its file name in the recording's media folder
    gint64 start_us = 0; // microseconds since the Unix epoch, UTC
    gint64 end_us = 0;
    bool open = false;
    std::string codec;
    int width = 0;
    int height = 0;
    double frame_rate = 0;
    int bitrate = 0;
};

// The file name of a segment whose first frame was recorded at start_us:
// "YYYYMMDDTHHMMSS.mmmZ.mkv", so that names sort in time order.
std::string recorded_segment_file_name(gint64 start_us);

// Whether name is a segment's file name as recorded_segment_file_name makes
// them (so it is a plain name inside the folder, never a path).
bool recorded_segment_file_name_valid(const char *name);

// The segments listed in the media folder at folder (a device path), in
// time order. *listed is false, with no segments, when the folder holds no
// list. A list that cannot be read, or names a segment with a bad file name
// or times (an end before its start, starts out of order), is
// RECORDER_FILES_ERROR_READ.
gboolean recorded_segments_read(const char *folder, std::vector<recorded_segment> *segments, bool *listed,
                                GError **error);

// Replaces the list in folder (a device path, which must exist) with
// segments, which must be in order of their starts with valid file names
// and ends not before their starts.
gboolean recorded_segments_write(const char *folder, const std::vector<recorded_segment> &segments,
                                 GError **error);

struct recorder_job_state
{
    std::string job;            // the recording job's token
    std::string state;          // Idle, Active or Error
    std::string error;          // why, with Error; never a secret
    std::string receiver;       // the receiver it pulls from
    std::string receiver_state; // NotConnected, Connecting or Connected
    std::string recording;      // the recording it records into
    gint64 changed_us = 0;      // when state or receiver_state last changed
};

// The jobs' state as the recorder last wrote it; none when it never did.
// Current only while recorder_running() says so.
gboolean recorder_state_read(std::vector<recorder_job_state> *jobs, GError **error);

// Replaces the state file (its folder made when missing).
gboolean recorder_state_write(const std::vector<recorder_job_state> &jobs, GError **error);

// Takes the recorder's lock for this process (its folder made when missing),
// retrying for about a second while a reader looks: a descriptor to keep
// open for as long as the recorder runs, or -1 with
// RECORDER_FILES_ERROR_RUNNING when another recorder holds it.
int recorder_lock_take(GError **error);

// Whether a recorder holds its lock now.
bool recorder_running(void);
