// The SOAP context a worker serves its connections with.
#pragma once

#include "stdsoap2.h"

// A context for serving: SOAP over HTTP/1.1 with keep-alive, tree-mode and
// strict decoding, receive and send timeouts, limits on message size and
// nesting depth, routing by endpoint path before the body is read, and HTTP
// 400 for faults that blame the sender. The context never closes its socket:
// whoever sets soap->socket closes it after dispatch_serve_connection.
// Free with soap_free after soap_destroy and soap_end.
struct soap *request_context_new(void);

// Call before reading each request of a connection from soap.
void request_context_begin_request(struct soap *soap);

// True when the request just served ended before its Content-Length: what
// follows on the connection is the rest of that body, not a new request.
bool request_context_body_left_unread(struct soap *soap);
