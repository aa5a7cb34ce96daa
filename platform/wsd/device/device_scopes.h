// The device's ONVIF scopes, kept in the device information key-file: what
// GetScopes answers and discovery matches Probes against.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// The scopes listed in the file (one value, separated by blanks: a URI holds
// none). FALSE with error set when the file cannot be read, its value is no
// usable text (device_value_check) or lists none: a device without a scope is
// misconfigured.
gboolean device_scopes(std::vector<std::string> *scopes, GError **error);
