// What the device says of itself is sent as XML text: a value of the device's
// information file must be one, and short enough that an answer stays small.
#pragma once

#include <glib.h>

// The longest value taken from the device's information file, in bytes.
inline constexpr gsize device_value_limit = 1024;

// TRUE when value (of key in the device's information file) is well-formed
// UTF-8 of characters XML 1.0 allows and at most device_value_limit bytes.
// Otherwise FALSE with error set to a message naming the file and key (never
// the value), which is also logged: the file is unusable until it is mended.
gboolean device_value_check(const char *key, const char *value, GError **error);
