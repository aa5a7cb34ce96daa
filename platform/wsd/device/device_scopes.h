// The device's ONVIF scopes: the fixed ones of the device information
// key-file, then the configurable ones clients set (kept in the device's
// settings). What GetScopes answers and discovery matches Probes against.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct device_scope
{
    std::string uri;
    bool fixed;
};

// The bounds of the configurable scopes: enough for names, locations and
// whatever else a VMS files devices by.
constexpr size_t configurable_scopes_max = 32;
constexpr size_t scope_length_max = 256;

// Every scope, fixed first. The fixed ones are one value, separated by blanks
// (a URI holds none). FALSE with error set when a file cannot be read, a value
// is no usable text (device_value_check) or no fixed scope is listed: a device
// without a scope is misconfigured.
gboolean device_scopes_listed(std::vector<device_scope> *scopes, GError **error);

// The URIs of device_scopes_listed, for discovery.
gboolean device_scopes(std::vector<std::string> *scopes, GError **error);

// Replaces the configurable scopes. FALSE with error set when they cannot be
// kept.
gboolean device_scopes_set_configurable(const std::vector<std::string> &scopes, GError **error);
