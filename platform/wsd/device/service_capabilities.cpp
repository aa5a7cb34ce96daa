/*
 * Builds one capabilities record from the current listeners and offers it in two ways: as a typed
 * answer to a request, and as XML text for the host's listing. Both go through the same builder,
 * so the two cannot differ for the same listeners. The listeners are read afresh on each call.
 */
#include "service_capabilities.h"

#include "device_listeners.h"
#include "device_operations.h"
#include "device_service.h"
#include "soap_context_ptr.h"
#include "soap_new.h"
#include "wsd_host.h"

namespace {

// A new record in soap's context.
tds__DeviceServiceCapabilities *device_service_capabilities_new(struct soap *soap,
                                                                const device_listeners &listeners)
{
    // The record and its parts belong to soap's context and must not be used after that context
    // ends.
    auto *capabilities = soap_new_zeroed<tds__DeviceServiceCapabilities>(soap);

    auto *network = soap_new_zeroed<tds__NetworkCapabilities>(soap);
    // Members are pointers to bool, so an explicit false needs its own storage; a null one would
    // be left out rather than sent as false.
    network->IPFilter = soap_new_bool(soap, false);
    network->ZeroConfiguration = soap_new_bool(soap, false);
    network->IPVersion6 = soap_new_bool(soap, listeners.ipv6);
    network->DynDNS = soap_new_bool(soap, false);
    capabilities->Network = network;

    // The TLS listener offers TLS 1.2 and 1.3 only.
    auto *security = soap_new_zeroed<tds__SecurityCapabilities>(soap);
    security->TLS1_x002e0 = soap_new_bool(soap, false);
    security->TLS1_x002e1 = soap_new_bool(soap, false);
    // Both follow the one listener flag: with no TLS listener all four TLS versions read false.
    security->TLS1_x002e2 = soap_new_bool(soap, listeners.tls);
    security->TLS1_x002e3 = soap_new_bool(soap, listeners.tls);
    security->UsernameToken = soap_new_bool(soap, true);
    security->HttpDigest = soap_new_bool(soap, true);
    capabilities->Security = security;

    auto *system = soap_new_zeroed<tds__SystemCapabilities>(soap);
    // Discovery sets these two together; the remaining members are fixed at false whatever the
    // listeners are.
    system->DiscoveryResolve = soap_new_bool(soap, listeners.discovery);
    system->DiscoveryBye = soap_new_bool(soap, listeners.discovery);
    system->RemoteDiscovery = soap_new_bool(soap, false);
    system->SystemBackup = soap_new_bool(soap, false);
    system->SystemLogging = soap_new_bool(soap, false);
    system->FirmwareUpgrade = soap_new_bool(soap, false);
    capabilities->System = system;
    return capabilities;
}

} // namespace

gchar *device_service_capabilities_serialize(void)
{
    // There is no request to borrow a context from, so one is made for this call. It must outlive
    // the serialising below, because the record lives in it.
    soap_context_ptr soap(soap_new());
    if (!soap)
        return nullptr;
    const tds__DeviceServiceCapabilities *capabilities =
        device_service_capabilities_new(soap.get(), device_listeners_get());
    // The casts drop the compiler's type check: both functions must be the ones generated for the
    // type capabilities points to, or they would read the record wrongly.
    return wsd_serialize_capabilities(
        "tds", device_service_namespace, capabilities, "tds:Capabilities",
        reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_tds__DeviceServiceCapabilities),
        reinterpret_cast<wsd_soap_put_function>(soap_put_tds__DeviceServiceCapabilities));
}

int device_get_service_capabilities(struct soap *soap, _tds__GetServiceCapabilities *,
                                    _tds__GetServiceCapabilitiesResponse *response)
{
    // Built in the request's own context, so the record is still there when the answer is sent.
    response->Capabilities = device_service_capabilities_new(soap, device_listeners_get());
    return SOAP_OK;
}
