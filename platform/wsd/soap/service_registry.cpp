/*
 * Holds the registrations in one vector, in the order they were accepted. The loader names a
 * plug-in, its callback calls wsd_services_register_service, and the entry is stamped with that
 * plug-in's handle. Because a namespace already present is refused, a lookup has at most one
 * match.
 */
#include "service_registry.h"

#include <string.h>

namespace {

std::vector<service_registration> services;
void *registering_plugin = nullptr;

} // namespace

void service_registry_set_registering_plugin(void *plugin)
{
    registering_plugin = plugin;
}

const std::vector<service_registration> &service_registry_services(void)
{
    return services;
}

// Compares the whole namespace, case included. The result points into the vector, so a later
// registration or a clear can leave it dangling.
const service_registration *service_registry_find(const char *service_namespace)
{
    for (const service_registration &service : services)
        if (strcmp(service.service_namespace, service_namespace) == 0)
            return &service;
    return nullptr;
}

void service_registry_clear(void)
{
    services.clear();
    registering_plugin = nullptr;
}

extern "C" int wsd_services_register_service(const char *service_namespace, const char *endpoint_path,
                                             const char *second_endpoint_path,
                                             wsd_capabilities_serializer serializer, int version_major,
                                             int version_minor, const char *service_config_file)
{
    if (!registering_plugin)
    {
        g_warning("a service registered outside its plug-in's registration callback; refused");
        return 0;
    }
    // An empty endpoint path is accepted, a null one is not; the namespace must be non-empty as
    // well.
    if (!service_namespace || !*service_namespace || !endpoint_path || !second_endpoint_path)
    {
        g_warning("a service registered without a namespace or endpoint paths; refused");
        return 0;
    }
    // The first registration stands; the second caller gets 0.
    if (service_registry_find(service_namespace))
    {
        g_warning("service %s registered twice; refused", service_namespace);
        return 0;
    }
    services.push_back({service_namespace,
                        {endpoint_path, second_endpoint_path},
                        serializer,
                        version_major,
                        version_minor,
                        service_config_file,
                        registering_plugin});
    return 1;
}
