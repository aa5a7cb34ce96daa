#include "username_token.h"

#include <openssl/crypto.h>
#include <string.h>

#include <string>

#include "users.h"
#include "wsseapi.h"

namespace {

constexpr gsize sha1_length = 20;
// wsseapi.h names the Base64 encoding type but not this one.
const char hex_binary_uri[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#HexBinary";

gboolean decode_hex(const char *text, std::string *bytes)
{
    size_t length = strlen(text);
    if (length % 2 != 0)
        return FALSE;
    std::string decoded;
    for (size_t i = 0; i < length; i += 2)
    {
        int high = g_ascii_xdigit_value(text[i]);
        int low = g_ascii_xdigit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return FALSE;
        decoded.push_back((char)(high * 16 + low));
    }
    *bytes = std::move(decoded);
    return TRUE;
}

std::string decode_base64(const char *text)
{
    gsize length = 0;
    g_autofree guchar *decoded = g_base64_decode(text, &length);
    return std::string(reinterpret_cast<const char *>(decoded), length);
}

// The nonce's bytes as the digest covers them: the WS-Security default is
// Base64, and gSOAP's clients may send hex.
gboolean decode_nonce(const struct wsse__EncodedString *nonce, std::string *bytes)
{
    if (nonce == NULL || nonce->__item == NULL)
        return FALSE;
    std::string decoded;
    if (nonce->EncodingType == NULL || strcmp(nonce->EncodingType, wsse_Base64BinaryURI) == 0)
        decoded = decode_base64(nonce->__item);
    else if (strcmp(nonce->EncodingType, hex_binary_uri) != 0 || !decode_hex(nonce->__item, &decoded))
        return FALSE;
    if (decoded.empty())
        return FALSE;
    *bytes = std::move(decoded);
    return TRUE;
}

// Reads count digits at *text as a number and moves past them.
gboolean read_number(const char **text, int count, int *value)
{
    int number = 0;
    for (int i = 0; i < count; i++)
    {
        if (!g_ascii_isdigit((*text)[i]))
            return FALSE;
        number = number * 10 + ((*text)[i] - '0');
    }
    *text += count;
    *value = number;
    return TRUE;
}

gboolean read_char(const char **text, char expected)
{
    if (**text != expected)
        return FALSE;
    (*text)++;
    return TRUE;
}

// The zone of an xsd:dateTime as seconds east of UTC: none (UTC), Z, or
// (+|-)hh:mm up to 14:00 either way.
gboolean read_zone(const char **text, gint64 *offset_s)
{
    *offset_s = 0;
    if (**text == '\0' || read_char(text, 'Z'))
        return TRUE;
    const int sign = **text == '-' ? -1 : 1;
    int hours = 0;
    int minutes = 0;
    if ((!read_char(text, '+') && !read_char(text, '-')) || !read_number(text, 2, &hours) || !read_char(text, ':') ||
        !read_number(text, 2, &minutes))
        return FALSE;
    if (minutes > 59 || hours > 14 || (hours == 14 && minutes != 0))
        return FALSE;
    *offset_s = sign * (hours * 3600 + minutes * 60);
    return TRUE;
}

// Created as microseconds since the epoch: an xsd:dateTime
// YYYY-MM-DDThh:mm:ss(.fraction)?(Z|(+|-)hh:mm)?, UTC without a zone. By hand
// rather than with g_date_time_new_from_iso8601, which also takes week and
// ordinal dates and a space for the T. 24:00:00 and leap seconds are refused:
// no client sends them. A year before 1 is well-formed but no clock is near
// it, so it is refused too.
gboolean parse_created(const char *created, gint64 *time_us)
{
    if (created == NULL)
        return FALSE;
    const char *text = created;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!read_number(&text, 4, &year) || !read_char(&text, '-') || !read_number(&text, 2, &month) ||
        !read_char(&text, '-') || !read_number(&text, 2, &day) || !read_char(&text, 'T') ||
        !read_number(&text, 2, &hour) || !read_char(&text, ':') || !read_number(&text, 2, &minute) ||
        !read_char(&text, ':') || !read_number(&text, 2, &second))
        return FALSE;
    if (!g_date_valid_dmy((GDateDay)day, (GDateMonth)month, (GDateYear)year) || hour > 23 || minute > 59 || second > 59)
        return FALSE;
    gint64 microseconds = 0;
    if (read_char(&text, '.'))
    {
        if (!g_ascii_isdigit(*text))
            return FALSE;
        // Digits past the sixth are finer than the clock counts.
        for (gint64 scale = G_USEC_PER_SEC / 10; g_ascii_isdigit(*text); text++, scale /= 10)
            microseconds += (*text - '0') * scale;
    }
    gint64 offset_s = 0;
    if (!read_zone(&text, &offset_s) || *text != '\0')
        return FALSE;
    g_autoptr(GDateTime) utc = g_date_time_new_utc(year, month, day, hour, minute, second);
    if (utc == NULL)
        return FALSE;
    *time_us = (g_date_time_to_unix(utc) - offset_s) * G_USEC_PER_SEC + microseconds;
    return TRUE;
}

// The digest as sent, decoded: SHA-1 long or nothing.
gboolean decode_digest(const char *supplied_base64, std::string *digest)
{
    std::string supplied = decode_base64(supplied_base64);
    if (supplied.size() != sha1_length)
        return FALSE;
    *digest = std::move(supplied);
    return TRUE;
}

gboolean digest_matches(const std::string &supplied, const std::string &nonce, const char *created,
                        const std::string &password)
{
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(nonce.data()), (gssize)nonce.size());
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(created), (gssize)strlen(created));
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(password.data()), (gssize)password.size());
    guint8 expected[sha1_length];
    gsize expected_length = sizeof expected;
    g_checksum_get_digest(checksum, expected, &expected_length);

    // Constant time, so response timing tells nothing about the expected digest.
    return CRYPTO_memcmp(expected, supplied.data(), sha1_length) == 0;
}

} // namespace

