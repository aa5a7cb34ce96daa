/*
 * Takes an RTSP URI apart in stages: checks on the raw text, then GLib's parse, then the decoding
 * of the userinfo, with *split written after the last of them. The shown URI is cut out of the
 * client's own text, not rebuilt from the parsed parts, so the rest of it stays byte for byte.
 */
#include "receiver_uri.h"

#include <string.h>

namespace {

gboolean refuse(GError **error, const char *reason)
{
    g_set_error(error, RECEIVERS_ERROR, RECEIVERS_ERROR_INVALID, "MediaUri %s", reason);
    return FALSE;
}

bool printable_ascii(const std::string &text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    return true;
}

// A userinfo part decoded, or nullopt when it holds a bad escape, a NUL, a
// control character or text that is not UTF-8.
std::optional<std::string> decoded(const char *part)
{
    // A missing part counts as an empty one, so a URI without userinfo ends up without
    // credentials.
    if (part == nullptr)
        return std::string();
    g_autofree gchar *text = g_uri_unescape_string(part, nullptr);
    if (text == nullptr || !g_utf8_validate(text, -1, nullptr))
        return std::nullopt;
    // Bytes from 0x80 up pass, being valid UTF-8 by now: %C3%A9 is taken, %0A is not.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != 0; c++)
        if (*c < 0x20 || *c == 0x7f)
            return std::nullopt;
    return std::string(text);
}

// text without the userinfo of its authority (and the '@' after it).
std::string without_userinfo(const std::string &text)
{
    const size_t authority = text.find("://") + 3;
    const size_t end = text.find_first_of("/?#", authority);
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < authority)
        return text;
    return text.substr(0, authority) + text.substr(at + 1);
}

} // namespace

gboolean receiver_uri_split(const std::string &text, receiver_uri *split, GError **error)
{
    if (text.empty())
        return refuse(error, "is empty");
    if (text.size() > receiver_uri_max)
        return refuse(error, "is longer than the device takes (MaximumRTSPURILength)");
    if (!printable_ascii(text))
        return refuse(error, "holds a blank, a control character or a character that is not percent-encoded");
    if (g_ascii_strncasecmp(text.c_str(), "rtsp://", 7) != 0 && g_ascii_strncasecmp(text.c_str(), "rtsps://", 8) != 0)
        return refuse(error, "is not an rtsp:// or rtsps:// URI");

    g_autofree gchar *user = nullptr;
    g_autofree gchar *password = nullptr;
    g_autofree gchar *host = nullptr;
    gint port = -1;
    // The parts come back still encoded, so an escaped ':' or '@' in a password cannot shift where
    // they are cut. A URI without a port leaves port at -1, which passes the test for 0.
    if (!g_uri_split_with_user(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED),
                               nullptr, &user, &password, nullptr, &host, &port, nullptr, nullptr, nullptr, nullptr))
        return refuse(error, "is not a valid URI");
    if (host == nullptr || *host == '\0')
        return refuse(error, "names no host");
    if (port == 0)
        return refuse(error, "names port 0");

    const std::optional<std::string> user_text = decoded(user);
    const std::optional<std::string> password_text = decoded(password);
    if (!user_text || !password_text)
        return refuse(error, "has userinfo that does not decode to text");
    if (user_text->empty() && !password_text->empty())
        return refuse(error, "has a password without a user name");

    split->shown = without_userinfo(text);
    split->credentials.reset();
    if (!user_text->empty())
        split->credentials = receiver_credentials{*user_text, *password_text};
    return TRUE;
}
