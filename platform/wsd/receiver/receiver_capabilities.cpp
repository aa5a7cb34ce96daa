// The receiver service's capabilities: unicast RTP over UDP, over the RTSP
// connection and over RTSP over HTTP, as the receivers file takes them.
#include "receiver_operations.h"
#include "receiver_service.h"
#include "receivers.h"
#include "soap_context_ptr.h"
#include "soap_new.h"
#include "wsd_host.h"

namespace {

// The one source of these values: the serialized list, the device's answer and the service's own
// answer are all built from it, so a change here reaches all three. Members that are pointers need
// an object of their own in the context, as a null one means that the optional value is left out.
trv__Capabilities *receiver_capabilities_new(struct soap *soap)
{
    auto *capabilities = soap_new_zeroed<trv__Capabilities>(soap);
    capabilities->RTP_USCOREMulticast = soap_new_bool(soap, false);
    capabilities->RTP_USCORETCP = soap_new_bool(soap, false);
    capabilities->RTP_USCORERTSP_USCORETCP = soap_new_bool(soap, true);
    // The two bounds are the receivers library's own constants, so what is announced follows the
    // library when they change.
    capabilities->SupportedReceivers = static_cast<int>(receivers_max);
    capabilities->MaximumRTSPURILength = soap_new_zeroed<int>(soap);
    *capabilities->MaximumRTSPURILength = static_cast<int>(receiver_uri_max);
    return capabilities;
}

} // namespace

// Works in a context of its own, since no request's context is passed in. The result is a GLib
// string and so does not depend on that context, which ends with this function.
gchar *receiver_service_capabilities_serialize(void)
{
    soap_context_ptr soap(soap_new());
    if (!soap)
        return nullptr;
    return wsd_serialize_capabilities("trv", receiver_service_namespace, receiver_capabilities_new(soap.get()),
                                      "trv:Capabilities",
                                      reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_trv__Capabilities),
                                      reinterpret_cast<wsd_soap_put_function>(soap_put_trv__Capabilities));
}

// Flattens the service's capabilities into the device's form, whose members are plain values. The
// pointers are followed without a test because receiver_capabilities_new sets each one read here;
// one left unset there would crash here.
tt__ReceiverCapabilities *receiver_device_capabilities_new(struct soap *soap, const char *xaddr)
{
    const trv__Capabilities *service = receiver_capabilities_new(soap);
    auto *capabilities = soap_new_zeroed<tt__ReceiverCapabilities>(soap);
    capabilities->XAddr = soap_copy_text(soap, xaddr);
    capabilities->RTP_USCOREMulticast = *service->RTP_USCOREMulticast;
    capabilities->RTP_USCORETCP = *service->RTP_USCORETCP;
    capabilities->RTP_USCORERTSP_USCORETCP = *service->RTP_USCORERTSP_USCORETCP;
    capabilities->SupportedReceivers = service->SupportedReceivers;
    capabilities->MaximumRTSPURILength = *service->MaximumRTSPURILength;
    return capabilities;
}

int receiver_get_service_capabilities(struct soap *soap, _trv__GetServiceCapabilities *,
                                      _trv__GetServiceCapabilitiesResponse *response)
{
    response->Capabilities = receiver_capabilities_new(soap);
    return SOAP_OK;
}
