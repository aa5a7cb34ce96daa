/*
 * Joins a device address and one of a service's endpoint paths into the address that clients are
 * told to use.
 */
#include "service_xaddr.h"

#include <glib.h>

#include "soap_faults.h"
#include "wsd_host.h"

std::string service_xaddr(const std::string &device_address, const service_registration &service)
{
    // A service needs at least one path. With "a" and "onvif/b" the second is chosen; with "a" and
    // "b" the first.
    const char *chosen = service.endpoint_paths[0];
    for (const char *path : service.endpoint_paths)
        if (g_str_has_prefix(path, "onvif/"))
        {
            chosen = path;
            break;
        }
    return device_address + "/" + chosen;
}

std::string request_device_address(struct soap *soap)
{
    const char *address = wsd_get_wsscheme_addr_userdata(soap);
    if (!address || !*address)
    {
        soap_fault_generic(soap, GENERIC_FAULT_LOOKUP_FAILED, "The device address is unknown");
        return {};
    }
    return address;
}