// gSOAP's soap_wsse_verify_Password is not used: it accepts PasswordText,
// compares digests with memcmp, accepts a Created up to nine minutes old and
// keeps an unbounded replay list.
token_verdict username_token_check(const struct _wsse__UsernameToken *token, gint64 now, replay_memory *memory,
                                   wsd_user_level *level)
{
    *level = WSD_USER_ANONYMOUS;
    if (token == NULL || token->Username == NULL || token->Password == NULL || token->Password->__item == NULL)
        return TOKEN_UNUSABLE;
    // A Password without Type is PasswordText, which would expose the password
    // to anyone on the path.
    if (token->Password->Type == NULL || strcmp(token->Password->Type, wsse_PasswordDigestURI) != 0)
        return TOKEN_UNUSABLE;

    std::string nonce;
    std::string digest;
    gint64 created_us = 0;
    if (!decode_nonce(token->Nonce, &nonce) || !parse_created(token->wsu__Created, &created_us) ||
        !decode_digest(token->Password->__item, &digest))
        return TOKEN_UNUSABLE;
    if (created_us < now - replay_window_us || created_us > now + replay_window_us)
        return TOKEN_OUT_OF_WINDOW;

    const std::shared_ptr<const wsd_user> user = users_find(token->Username);
    if (user == NULL || !digest_matches(digest, nonce, token->wsu__Created, user->password))
        return TOKEN_WRONG;

    // Only a token that proved its password gets to take room in the memory.
    const replay_token seen = {reinterpret_cast<const guint8 *>(nonce.data()), nonce.size(), token->wsu__Created,
                               reinterpret_cast<const guint8 *>(digest.data()), digest.size()};
    if (replay_memory_remember(memory, user->password, seen, created_us, now) != REPLAY_FRESH)
        return TOKEN_REPLAYED;
    *level = user->level;
    return TOKEN_ACCEPTED;
}
