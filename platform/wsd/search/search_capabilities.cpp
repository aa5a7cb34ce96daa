// The search service's capabilities: no metadata to search, no events.
#include "search_operations.h"
#include "search_service.h"
#include "soap_context_ptr.h"
#include "soap_new.h"
#include "wsd_host.h"

namespace {

// The structure is allocated in the soap context passed in, so it has to be used or serialized
// before that context's data is released.
tse__Capabilities *search_capabilities_new(struct soap *soap)
{
    auto *capabilities = soap_new_zeroed<tse__Capabilities>(soap);
    capabilities->MetadataSearch = false;
    // This field is a pointer because the element is optional: a null pointer would leave it out
    // of the answer, so an explicit false needs storage from the context.
    capabilities->GeneralStartEvents = soap_new_bool(soap, false);
    return capabilities;
}

} // namespace

gchar *search_service_capabilities_serialize(void)
{
    soap_context_ptr soap(soap_new());
    if (!soap)
        return nullptr;
    // The temporary context must stay alive until the text is written, since it owns the structure
    // being serialized.
    return wsd_serialize_capabilities("tse", search_service_namespace, search_capabilities_new(soap.get()),
                                      "tse:Capabilities",
                                      reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_tse__Capabilities),
                                      reinterpret_cast<wsd_soap_put_function>(soap_put_tse__Capabilities));
}

int search_get_service_capabilities(struct soap *soap, _tse__GetServiceCapabilities *,
                                    _tse__GetServiceCapabilitiesResponse *response)
{
    response->Capabilities = search_capabilities_new(soap);
    return SOAP_OK;
}
