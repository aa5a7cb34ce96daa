// Real SOAP 1.2 requests as an ONVIF client sends them, decoded by a real
// gSOAP context with the security plugins attached.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

#include "security.h"
#include "soap_context_ptr.h"
#include "stdsoap2.h"

enum class password_kind
{
    digest,
    text,
    untyped, // no Type attribute, which means text
};

enum class nonce_kind
{
    base64,
    hex,
    absent,
};

struct token_spec
{
    const char *username = NULL; // NULL: no wsse:Security header at all
    const char *password = NULL; // what the client believes the password is
    password_kind kind = password_kind::digest;
    nonce_kind nonce = nonce_kind::base64;
    std::string nonce_bytes;             // empty: 16 fresh random bytes
    bool created = true;
    gint64 created_offset_seconds = 0;   // from the real clock
    const char *created_text = NULL;     // sent as it is instead of the clock's time
};

// The envelope of a trp:GetServiceCapabilities request carrying spec's token.
std::string request_envelope(const token_spec &spec);

// A context with wsd_security_attach done, as a worker's.
soap_context_ptr new_security_context(void);

// Reads envelope into soap up to the body as the server does before it
// dispatches, as a request with the HTTP side http (by default one without
// an Authorization header from an address no other request has); SOAP_OK
// when it was accepted.
int receive_request(struct soap *soap, const std::string &envelope, const wsd_http_credentials &http);
int receive_request(struct soap *soap, const std::string &envelope);
