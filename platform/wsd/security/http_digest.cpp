#include "http_digest.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "users.h"

const char http_digest_realm[] = "ONVIF";

namespace {

// Longer than any header a real client sends for us; parsing stays cheap.
constexpr size_t max_header_length = 4096;
constexpr gint64 nonce_lifetime_us = (gint64)300 * G_USEC_PER_SEC;
// A nonce comes from this process's own clock; a little slack for callers
// that read the clock before the nonce was made.
constexpr gint64 future_skew_us = (gint64)5 * G_USEC_PER_SEC;
// About 100 bytes an entry: some 100 KB at most for each loaded user.
constexpr size_t per_user_capacity = 1024;

constexpr gsize key_length = 32;
constexpr gsize time_length = 8;
constexpr gsize random_length = 16;
constexpr gsize mac_length = 16;
constexpr gsize nonce_length = time_length + random_length + mac_length;
// Base64 of nonce_length bytes without its two padding characters.
constexpr gsize encoded_nonce_length = (nonce_length + 2) / 3 * 4 - 2;
static_assert(nonce_length % 3 == 1, "the encoded nonce drops exactly two padding characters");

// The highest nonce count accepted with each of one user's nonces, ordered by
// issue time so the oldest is first.
struct user_counts
{
    std::map<std::pair<gint64, std::string>, guint32> by_issue;
    // Nonces of this user issued no later than this were forgotten while live.
    gint64 floor = G_MININT64;
};

struct digest_state
{
    std::mutex lock;
    bool keyed = false;
    guint8 key[key_length];
    // The latest time any caller gave: under the lock time never goes back, so
    // a nonce dropped as expired by one thread cannot pass as live for another
    // that read the clock a moment earlier.
    gint64 clock = G_MININT64;
    // Only users whose request proved their password have entries.
    std::unordered_map<std::string, user_counts> users;
};

digest_state &process_state(void)
{
    static digest_state state;
    return state;
}

void random_bytes(guint8 *bytes, gsize length)
{
    // Without system randomness nonces and the key could be guessed; there is
    // no safe way on.
    if (RAND_bytes(bytes, (int)length) != 1)
        g_error("no system randomness for HTTP Digest nonces");
}

void copy_server_key(guint8 *key)
{
    digest_state &state = process_state();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.keyed)
    {
        random_bytes(state.key, key_length);
        state.keyed = true;
    }
    memcpy(key, state.key, key_length);
}

void nonce_mac(const guint8 *key, const guint8 *signed_part, guint8 *mac)
{
    g_autoptr(GHmac) hmac = g_hmac_new(G_CHECKSUM_SHA256, key, key_length);
    g_hmac_update(hmac, signed_part, time_length + random_length);
    guint8 digest[32];
    gsize digest_length = sizeof digest;
    g_hmac_get_digest(hmac, digest, &digest_length);
    memcpy(mac, digest, mac_length);
}

