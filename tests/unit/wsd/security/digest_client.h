// The client side of HTTP Digest for the tests, written on OpenSSL's digests
// apart from the server's code: Authorization headers as clients send them.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern const char digest_client_default_uri[]; // "/onvif/device_service"

// What a client sends; the response is computed from these fields, so a field
// the server must refuse still comes with a response that matches it.
struct digest_client
{
    std::string user = "alice";
    std::string password = "s3cret-Pa55";
    std::string realm = "ONVIF";
    // Empty: no algorithm parameter, which means MD5.
    std::string algorithm = "SHA-256";
    std::string method = "GET";
    std::string uri = digest_client_default_uri;
    std::string nonce;
    std::string nc = "00000001";
    std::string cnonce = "0a4f113b";
    std::string qop = "auth";
    // username*=UTF-8''... rather than username="...".
    bool extended_name = false;

    std::string response() const;
};

using param_list = std::vector<std::pair<std::string, std::string>>;

// value as a quoted-string.
std::string quoted(const std::string &value);

// The parameters as written, in the order clients usually send them.
param_list params_of(const digest_client &c);

// "Digest " and the parameters.
std::string header_of(const param_list &params);
std::string header_of(const digest_client &c);

// The value of name="..." in a challenge; "" when it has none.
std::string challenge_param(const std::string &challenge, const std::string &name);
