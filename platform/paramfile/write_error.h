// The error every failed step of a write reports.
#pragma once

#include <glib.h>

// Sets PARAM_FILE_ERROR_WRITE, "Could not write <device_path>: <reason>",
// followed by ": " and the text of error_number unless that is 0. Returns
// FALSE.
gboolean write_error_set(GError **error, const gchar *device_path, const gchar *reason, int error_number);
