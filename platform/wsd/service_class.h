// What the host's subclasses of gSOAP's generated service classes do alike.
#pragma once

#include "stdsoap2.h"

// For the generated initialiser's override: it would install a namespace
// table of its own that lacks ter:, which fault subcodes need, so the
// process's table is kept. Setting a table makes gSOAP forget the version the
// request came in, so a SOAP 1.1 request would get SOAP 1.2 content: version
// (the request's, taken before the generated constructor ran) is restored.
void service_class_init(struct soap *soap, soap_mode imode, soap_mode omode, short version);

// Returns result once an operation has been answered. gSOAP would send the
// request's header back with the answer: the requester's credentials among it.
int service_class_answered(struct soap *soap, int result);
