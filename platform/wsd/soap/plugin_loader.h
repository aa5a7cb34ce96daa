// Loading service plug-ins: each one's constructor hands over a registration
// callback while it is loaded; once all are loaded the callbacks run and
// register the services. Plug-ins stay loaded for the life of the process.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// FALSE with error set when a plug-in cannot be loaded, hands over no
// callback, or a callback reports failure.
gboolean plugins_load(const std::vector<std::string> &paths, GError **error);
