// The event service's capabilities: pull points only, bounded.
#include "event_operations.h"
#include "event_service.h"
#include "pull_points.h"
#include "soap_context_ptr.h"
#include "soap_new.h"
#include "wsd_host.h"

namespace {

// Builds the one answer used both for GetServiceCapabilities and for the host's list, so the two
// agree. The figures are pointers, and gSOAP leaves out an optional attribute whose pointer is
// null: a false or a zero has to be allocated to be stated.
tev__Capabilities *event_capabilities_new(struct soap *soap)
{
    auto *capabilities = soap_new_zeroed<tev__Capabilities>(soap);
    capabilities->WSSubscriptionPolicySupport = soap_new_bool(soap, false);
    capabilities->WSPullPointSupport = soap_new_bool(soap, false);
    capabilities->WSPausableSubscriptionManagerInterfaceSupport = soap_new_bool(soap, false);
    capabilities->PersistentNotificationStorage = soap_new_bool(soap, false);
    // Stays at the zero it is allocated with.
    capabilities->MaxNotificationProducers = soap_new_zeroed<int>(soap);
    capabilities->MaxPullPoints = soap_new_zeroed<int>(soap);
    *capabilities->MaxPullPoints = static_cast<int>(pull_point_limits().in_all);
    return capabilities;
}

} // namespace

gchar *event_service_capabilities_serialize(void)
{
    // No request is at hand here, so the structure gets a context of its own. That context ends
    // with this function, so the text has to be complete before the return.
    soap_context_ptr soap(soap_new());
    if (!soap)
        return nullptr;
    return wsd_serialize_capabilities("tev", event_service_namespace, event_capabilities_new(soap.get()),
                                      "tev:Capabilities",
                                      reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_tev__Capabilities),
                                      reinterpret_cast<wsd_soap_put_function>(soap_put_tev__Capabilities));
}

int event_get_service_capabilities(struct soap *soap, _tev__GetServiceCapabilities *,
                                   _tev__GetServiceCapabilitiesResponse *response)
{
    response->Capabilities = event_capabilities_new(soap);
    return SOAP_OK;
}
