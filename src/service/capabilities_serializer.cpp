// Serialises the replay service's capabilities for the host's service listing.
#include "service/capabilities_serializer.h"

#include "host/wsd_host.h"
#include "service/capabilities.h"
#include "soapH.h"
#include "xsoap.h"

const char replay_service_namespace[] = "http://www.onvif.org/ver10/replay/wsdl";

gchar *serialize_replay_capabilities(void)
{
    // A context of the call's own, on the stack: the record lives only until
    // the host has serialised it.
    struct soap soap;
    soap_init(&soap);

    auto *capabilities =
        static_cast<struct trp__Capabilities *>(xsoap_malloc0(&soap, sizeof(struct trp__Capabilities)));
    capabilities_replay(&soap, capabilities);
    gchar *serialized = wsd_serialize_capabilities(
        "trp", replay_service_namespace, capabilities, "trp:Capabilities",
        reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_trp__Capabilities),
        reinterpret_cast<wsd_soap_put_function>(soap_put_trp__Capabilities));

    soap_end(&soap);
    soap_done(&soap);
    return serialized;
}
