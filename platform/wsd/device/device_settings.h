// What clients set on the device and the device keeps across restarts: the
// configurable scopes, the discovery mode and the clock's time zone, kept in
// one key-file of the device root that the device writes and no one else
// needs to.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

// A key-file, a device path resolved under the device root.
inline constexpr char device_settings_path[] = "/etc/ws/device-settings.conf";

// The value of key in group; nullopt when the file, group or key is absent.
// FALSE with error set when the file cannot be read or the value is no text
// an answer can carry.
gboolean device_setting_get(const char *group, const char *key, std::optional<std::string> *value, GError **error);

// Stores value as key of group. FALSE with error set when it cannot be kept.
gboolean device_setting_set(const char *group, const char *key, const std::string &value, GError **error);

// Called after each change of what discovery announces (scopes, discovery
// mode), from the thread that made it; an empty function unsets it, once no
// call is under way.
void device_settings_on_announced_change(std::function<void()> changed);

// Calls the function set above, if any.
void device_settings_announced_changed(void);
