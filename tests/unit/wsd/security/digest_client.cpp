/*
 * Builds the Authorization header of an HTTP Digest client and picks values out of a server's
 * challenge. A test fills in a digest_client; params_of turns its fields into name and value
 * pairs, asking response() for the digest, and header_of joins the pairs into one line. A field
 * changed before that changes the response with it, while a pair edited afterwards leaves the
 * response as it was.
 */
#include "digest_client.h"

#include <glib.h>
#include <openssl/evp.h>

const char digest_client_default_uri[] = "/onvif/device_service";

namespace {

const char hex_digits[] = "0123456789abcdef";

std::string hex_digest(const EVP_MD *md, const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, md, NULL);
    std::string hex;
    for (unsigned int i = 0; i < length; i++)
        hex += {hex_digits[digest[i] >> 4], hex_digits[digest[i] & 15]};
    return hex;
}

} // namespace

std::string digest_client::response() const
{
    // The comparison ignores case; an empty algorithm, or a name such as MD5-sess, falls to MD5.
    const EVP_MD *md = g_ascii_strcasecmp(algorithm.c_str(), "SHA-256") == 0 ? EVP_sha256() : EVP_md5();
    std::string a1 = hex_digest(md, user + ":" + realm + ":" + password);
    std::string a2 = hex_digest(md, method + ":" + uri);
    return hex_digest(md, a1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + a2);
}

std::string quoted(const std::string &value)
{
    std::string text = "\"";
    for (char c : value)
    {
        if (c == '"' || c == '\\')
            text.push_back('\\');
        text.push_back(c);
    }
    return text + "\"";
}

namespace {

std::string percent_encoded(const std::string &value)
{
    std::string text;
    for (unsigned char c : value)
    {
        // Works byte by byte, so the two UTF-8 bytes of ü make jürgen come out as j%c3%bcrgen. The
        // unsigned loop variable keeps the index into hex_digits in range for bytes from 0x80 up.
        if (g_ascii_isalnum(c))
            text.push_back((char)c);
        else
            text += {'%', hex_digits[c >> 4], hex_digits[c & 15]};
    }
    return text;
}

} // namespace

param_list params_of(const digest_client &c)
{
    param_list params;
    if (c.extended_name)
        params.emplace_back("username*", "UTF-8''" + percent_encoded(c.user));
    else
        params.emplace_back("username", quoted(c.user));
    params.emplace_back("realm", quoted(c.realm));
    params.emplace_back("nonce", quoted(c.nonce));
    params.emplace_back("uri", quoted(c.uri));
    if (!c.algorithm.empty())
        params.emplace_back("algorithm", c.algorithm);
    params.emplace_back("qop", c.qop);
    params.emplace_back("nc", c.nc);
    params.emplace_back("cnonce", quoted(c.cnonce));
    params.emplace_back("response", quoted(c.response()));
    return params;
}

std::string header_of(const param_list &params)
{
    std::string header = "Digest ";
    for (size_t i = 0; i < params.size(); i++)
        header += (i == 0 ? "" : ", ") + params[i].first + "=" + params[i].second;
    return header;
}

std::string header_of(const digest_client &c)
{
    return header_of(params_of(c));
}

std::string challenge_param(const std::string &challenge, const std::string &name)
{
    size_t at = challenge.find(name + "=\"");
    if (at == std::string::npos)
        return "";
    // Skips the name, the equals sign and the opening quote: for realm="ONVIF" found at 0 the
    // value starts at 7 and runs to the next quote.
    at += name.size() + 2;
    return challenge.substr(at, challenge.find('"', at) - at);
}

