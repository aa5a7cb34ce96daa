// The services that plug-ins registered. Filled at start-up on one thread,
// read-only while serving.
#pragma once

#include <vector>

#include "wsd_host.h"

struct service_registration
{
    // Constant texts of the plug-in, kept without a copy.
    const char *service_namespace;
    const char *endpoint_paths[2];
    wsd_capabilities_serializer serializer;
    int version_major;
    int version_minor;
    const char *service_config_file;
    void *plugin; // the dlopen handle its handlers are found in
};

// Registrations made from now on belong to plugin; NULL refuses them.
void service_registry_set_registering_plugin(void *plugin);

const std::vector<service_registration> &service_registry_services(void);

// The registration of the service of this namespace; NULL when none registered.
const service_registration *service_registry_find(const char *service_namespace);

// Forgets every registration (tests).
void service_registry_clear(void);
