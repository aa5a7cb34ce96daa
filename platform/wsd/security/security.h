// Who is asking, and may they: WS-Security UsernameToken (PasswordDigest)
// verification and the ONVIF default access policy. wssecurity_uh_allowed_access
// (declared in src/host/wsd_host.h) is defined here.
#pragma once

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

#include "stdsoap2.h"
#include "user_level.h"
#include "users.h"

extern "C" {

// Prepares a worker's SOAP context for WS-Security (registers a plugin of
// ours that settles the level as each request's header is decoded; the token
// comes from the header gSOAP decoded). Call once per context, before the
// first request is read; copies made with soap_copy keep it.
void wsd_security_attach(struct soap *soap);

// The level of the requester of the request just decoded in soap, else
// WSD_USER_ANONYMOUS, as it is for a context without wsd_security_attach.
// Settled once per request, right after the SOAP header is decoded, so
// asking again during the request gives the same answer. The requester is
// whom the credentials name that verify:
// - HTTP Digest (Authorization header; RFC 7616, SHA-256 or MD5), or
// - a WS-Security UsernameToken with PasswordDigest, Nonce and Created (within
//   5 minutes of the clock, nonce not seen before within that window), or
// - both, when both verify and name the same user. As ONVIF asks of a device
//   taking both, the HTTP credentials are checked first: when they fail the
//   answer is an HTTP 401 whatever the token; when they pass, the token must
//   pass too and name the same user, else the request counts as anonymous.
// Wrong credentials make their address wait before its credentials are
// checked again, and past a bound their account wait for addresses that did
// not log in to it lately (see login_throttle.h); no other refusal does.
wsd_user_level wsd_security_requester_level(struct soap *soap);
}

// The HTTP side of a request's credentials. The texts must outlive the
// request; authorization is "" when the request has none.
struct wsd_http_credentials
{
    const char *method;
    const char *path;
    const char *authorization;
    const char *client_address;
};

// Call before decoding each request in soap.
void wsd_security_begin_request(struct soap *soap, const wsd_http_credentials *http);

// For a request without an envelope, which names no operation: settles the
// requester from the HTTP credentials alone and TRUE, counting the request as
// refused, when they do not name a user. Clients negotiating HTTP
// authentication send such a request first (curl --digest) and expect the
// challenge.
bool wsd_security_refuse_anonymous(struct soap *soap);

// Once the request is answered: when access was refused to a requester who
// gave no credentials or HTTP credentials that failed, *status becomes 401
// and the Digest challenges are added to headers (SHA-256 first, then MD5);
// when the requester's address was made to wait, 429 with Retry-After. Any
// other answer stays as it is.
void wsd_security_answer_headers(struct soap *soap, unsigned *status,
                                 std::vector<std::pair<std::string, std::string>> *headers);

// Who asked, as the access log shows it: the user whose credentials verified
// (empty for none) and what the request carried ("none", "token", "digest" or
// "digest+token"). Never a secret.
struct wsd_requester_summary
{
    std::string user;
    const char *authentication = "none";
};

wsd_requester_summary wsd_security_requester_summary(struct soap *soap);
