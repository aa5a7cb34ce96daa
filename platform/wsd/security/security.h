// Who is asking, and may they: WS-Security UsernameToken (PasswordDigest)
// verification and the ONVIF default access policy. wssecurity_uh_allowed_access
// (declared in src/host/wsd_host.h) is defined here.
#pragma once

#include <glib.h>

#include "stdsoap2.h"

extern "C" {

typedef enum
{
    WSD_USER_ANONYMOUS = 0,
    WSD_USER_USER = 1,
    WSD_USER_OPERATOR = 2,
    WSD_USER_ADMINISTRATOR = 3,
} wsd_user_level;

// Loads the users key-file (host path) for the whole process; call once at
// start-up, before worker threads exist. One group per user name, keys Level
// and Password. Refuses a file that is readable or writable by group or others
// or is no regular file, a file that does not parse and a user with a level
// other than Administrator, Operator or User or without a (non-empty) Password;
// the users loaded before stay then. No message names a password.
gboolean wsd_security_load_users(const char *host_path, GError **error);

// Forgets the loaded users (tests; process exit).
void wsd_security_clear_users(void);

// Prepares a worker's SOAP context for WS-Security (registers gSOAP's wsse
// plugin and one of ours that settles the level as each request's header is
// decoded). Call once per context, before the first request is read; copies
// made with soap_copy keep it.
void wsd_security_attach(struct soap *soap);

// The level of the requester of the request just decoded in soap: from a
// UsernameToken with PasswordDigest, Nonce and Created (within 5 minutes of
// the clock, nonce not seen from that user within that window), else
// WSD_USER_ANONYMOUS, as it is for a context without wsd_security_attach. Settled once per request,
// so asking again during the request gives the same answer.
wsd_user_level wsd_security_requester_level(struct soap *soap);
}
