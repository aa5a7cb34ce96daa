// The RTSP URI a receiver connects to, as a client gives it: checked, and
// split into what may be shown and the camera's credentials.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "receivers.h"

struct receiver_uri
{
    std::string shown; // the URI without its userinfo
    std::optional<receiver_credentials> credentials;
};

// TRUE with *split filled when text is an rtsp:// or rtsps:// URI of at most
// receiver_uri_max bytes, of printable ASCII, with a host and, if given, a
// port from 1 to 65535, and userinfo (user[:password], percent-encoded) that
// decodes to text without control characters. Else RECEIVERS_ERROR_INVALID,
// the message saying what is wrong without repeating the URI, which may
// hold a password.
gboolean receiver_uri_split(const std::string &text, receiver_uri *split, GError **error);
