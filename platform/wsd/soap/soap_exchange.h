// SOAP over the HTTP server: a request body decoded from memory and its
// answer (or fault) serialised into memory, with the HTTP status, content type
// and authentication headers that go with it. gSOAP writes no HTTP.
#pragma once

#include <memory>

#include "http_exchange.h"
#include "options.h"

// The limits every request is decoded under; call once before serving.
void soap_exchange_configure(const http_limits &limits);

// Answers one whole request. Each server thread decodes with a SOAP context of
// its own, made on first use and reset after each request.
void soap_exchange_serve(const http_request &request, http_answer *answer);

// The request the operation running on soap answers, NULL outside a request.
const http_request *soap_exchange_request(struct soap *soap);

// For an operation that answers later (a pull waiting for messages): the
// answer is not sent now, the server waits for the one given to later, which
// must be whole (status, content type, envelope).
void soap_exchange_answer_later(struct soap *soap, std::shared_ptr<http_later_answer> later);
