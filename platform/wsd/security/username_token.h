// Verification of a WS-Security UsernameToken with PasswordDigest.
#pragma once

#include "replay_memory.h"
#include "security.h"
#include "soapH.h"

typedef enum
{
    TOKEN_ACCEPTED,
    // Not a token that could name anyone: no user name, no PasswordDigest, no
    // Nonce or Created, a Created that is no xsd:dateTime, a digest of the
    // wrong length. No password was tried.
    TOKEN_UNUSABLE,
    // Created more than 5 minutes from now, either way. No password was tried.
    TOKEN_OUT_OF_WINDOW,
    // An unknown user or a digest that does not match: wrong credentials.
    TOKEN_WRONG,
    // The right password, but the token was taken before (or may have been:
    // see replay_memory.h).
    TOKEN_REPLAYED,
} token_verdict;

// Checks token at now (microseconds since the epoch): TOKEN_ACCEPTED and
// *level the loaded user's level when the token has a Username, a
// PasswordDigest password, a Nonce and a Created within 5 minutes of now
// either way, the digest Base64(SHA-1(nonce + created + password)) matches and
// memory takes the token as fresh, which uses it up. Otherwise *level is
// WSD_USER_ANONYMOUS and the verdict says why.
token_verdict username_token_check(const struct _wsse__UsernameToken *token, gint64 now, replay_memory *memory,
                                   wsd_user_level *level);
