// Putting a key-file the recorder alone writes in place whole: GLib writes it
// beside the target, syncs it and renames it over, so a reader sees the old
// file or the new one and a power cut leaves one of them.
#pragma once

#include <glib.h>

// Writes keys to the device path (its folder must exist), mode 0644.
// RECORDER_FILES_ERROR_WRITE naming the device path when it cannot.
gboolean whole_key_file_write(GKeyFile *keys, const char *device_path, GError **error);
