// What the host's subclasses of gSOAP's generated service classes do alike.
#pragma once

#include "service_dispatcher.h"
#include "soap_faults.h"
#include "stdsoap2.h"
#include "wsd_host.h"

// For the generated initialiser's override: it would install a namespace
// table of its own that lacks ter:, which fault subcodes need, so the
// process's table is kept. Setting a table makes gSOAP forget the version the
// request came in, so a SOAP 1.1 request would get SOAP 1.2 content: version
// (the request's, taken before the generated constructor ran) is restored.
void service_class_init(struct soap *soap, soap_mode imode, soap_mode omode, short version);

// Returns result once an operation has been answered. gSOAP would send the
// request's header back with the answer: the requester's credentials among it.
int service_class_answered(struct soap *soap, int result);

// Calls operation once the requester may invoke action ("tds:GetScopes"),
// else records the access fault; then as service_class_answered.
template <typename request_type, typename response_type>
int service_class_call(struct soap *soap, const char *action,
                       int (*operation)(struct soap *, request_type *, response_type *), request_type *request,
                       response_type *response)
{
    const int result = wssecurity_uh_allowed_access(soap, action)
                           ? operation(soap, request, response)
                           : soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, nullptr);
    return service_class_answered(soap, result);
}

// The dispatcher of a host service class: each request is served by a fresh
// instance made for the request's SOAP version.
template <typename service_type>
service_dispatcher service_class_dispatcher(void)
{
    return [](struct soap *soap) {
        service_type service(soap, soap->version);
        return service.dispatch(soap);
    };
}
