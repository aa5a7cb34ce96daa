/*
 * Builds one WS-Security header per call from a new nonce, the current time and the password. The
 * digest is taken over the raw nonce, but the header carries it in base64, as it does the digest.
 * Created must be the same text in both places, or the receiver computes another digest.
 */
#include "username_token.h"

#include <glib.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

std::string username_token_header(const std::string &user, const std::string &password,
                                  created_precision precision)
{
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return "";
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    g_autofree gchar *seconds = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
    // The clock is read once, so the seconds and the fraction belong to the same moment. Padding
    // to six digits keeps the fraction right: 42 microseconds gives ".000042Z", not ".42Z".
    g_autofree gchar *created = precision == created_precision::seconds
                                    ? g_strdup_printf("%sZ", seconds)
                                    : g_strdup_printf("%s.%06dZ", seconds, g_date_time_get_microsecond(now));

    // The explicit length keeps zero bytes in the nonce, which would otherwise end the string
    // early. The order nonce, Created, password is fixed by the digest's definition.
    std::string signed_text(reinterpret_cast<const char *>(nonce), sizeof nonce);
    signed_text += created;
    signed_text += password;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(signed_text.data()), signed_text.size(), digest);
    g_autofree gchar *digest_text = g_base64_encode(digest, sizeof digest);
    g_autofree gchar *nonce_text = g_base64_encode(nonce, sizeof nonce);
    // The user name is the generator's own, plain ASCII: no escaping needed.
    return std::string("<wsse:Security"
                       " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                       "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
                       " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
                       "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>") +
           user +
           "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest_text +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
           nonce_text + "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}
