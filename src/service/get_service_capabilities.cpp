// GetServiceCapabilities: the replay service's capabilities for a client.
#include "host/export.h"
#include "host/replay_handlers.h"
#include "host/soap_faults.h"
#include "host/wsd_host.h"
#include "service/capabilities.h"
#include "xsoap.h"

// Refuses a caller without access before anything is allocated, leaving the response untouched;
// otherwise the filling routine shared with the host's listing supplies the content, so both
// report the same values.
extern "C" ZOZ_EXPORT int __trp__GetServiceCapabilities(struct soap *soap, struct _trp__GetServiceCapabilities *,
                                                        struct _trp__GetServiceCapabilitiesResponse *response)
{
    if (!wssecurity_uh_allowed_access(soap, "trp:GetServiceCapabilities")) {
        soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, NULL);
        return SOAP_FAULT;
    }

    // Zero-filled because capabilities_replay sets only some members; the others must read as
    // absent. Allocated in the request's context, so the record outlives this call.
    auto *capabilities =
        static_cast<struct trp__Capabilities *>(xsoap_malloc0(soap, sizeof(struct trp__Capabilities)));
    response->Capabilities = capabilities;
    capabilities_replay(soap, capabilities);
    return SOAP_OK;
}
