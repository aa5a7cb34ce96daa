// GetCapabilities: the device's capabilities by category. The host answers
// the Device category itself; the recording, search, replay and receiver
// services have their place in the answer's Extension, under All.
#include "device_listeners.h"
#include "device_operations.h"
#include "device_service.h"
#include "receiver/receiver_operations.h"
#include "receiver/receiver_service.h"
#include "recording/recording_service.h"
#include "recording_store.h"
#include "replay_service.h"
#include "events/event_service.h"
#include "search/search_service.h"
#include "service_xaddr.h"
#include "host_faults.h"
#include "soap_new.h"

namespace {

// The result and its parts are allocated in soap's context and live as long as that context does,
// so nothing here is freed by hand.
tt__DeviceCapabilities *device_capabilities_new(struct soap *soap, const std::string &address,
                                                const device_listeners &listeners)
{
    auto *device = soap_new_zeroed<tt__DeviceCapabilities>(soap);
    device->XAddr = soap_copy_text(soap, service_xaddr(address, device_service_registration()).c_str());

    auto *network = soap_new_zeroed<tt__NetworkCapabilities>(soap);
    // These members are pointers: a stored false is sent as an element saying false, while a null
    // pointer would leave the element out of the answer.
    network->IPFilter = soap_new_bool(soap, false);
    network->ZeroConfiguration = soap_new_bool(soap, false);
    network->IPVersion6 = soap_new_bool(soap, listeners.ipv6);
    network->DynDNS = soap_new_bool(soap, false);
    device->Network = network;

    // Zero-filled but for discovery when it runs: no backup, logging or
    // firmware upgrade.
    auto *system = soap_new_zeroed<tt__SystemCapabilities>(soap);
    // Plain members, unlike the network ones above, so the zero fill already makes the ones not
    // set here read false.
    system->DiscoveryResolve = listeners.discovery;
    system->DiscoveryBye = listeners.discovery;
    // The count and the array go together: one record is allocated below, and the serialiser reads
    // as many as the count says.
    system->__sizeSupportedVersions = 1;
    system->SupportedVersions = soap_new_zeroed<tt__OnvifVersion>(soap);
    system->SupportedVersions->Major = device_service_version_major;
    system->SupportedVersions->Minor = device_service_version_minor;
    device->System = system;

    // Zero-filled but for TLS 1.2, which the TLS listener offers.
    auto *security = soap_new_zeroed<tt__SecurityCapabilities>(soap);
    security->TLS1_x002e2 = listeners.tls;
    device->Security = security;
    return device;
}

// The device's recordings, which clients make and delete, and whose strings
// the device keeps up to the shortest bound of any (a SourceId); no
// metadata to search.
tt__CapabilitiesExtension *extension_new(struct soap *soap, const std::string &address)
{
    auto *extension = soap_new_zeroed<tt__CapabilitiesExtension>(soap);
    extension->Recording = soap_new_zeroed<tt__RecordingCapabilities>(soap);
    extension->Recording->XAddr =
        soap_copy_text(soap, service_xaddr(address, recording_service_registration()).c_str());
    extension->Recording->DynamicRecordings = true;
    extension->Recording->MaxStringLength = static_cast<int>(recording_source_max);
    extension->Search = soap_new_zeroed<tt__SearchCapabilities>(soap);
    extension->Search->XAddr = soap_copy_text(soap, service_xaddr(address, search_service_registration()).c_str());
    if (const service_registration *replay = service_registry_find(replay_service_namespace))
    {
        extension->Replay = soap_new_zeroed<tt__ReplayCapabilities>(soap);
        extension->Replay->XAddr = soap_copy_text(soap, service_xaddr(address, *replay).c_str());
    }
    extension->Receiver = receiver_device_capabilities_new(
        soap, service_xaddr(address, receiver_service_registration()).c_str());
    return extension;
}

} // namespace

int device_get_capabilities(struct soap *soap, _tds__GetCapabilities *request, _tds__GetCapabilitiesResponse *response)
{
    // No category asks for all.
    bool all = request->__sizeCategory == 0;
    bool device = all;
    bool events = all;
    for (int i = 0; i < request->__sizeCategory; i++)
    {
        switch (request->Category[i])
        {
        case tt__CapabilityCategory__All:
            all = device = true;
            break;
        case tt__CapabilityCategory__Device:
            device = true;
            break;
        case tt__CapabilityCategory__Events:
            events = true;
            break;
        default:
            return soap_fault_no_such_service(soap);
        }
    }
    const std::string address = request_device_address(soap);
    if (address.empty())
        return SOAP_FAULT;
    auto *capabilities = soap_new_zeroed<tt__Capabilities>(soap);
    if (device)
        capabilities->Device = device_capabilities_new(soap, address, device_listeners_get());
    if (events)
    {
        // Pull points only: no subscription policy, no pausing.
        capabilities->Events = soap_new_zeroed<tt__EventCapabilities>(soap);
        capabilities->Events->XAddr =
            soap_copy_text(soap, service_xaddr(address, event_service_registration()).c_str());
    }
    if (all)
        capabilities->Extension = extension_new(soap, address);
    response->Capabilities = capabilities;
    return SOAP_OK;
}
