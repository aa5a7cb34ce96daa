// What the login throttle makes of RTSP Digest: the credentials a request
// carries, the nonce a challenge gives out, and whether the library's refusal
// of credentials was wrong credentials, which count, or says nothing about the
// password (an expired nonce, a user without the right to replay).
#pragma once

#include <gst/rtsp/gstrtspmessage.h>

#include <string>

#include "users.h"

enum class digest_presence
{
    none,       // no Digest credentials: the first round trip of every player
    incomplete, // Digest without username, realm, nonce, uri or response
    complete,
};

// The parameters of Digest credentials, as sent.
struct digest_attempt
{
    std::string user;
    std::string realm;
    std::string nonce;
    std::string uri;
    std::string response;
};

// Reads the Authorization headers of request. The library checks every
// Digest credential in turn; the first complete one is the attempt, else the
// first Digest one's parameters (user may then be empty).
digest_presence digest_attempt_read(GstRTSPMessage *request, digest_attempt *attempt);

// The nonce of the Digest challenge in response's WWW-Authenticate headers;
// empty when there is none.
std::string digest_challenge_nonce(GstRTSPMessage *response);

enum class digest_outcome
{
    accepted,  // the credentials verified
    wrong,     // an unknown user or a wrong response: a failed login
    uncounted, // refused for a reason that tells nothing of the password
};

// The outcome of a complete attempt in a request of method (as the request
// line names it). library_accepted: the library's check passed; nonce_issued:
// the nonce is one this connection was given; user: the loaded user the
// attempt names, NULL for none.
digest_outcome digest_attempt_judge(const digest_attempt &attempt, const char *method, bool library_accepted,
                                    bool nonce_issued, const wsd_user *user);
