// Verification of a WS-Security UsernameToken with PasswordDigest.
#pragma once

#include "nonce_cache.h"
#include "security.h"
#include "soapH.h"

// The level of the loaded user whose token this is. WSD_USER_ANONYMOUS unless
// the token has a Username, a PasswordDigest password, a Nonce and a Created
// within 5 minutes of now (microseconds since the epoch) either way, the digest
// Base64(SHA-1(nonce + created + password)) matches and cache takes the nonce
// as fresh (not seen from any user, Created above its user's floor). A token
// that passes uses up its nonce in its user's share of cache.
wsd_user_level username_token_level(const struct _wsse__UsernameToken *token, gint64 now, nonce_cache *cache);
