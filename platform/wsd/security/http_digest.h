// TEMPORARY STUB
#pragma once
#include <glib.h>
#include <string>
#include <vector>
extern const char http_digest_realm[];
std::vector<std::string> http_digest_challenges(gint64 now_us, bool stale);
typedef enum { HTTP_DIGEST_NONE, HTTP_DIGEST_OK, HTTP_DIGEST_STALE, HTTP_DIGEST_REFUSED } http_digest_result;
http_digest_result http_digest_check(const char *authorization, const char *method, const char *path, gint64 now_us, std::string *user);