std::string encode_nonce(const guint8 *raw)
{
    g_autofree gchar *encoded = g_base64_encode(raw, nonce_length);
    std::string text(encoded, encoded_nonce_length);
    for (char &c : text)
    {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string make_nonce(gint64 now_us)
{
    guint8 key[key_length];
    copy_server_key(key);
    guint8 raw[nonce_length];
    guint64 issued = (guint64)now_us;
    for (gsize i = 0; i < time_length; i++)
        raw[i] = (guint8)(issued >> (8 * (time_length - 1 - i)));
    random_bytes(raw + time_length, random_length);
    nonce_mac(key, raw, raw + time_length + random_length);
    OPENSSL_cleanse(key, sizeof key);
    return encode_nonce(raw);
}

// Whether text is a nonce this process made, and when it made it. Only the one
// canonical spelling of a nonce is taken.
bool open_nonce(const std::string &text, gint64 *issued)
{
    if (text.size() != encoded_nonce_length)
        return false;
    std::string standard = text;
    for (char &c : standard)
    {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (!g_ascii_isalnum(c))
            return false;
    }
    standard += "==";
    gsize length = 0;
    g_autofree guchar *raw = g_base64_decode(standard.c_str(), &length);
    if (length != nonce_length || encode_nonce(raw) != text)
        return false;

    guint8 key[key_length];
    copy_server_key(key);
    guint8 mac[mac_length];
    nonce_mac(key, raw, mac);
    OPENSSL_cleanse(key, sizeof key);
    if (CRYPTO_memcmp(mac, raw + time_length + random_length, mac_length) != 0)
        return false;
    guint64 time = 0;
    for (gsize i = 0; i < time_length; i++)
        time = time << 8 | raw[i];
    *issued = (gint64)time;
    return true;
}

bool is_ows(char c)
{
    return c == ' ' || c == '\t';
}

bool is_tchar(char c)
{
    return c != '\0' && (g_ascii_isalnum(c) || strchr("!#$%&'*+-.^_`|~", c) != NULL);
}

// Visible characters, space, tab and obs-text: what a quoted-string may hold.
bool is_quotable(char c)
{
    unsigned char u = (unsigned char)c;
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

std::string read_token(const char **p)
{
    const char *start = *p;
    while (is_tchar(**p))
        ++*p;
    return std::string(start, (size_t)(*p - start));
}

// A quoted-string starting at its opening quote, escapes undone.
bool read_quoted(const char **p, std::string *value)
{
    std::string text;
    for (const char *c = *p + 1;; c++)
    {
        if (*c == '"')
        {
            *p = c + 1;
            *value = std::move(text);
            return true;
        }
        if (*c == '\\')
            c++;
        if (!is_quotable(*c))
            return false;
        text.push_back(*c);
    }
}

struct auth_param
{
    std::string value;
    bool quoted;
};

// Parameter names are case-insensitive; they are kept in lower case.
using auth_params = std::map<std::string, auth_param>;

// The comma-separated auth-params after the scheme; empty list elements are
// allowed, a repeated name is not.
bool parse_params(const char *p, auth_params *params)
{
    for (;;)
    {
        while (is_ows(*p) || *p == ',')
            p++;
        if (*p == '\0')
            return !params->empty();
        g_autofree gchar *name = g_ascii_strdown(read_token(&p).c_str(), -1);
        if (*name == '\0')
            return false;
        while (is_ows(*p))
            p++;
        if (*p != '=')
            return false;
        p++;
        while (is_ows(*p))
            p++;
        auth_param param;
        param.quoted = *p == '"';
        if (param.quoted)
        {
            if (!read_quoted(&p, &param.value))
                return false;
        }
        else
        {
            param.value = read_token(&p);
            if (param.value.empty())
                return false;
        }
        if (!params->emplace(name, std::move(param)).second)
            return false;
        while (is_ows(*p))
            p++;
        if (*p != '\0' && *p != ',')
            return false;
    }
}

const std::string *param_value(const auth_params &params, const char *name)
{
    auto found = params.find(name);
    return found != params.end() ? &found->second.value : NULL;
}

bool is_attr_char(char c)
{
    return is_tchar(c) && c != '*' && c != '\'' && c != '%';
}

// An ext-value: charset UTF-8, an optional language, percent-encoded bytes.
bool decode_ext_value(const std::string &text, std::string *decoded)
{
    size_t charset_end = text.find('\'');
    if (charset_end == std::string::npos || g_ascii_strcasecmp(text.substr(0, charset_end).c_str(), "UTF-8") != 0)
        return false;
    size_t language_end = text.find('\'', charset_end + 1);
    if (language_end == std::string::npos)
        return false;
    std::string bytes;
    for (size_t i = language_end + 1; i < text.size(); i++)
    {
        if (text[i] == '%')
        {
            int high = i + 1 < text.size() ? g_ascii_xdigit_value(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? g_ascii_xdigit_value(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            bytes.push_back((char)(high * 16 + low));
            i += 2;
        }
        else if (is_attr_char(text[i]))
            bytes.push_back(text[i]);
        else
            return false;
    }
    // Given a length, g_utf8_validate refuses NUL bytes too, which would cut
    // the name short when it is looked up.
    if (!g_utf8_validate(bytes.data(), (gssize)bytes.size(), NULL))
        return false;
    *decoded = std::move(bytes);
    return true;
}

bool user_name(const auth_params &params, std::string *name)
{
    auto plain = params.find("username");
    auto extended = params.find("username*");
    if (plain != params.end() && extended != params.end())
        return false;
    if (plain != params.end())
        *name = plain->second.value;
    else if (extended == params.end() || extended->second.quoted || !decode_ext_value(extended->second.value, name))
        return false;
    return !name->empty();
}

bool parse_algorithm(const std::string *text, http_digest_algorithm *algorithm)
{
    if (text == NULL || g_ascii_strcasecmp(text->c_str(), "MD5") == 0)
        *algorithm = HTTP_DIGEST_MD5;
    else if (g_ascii_strcasecmp(text->c_str(), "SHA-256") == 0)
        *algorithm = HTTP_DIGEST_SHA256;
    else
        return false;
    return true;
}

bool parse_nc(const std::string *text, guint32 *nc)
{
    if (text == NULL || text->size() != 8)
        return false;
    guint32 value = 0;
    for (char c : *text)
    {
        int digit = g_ascii_xdigit_value(c);
        if (digit < 0)
            return false;
        value = value << 4 | (guint32)digit;
    }
    // Counts start at 1: every accepted one must be higher than the last.
    *nc = value;
    return value != 0;
}

bool is_scheme(const std::string &text)
{
    if (text.empty() || !g_ascii_isalpha(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// Whether the digest uri, in origin or absolute form, names the request path.
bool uri_names_path(const std::string &uri, const char *path)
{
    size_t path_start = 0;
    if (uri.empty() || uri[0] != '/')
    {
        size_t scheme_end = uri.find("://");
        if (scheme_end == std::string::npos || !is_scheme(uri.substr(0, scheme_end)))
            return false;
        path_start = uri.find_first_of("/?", scheme_end + 3);
        if (path_start == std::string::npos)
            path_start = uri.size();
    }
    std::string uri_path = uri.substr(path_start, uri.find('?', path_start) - path_start);
    // An absolute form without path asks for the root.
    if (uri_path.empty())
        uri_path = "/";
    return uri_path == path;
}

std::string hex_hash(GChecksumType type, const std::string &text)
{
    g_autoptr(GChecksum) checksum = g_checksum_new(type);
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(text.data()), (gssize)text.size());
    return g_checksum_get_string(checksum);
}

void drop_expired(digest_state &state)
{
    for (auto user = state.users.begin(); user != state.users.end();)
    {
        auto &by_issue = user->second.by_issue;
        while (!by_issue.empty() && by_issue.begin()->first.first + nonce_lifetime_us < state.clock)
            by_issue.erase(by_issue.begin());
        // Once every nonce up to the floor has expired the floor says nothing more.
        if (by_issue.empty() && user->second.floor + nonce_lifetime_us < state.clock)
            user = state.users.erase(user);
        else
            ++user;
    }
}

// Takes nonce count nc for a verified request of user with this nonce.
http_digest_result count_nonce(const std::string &user, const std::string &nonce, gint64 issued, guint32 nc,
                               gint64 now_us)
{
    digest_state &state = process_state();
    std::lock_guard<std::mutex> guard(state.lock);
    state.clock = std::max(state.clock, now_us);
    if (issued + nonce_lifetime_us < state.clock)
        return HTTP_DIGEST_STALE;
    drop_expired(state);

    user_counts &counts = state.users[user];
    auto key = std::make_pair(issued, nonce);
    auto seen = counts.by_issue.find(key);
    if (seen != counts.by_issue.end())
    {
        if (nc <= seen->second)
            return HTTP_DIGEST_REFUSED;
        seen->second = nc;
        return HTTP_DIGEST_OK;
    }
    if (issued <= counts.floor)
        return HTTP_DIGEST_STALE;
    if (counts.by_issue.size() >= per_user_capacity)
    {
        // The oldest nonce goes, which may be this one.
        auto oldest = counts.by_issue.begin();
        if (issued < oldest->first.first)
        {
            counts.floor = issued;
            return HTTP_DIGEST_STALE;
        }
        counts.floor = std::max(counts.floor, oldest->first.first);
        counts.by_issue.erase(oldest);
    }
    counts.by_issue.emplace(std::move(key), nc);
    return HTTP_DIGEST_OK;
}

// The scheme's name, for Digest the rest of the header after it.
bool is_digest_scheme(const char *authorization, const char **rest)
{
    const char *p = authorization;
    while (is_ows(*p))
        p++;
    std::string scheme = read_token(&p);
    if (g_ascii_strcasecmp(scheme.c_str(), "Digest") != 0)
        return false;
    *rest = p;
    return true;
}

} // namespace

std::vector<std::string> http_digest_challenges(gint64 now_us, bool stale)
{
    std::string common = std::string("realm=\"") + http_digest_realm + "\", qop=\"auth\", charset=UTF-8, nonce=\"" +
                         make_nonce(now_us) + "\"" + (stale ? ", stale=true" : "");
    return {"Digest algorithm=SHA-256, " + common, "Digest algorithm=MD5, " + common};
}

std::string http_digest_response(http_digest_algorithm algorithm, const http_digest_fields &fields)
{
    GChecksumType type = algorithm == HTTP_DIGEST_SHA256 ? G_CHECKSUM_SHA256 : G_CHECKSUM_MD5;
    std::string a1_hash = hex_hash(type, fields.user + ":" + fields.realm + ":" + fields.password);
    std::string a2_hash = hex_hash(type, fields.method + ":" + fields.uri);
    return hex_hash(type, a1_hash + ":" + fields.nonce + ":" + fields.nc + ":" + fields.cnonce + ":" + fields.qop +
                              ":" + a2_hash);
}

bool http_digest_names_scheme(const char *authorization)
{
    const char *rest = NULL;
    return authorization != NULL && is_digest_scheme(authorization, &rest);
}

bool http_digest_user_name(const char *authorization, std::string *user)
{
    const char *rest = NULL;
    auth_params params;
    return authorization != NULL && is_digest_scheme(authorization, &rest) &&
           strnlen(authorization, max_header_length + 1) <= max_header_length && is_ows(*rest) &&
           parse_params(rest, &params) && user_name(params, user);
}

http_digest_result http_digest_check(const char *authorization, const char *method, const char *path, gint64 now_us,
                                     std::string *user, wsd_user_level *level)
{
    const char *rest = NULL;
    if (authorization == NULL || !is_digest_scheme(authorization, &rest))
        return HTTP_DIGEST_NONE;
    auth_params params;
    if (strnlen(authorization, max_header_length + 1) > max_header_length || !is_ows(*rest) ||
        !parse_params(rest, &params))
        return HTTP_DIGEST_REFUSED;

    http_digest_fields fields;
    http_digest_algorithm algorithm;
    guint32 nc = 0;
    const std::string *nc_text = param_value(params, "nc");
    const std::string *realm = param_value(params, "realm");
    const std::string *qop = param_value(params, "qop");
    const std::string *nonce = param_value(params, "nonce");
    const std::string *uri = param_value(params, "uri");
    const std::string *cnonce = param_value(params, "cnonce");
    const std::string *response = param_value(params, "response");
    const std::string *userhash = param_value(params, "userhash");
    if (!user_name(params, &fields.user) || !parse_algorithm(param_value(params, "algorithm"), &algorithm) ||
        !parse_nc(nc_text, &nc) || realm == NULL || *realm != http_digest_realm || qop == NULL || *qop != "auth" ||
        nonce == NULL || uri == NULL || cnonce == NULL || cnonce->empty() || response == NULL ||
        (userhash != NULL && g_ascii_strcasecmp(userhash->c_str(), "false") != 0))
        return HTTP_DIGEST_REFUSED;

    gint64 issued = 0;
    if (!open_nonce(*nonce, &issued) || issued > now_us + future_skew_us || !uri_names_path(*uri, path))
        return HTTP_DIGEST_REFUSED;

    const std::shared_ptr<const wsd_user> found = users_find(fields.user.c_str());
    if (found == NULL)
        return HTTP_DIGEST_WRONG;
    fields.realm = *realm;
    fields.password = found->password;
    fields.method = method;
    fields.uri = *uri;
    fields.nonce = *nonce;
    fields.nc = *nc_text;
    fields.cnonce = *cnonce;
    fields.qop = *qop;
    std::string expected = http_digest_response(algorithm, fields);
    g_autofree gchar *given = g_ascii_strdown(response->c_str(), -1);
    // Constant time, so response timing tells nothing about the expected digest.
    if (strlen(given) != expected.size() || CRYPTO_memcmp(given, expected.data(), expected.size()) != 0)
        return HTTP_DIGEST_WRONG;

    http_digest_result result = count_nonce(fields.user, *nonce, issued, nc, now_us);
    if (result == HTTP_DIGEST_OK)
    {
        *user = fields.user;
        *level = found->level;
    }
    return result;
}

void http_digest_reset(void)
{
    digest_state &state = process_state();
    std::lock_guard<std::mutex> guard(state.lock);
    state.keyed = false;
    OPENSSL_cleanse(state.key, key_length);
    state.clock = G_MININT64;
    state.users.clear();
}
