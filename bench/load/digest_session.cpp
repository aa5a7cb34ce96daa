/*
 * Answers HTTP Digest challenges for one user. take_challenge parses the offered challenges and
 * stores the algorithm, realm and nonce of the one it picks; authorization hashes them with the
 * credentials and a rising nonce count. take_challenge must therefore have succeeded before the
 * first authorization.
 */
#include "digest_session.h"

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>

namespace {

// The parameters of one "Digest a=b, c="d"" challenge, names lower-cased; an
// empty map for another scheme.
std::map<std::string, std::string> digest_parameters(const std::string &challenge)
{
    std::map<std::string, std::string> parameters;
    if (g_ascii_strncasecmp(challenge.c_str(), "Digest ", 7) != 0)
        return parameters;
    size_t at = 7;
    while (at < challenge.size())
    {
        // Skips the separators left by the previous parameter; at the end of the text this gives
        // npos, and the loop stops below.
        at = challenge.find_first_not_of(" \t,", at);
        const size_t equals = at == std::string::npos ? at : challenge.find('=', at);
        if (equals == std::string::npos)
            break;
        g_autofree gchar *name = g_ascii_strdown(challenge.c_str() + at, static_cast<gssize>(equals - at));
        std::string value;
        at = equals + 1;
        if (at < challenge.size() && challenge[at] == '"')
        {
            // Reads up to the closing quote, so a comma inside is part of the value: realm="a, b"
            // gives a, b. A backslash is dropped and the character after it is taken as it is.
            for (at++; at < challenge.size() && challenge[at] != '"'; at++)
            {
                if (challenge[at] == '\\' && at + 1 < challenge.size())
                    at++;
                value.push_back(challenge[at]);
            }
            at++;
        }
        else
        {
            const size_t end = challenge.find(',', at);
            value = challenge.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // npos after the last parameter is larger than any size, which ends the loop.
            at = end;
        }
        parameters[name] = value;
    }
    return parameters;
}

std::string lower_hex(const unsigned char *bytes, size_t length)
{
    std::string hex;
    for (size_t i = 0; i < length; i++)
        hex += "0123456789abcdef"[bytes[i] >> 4], hex += "0123456789abcdef"[bytes[i] & 15];
    return hex;
}

// Lower-case hex of the digest algorithm ("SHA-256" or "MD5") over text.
std::string hex_digest(const std::string &algorithm, const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any name but SHA-256 selects MD5; take_challenge stores only these two.
    const EVP_MD *type = algorithm == "SHA-256" ? EVP_sha256() : EVP_md5();
    if (EVP_Digest(text.data(), text.size(), digest, &length, type, nullptr) != 1)
        return "";
    return lower_hex(digest, length);
}

} // namespace

digest_session::digest_session(std::string user, std::string password)
    : user(std::move(user)), password(std::move(password))
{
}

bool digest_session::take_challenge(const std::vector<std::string> &challenges)
{
    // The algorithm is the outer loop, so a SHA-256 challenge wins even when an MD5 one is listed
    // before it.
    for (const char *wanted : {"SHA-256", "MD5"})
        for (const std::string &challenge : challenges)
        {
            std::map<std::string, std::string> parameters = digest_parameters(challenge);
            // In HTTP Digest a challenge that names no algorithm means MD5.
            const std::string offered = parameters.count("algorithm") ? parameters["algorithm"] : "MD5";
            if (g_ascii_strcasecmp(offered.c_str(), wanted) != 0 || !parameters.count("nonce") ||
                !parameters.count("realm") || parameters["qop"].find("auth") == std::string::npos)
                continue;
            algorithm = wanted;
            realm = parameters["realm"];
            nonce = parameters["nonce"];
            // The count belongs to the nonce, so a new nonce starts from the beginning.
            count = 0;
            return true;
        }
    return false;
}

std::string digest_session::authorization(const char *method, const char *target)
{
    // Raised before use, as the first request with a nonce must carry 00000001; the 26th carries
    // 0000001a.
    count++;
    char nc[9];
    g_snprintf(nc, sizeof nc, "%08x", count);
    unsigned char random[8] = {};
    RAND_bytes(random, sizeof random);
    const std::string cnonce = lower_hex(random, sizeof random);
    const std::string ha1 = hex_digest(algorithm, user + ":" + realm + ":" + password);
    // The target must be the same text as in the request line, or the server computes another
    // digest.
    const std::string ha2 = hex_digest(algorithm, std::string(method) + ":" + target);
    const std::string response = hex_digest(algorithm, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    // Realm and nonce are the server's and go back as they came; none of the
    // daemon's holds a quote or a backslash.
    return "Digest username=\"" + user + "\", realm=\"" + realm + "\", uri=\"" + target + "\", algorithm=" +
           algorithm + ", nonce=\"" + nonce + "\", nc=" + nc + ", cnonce=\"" + cnonce + "\", qop=auth, response=\"" +
           response + "\"";
}
