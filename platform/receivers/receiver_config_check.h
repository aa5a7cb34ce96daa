// Whether the device takes a receiver's configuration as a client asks for
// it, and the configuration it then stores.
#pragma once

#include <glib.h>

#include "receiver_uri.h"
#include "receivers.h"

struct receiver_accepted
{
    receiver_configuration configuration;
    std::optional<receiver_credentials> credentials;
};

// TRUE with *accepted filled, else RECEIVERS_ERROR_INVALID saying what the
// device does not take: a mode other than the three a receiver runs in, a
// URI receiver_uri_split refuses, a multicast stream, RTP over plain TCP, a
// tunnelled transport, or RTSP over HTTP to an rtsps:// URI.
gboolean receiver_config_check(const receiver_request &request, receiver_accepted *accepted, GError **error);
