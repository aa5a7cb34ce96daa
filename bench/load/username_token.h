// WS-Security UsernameToken headers with PasswordDigest, a fresh one per
// request: a device accepts each nonce once.
#pragma once

#include <string>

// The wsse:Security element for user: a random 16-byte nonce, Created now
// (UTC, microseconds: a busy client signs many requests within a second) and
// Base64(SHA-1(nonce + Created + password)). Empty if no random nonce could
// be had.
std::string username_token_header(const std::string &user, const std::string &password);
