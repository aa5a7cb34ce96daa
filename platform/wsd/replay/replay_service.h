// The replay service's dispatcher: gSOAP's generated ReplayBindingService,
// whose operations call the handlers the plug-in exports.
#pragma once

#include "service_dispatcher.h"

extern const char replay_service_namespace[];

// A dispatcher calling the handlers found by name in plugin (a dlopen
// handle). An operation whose handler the plug-in lacks is answered with
// ter:ActionNotSupported.
service_dispatcher replay_service_dispatcher(void *plugin);
