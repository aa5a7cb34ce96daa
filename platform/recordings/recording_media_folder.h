// The folder of media the device recorded for one recording, removed with
// the recording.
#pragma once

#include <glib.h>

#include <string>

// Removes recordings_device_media_folder/<token> and everything in it, as
// seen from inside the device root: no symbolic link is followed, on the way
// to the folder or inside it (a link is removed, never what it leads to), so
// nothing outside the folder goes. A token that is no plain file name (empty,
// "." or "..", a '/') names no folder. No folder is no failure.
// RECORDINGS_ERROR_WRITE when something in it could not be removed.
gboolean recording_media_folder_remove(const char *token, GError **error);

// Makes recordings_device_media_folder/<token>, and the folders on the way,
// mode 0750, as seen from inside the device root: each folder is opened
// from the one before without following a link, so a link planted on the way
// is refused rather than followed out of the root. *host_path is the
// folder's host path. RECORDINGS_ERROR_WRITE, naming device paths only, when
// a folder cannot be made, is a link or is no folder; a token that is no
// plain file name too.
gboolean recording_media_folder_make(const char *token, std::string *host_path, GError **error);
