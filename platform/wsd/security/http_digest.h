// HTTP Digest authentication, server side: the challenges of a 401 answer and
// the check of an Authorization header against the loaded users.
//
// Every challenge offers qop="auth" only, no opaque (an opaque sent back is
// ignored) and no userhash. Its nonce is ours: base64url, without padding, of
// issue time (8 bytes) || 16 random bytes || the first 16 bytes of
// HMAC-SHA256(server key, time || random bytes). The server key is 32 random
// bytes made once per process, so the nonces of an earlier process are
// refused. A nonce lives 300 s; a client that uses it later is told stale and
// retries with a fresh one without asking its user. Each (user, nonce) remembers
// the highest nonce count accepted with it, and a request whose count is not
// higher is refused as a replay. Each user has room for 1024 nonces; when it is
// full the user's oldest nonce is forgotten, and from then on every nonce of
// that user issued no later than the forgotten one is answered stale, so a
// forgotten nonce can never be replayed.
//
// Times (now_us) are microseconds on a clock that does not step back, the same
// for challenges and checks: g_get_monotonic_time() in the daemon. All
// functions are safe from any thread.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "security.h"

// Realm of every challenge.
extern const char http_digest_realm[];

// The WWW-Authenticate values of a 401 answer, one header each: SHA-256 first,
// then MD5, sharing one fresh nonce. stale adds stale=true (the client's nonce
// had expired: it retries without asking its user).
std::vector<std::string> http_digest_challenges(gint64 now_us, bool stale);

typedef enum
{
    HTTP_DIGEST_NONE,
    HTTP_DIGEST_OK,
    HTTP_DIGEST_STALE,
    HTTP_DIGEST_REFUSED,
    HTTP_DIGEST_WRONG,
} http_digest_result;

// Whether the Authorization header value authorization (NULL for none) names
// the Digest scheme: optional whitespace, then the token Digest in any case,
// whatever follows it. Exactly the headers http_digest_check does not answer
// HTTP_DIGEST_NONE.
bool http_digest_names_scheme(const char *authorization);

// Checks the Authorization header value authorization for a request with this
// method whose target's path (before any '?', as it appears in the request
// line, not percent-decoded) is path.
// - HTTP_DIGEST_NONE: authorization is NULL or not the Digest scheme (Basic is
//   not taken: it would send the password in the clear).
// - HTTP_DIGEST_OK, with *user set to the user name and *level to that user's
//   level, both as found in the one look-up that verified the password (a
//   reload meanwhile cannot change them): the response matches a loaded
//   user's password, the nonce is ours and live, and its nonce count is
//   higher than any accepted with it before.
// - HTTP_DIGEST_STALE: all that holds except that the nonce expired (or was
//   forgotten, see above); answer with fresh challenges with stale=true.
// - HTTP_DIGEST_WRONG: wrong credentials: an unknown user or a wrong
//   response.
// - HTTP_DIGEST_REFUSED: anything else: a malformed or over-long (4 KiB)
//   header, duplicate parameters, a wrong realm or uri, qop other than auth,
//   an algorithm other than SHA-256 and MD5 (absent
//   means MD5), userhash=true, a nonce not ours or issued in the future, a
//   replayed nonce count.
// The user name is username (UTF-8 as sent) or username* (UTF-8''
// percent-encoded), never both. The digest uri must name this request: its
// path, after an absolute form's scheme://authority and before any '?', equals
// path.
http_digest_result http_digest_check(const char *authorization, const char *method, const char *path, gint64 now_us,
                                     std::string *user, wsd_user_level *level);

// The user name that the Digest header authorization names, as
// http_digest_check reads it; false when it names none.
bool http_digest_user_name(const char *authorization, std::string *user);

// Forgets every nonce count and makes a new server key, so every nonce given
// out before is refused (tests).
void http_digest_reset(void);

// The response computation on its own, for checking against known vectors.
typedef enum
{
    HTTP_DIGEST_MD5,
    HTTP_DIGEST_SHA256,
} http_digest_algorithm;

struct http_digest_fields
{
    std::string user;
    std::string realm;
    std::string password;
    std::string method;
    // The digest uri as sent.
    std::string uri;
    std::string nonce;
    std::string nc;
    std::string cnonce;
    std::string qop;
};

// H(H(A1) ":" nonce ":" nc ":" cnonce ":" qop ":" H(A2)) with A1 = user ":"
// realm ":" password, A2 = method ":" uri, H the algorithm in lowercase hex.
std::string http_digest_response(http_digest_algorithm algorithm, const http_digest_fields &fields);
