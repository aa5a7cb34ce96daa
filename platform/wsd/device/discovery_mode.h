// Whether the device answers discovery: the mode clients set, kept in the
// device's settings; Discoverable until set otherwise.
#pragma once

#include <glib.h>

// FALSE with error set when the settings cannot be read or hold a mode that
// is neither Discoverable nor NonDiscoverable.
gboolean device_discoverable(bool *discoverable, GError **error);
