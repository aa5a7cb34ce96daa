// WS-Security UsernameToken headers with PasswordDigest, a fresh one per
// request: a device accepts each nonce once.
#pragma once

#include <string>

enum class created_precision
{
    // A busy client signing many requests within a second.
    microseconds,
    // What most clients write (zeep, gSOAP's wsse plugin, cameras).
    seconds,
};

// The wsse:Security element for user: a random 16-byte nonce, Created now
// (UTC, to the given precision) and Base64(SHA-1(nonce + Created +
// password)). Empty if no random nonce could be had.
std::string username_token_header(const std::string &user, const std::string &password,
                                  created_precision precision = created_precision::microseconds);
