// Routing requests to services: the endpoint path picks the services
// registered on it, the SOAP body element the service and its operation.
#pragma once

#include <glib.h>

#include <string>

#include "stdsoap2.h"

// Binds each registered service to the host's dispatcher for its namespace
// and finds its handlers in its plug-in. Call once the plug-ins are loaded,
// before serving. A service the host has no dispatcher for is logged and
// left unreachable.
void dispatch_bind_services(void);

// Forgets the bound services (tests).
void dispatch_clear(void);

// Whether the request target names an endpoint of a bound service.
bool dispatch_is_endpoint(const char *target);

// The operation a request named: the namespace of a bound service (NULL when
// the body element is of none) and the element's local name.
struct dispatched_operation
{
    const char *service_namespace = nullptr;
    std::string name;
};

// Reads one request for target (its path picks the services) from soap's
// input, dispatches it to its service and sends the answer, or the fault when
// it cannot be decoded or served, to soap's output. The operation named, if
// any, goes to *named when it is given.
void dispatch_serve_request(struct soap *soap, const char *target, dispatched_operation *named = nullptr);
