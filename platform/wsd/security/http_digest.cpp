#include "http_digest.h"
const char http_digest_realm[] = "ONVIF";
std::vector<std::string> http_digest_challenges(gint64, bool) { return {"Digest realm=\"ONVIF\", qop=\"auth\", algorithm=SHA-256, nonce=\"x\"", "Digest realm=\"ONVIF\", qop=\"auth\", algorithm=MD5, nonce=\"x\""}; }
http_digest_result http_digest_check(const char *, const char *, const char *, gint64, std::string *) { return HTTP_DIGEST_REFUSED; }
