// The device service's own capabilities: the security it really has (the
// host's authentication schemes, TLS when a TLS listener runs), the network
// it listens on; nothing else is offered.
#pragma once

#include <glib.h>

// The capabilities as the element tds:Capabilities, in the form the host
// lists every service's capabilities in (a GLib string), NULL on failure.
gchar *device_service_capabilities_serialize(void);
