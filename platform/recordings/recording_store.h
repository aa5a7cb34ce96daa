// Recordings made, changed and deleted by clients: groups of the recordings
// configuration (recordings.h) written through the parameter-file library's
// group edits, so that concurrent requests decide under its writers' lock.
// A recording the device makes holds only the keys a client gives:
//   [Recording_5f3a9c01]
//   Source=front-door             the source's id
//   Description=Front door        what the recording holds
//   MaximumRetentionTime=PT1H     how long the recorder keeps its media
//                                 (an xsd:duration; PT0S: until it is removed)
// and its media goes in its own folder under the device's media folder
// (recordings_device_media_folder/<token>), where the recorder writes.
#pragma once

#include <glib.h>

#include <string>

// The bounds the device announces and holds: recordings in the configuration
// (stored ones included), and the lengths, in characters, of a source's id
// and of a recording's content description.
inline constexpr guint recordings_max = 64;
inline constexpr glong recording_source_max = 64;
inline constexpr glong recording_content_max = 256;

// The device path of the folder that holds the media the device itself
// records, one folder per recording token.
inline constexpr const char recordings_device_media_folder[] = "/var/lib/ws/recordings";

struct recording_settings
{
    std::string source;  // SourceId
    std::string content; // Content
    std::string retention = "PT0S"; // MaximumRetentionTime, as xsd:duration text
};

// TRUE when the settings can be kept: each UTF-8 text within its bound, a
// SourceId not empty and without control characters, a retention that
// looks like a duration (the caller judges its value). Else
// RECORDINGS_ERROR_INVALID saying why.
gboolean recording_settings_check(const recording_settings &settings, GError **error);

// Makes a recording of settings under a new token. RECORDINGS_ERROR_INVALID
// for settings the check refuses, RECORDINGS_ERROR_FULL when recordings_max
// recordings exist, RECORDINGS_ERROR_WRITE when the file cannot be written.
gboolean recording_store_create(const char *config_path, const recording_settings &settings, std::string *token,
                                GError **error);

// Replaces the settings of the recording token (RECORDINGS_ERROR_UNKNOWN
// when there is none); its other keys stay.
gboolean recording_store_configure(const char *config_path, const char *token, const recording_settings &settings,
                                   GError **error);

// Removes the recording token from the configuration. The media the device
// recorded for it goes with recording_media_folder_remove, once what uses
// the recording is gone too; a File= the recording names elsewhere stays.
gboolean recording_store_delete(const char *config_path, const char *token, GError **error);
