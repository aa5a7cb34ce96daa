// The capability serialiser the replay service hands the host at registration.
#pragma once

#include <glib.h>

// The replay service's namespace: the one text both registered with the host
// and passed when serialising, which keeps it without a copy.
extern const char replay_service_namespace[];

// The capabilities in the host's serialised form, or whatever the host
// answered when it could not serialise them.
gchar *serialize_replay_capabilities(void);
