// The folder of media the device recorded for one recording, removed with
// the recording.
#pragma once

#include <glib.h>

// Removes recordings_device_media_folder/<token> and everything in it, as
// seen from inside the device root: no symbolic link is followed, on the way
// to the folder or inside it (a link is removed, never what it leads to), so
// nothing outside the folder goes. A token that is no plain file name (empty,
// "." or "..", a '/') names no folder. No folder is no failure.
// RECORDINGS_ERROR_WRITE when something in it could not be removed.
gboolean recording_media_folder_remove(const char *token, GError **error);
