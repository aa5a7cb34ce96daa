// The device root: every absolute configuration path the platform opens is
// resolved under it, so the same plug-in runs on a device (root "/"), under
// `make run` and in tests with a temporary root.
#pragma once

#include <glib.h>

extern "C" {

// Sets the root for the whole process (default "/"). Call before any thread
// opens files. NULL restores the default.
void device_root_set(const char *host_directory);

// The root as set, never NULL.
const char *device_root_get(void);

// The host path of device_path (an absolute device path): a GLib string for g_free.
gchar *device_root_resolve(const char *device_path);
}
