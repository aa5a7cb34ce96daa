/*
 * Builds SOAP requests with a WS-Security username token as text and feeds them to a gSOAP context
 * in memory, with no socket involved. A token_spec goes through request_envelope, which has
 * security_header work out nonce, Created and password before the XML is joined up. The resulting
 * string then goes to receive_request, which resets the context, sets the HTTP side and parses. A
 * context can serve many requests one after another, but what was decoded from one is gone once
 * the next begins.
 */
#include "soap_request.h"

#include <openssl/evp.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace {

const char password_digest_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char password_text_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
const char base64_encoding[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
const char hex_encoding[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#HexBinary";

std::string base64(const std::string &bytes)
{
    g_autofree gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    return text;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes)
    {
        // High half first: byte 0xAF gives "af". The loop variable is unsigned so that bytes above
        // 127 still index within digits.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// Computed with OpenSSL, independently of the device side's own code.
std::string sha1(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), NULL) != 1)
        throw std::runtime_error("EVP_Digest failed");
    // Raw bytes, 20 for SHA-1, not hex. The length is passed because a digest may contain zero
    // bytes.
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string random_nonce(void)
{
    std::string bytes;
    // The upper bound of g_random_int_range is exclusive, so bytes run from 0 to 255.
    for (int i = 0; i < 16; i++)
        bytes.push_back((char)g_random_int_range(0, 256));
    return bytes;
}

// Whole seconds in UTC; an offset of -360 gives a time six minutes ago.
std::string created_now(gint64 offset_seconds)
{
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    g_autoptr(GDateTime) created = g_date_time_add_seconds(now, (gdouble)offset_seconds);
    g_autofree gchar *text = g_date_time_format(created, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}

std::string security_header(const token_spec &spec)
{
    // With nonce_bytes empty, two envelopes from the same spec differ; sending a token again needs
    // fixed bytes or the same envelope string.
    std::string nonce = spec.nonce_bytes.empty() ? random_nonce() : spec.nonce_bytes;
    std::string created;
    if (spec.created)
        created = spec.created_text != NULL ? spec.created_text : created_now(spec.created_offset_seconds);

    std::string xml = "<wsse:Security s:mustUnderstand=\"true\"><wsse:UsernameToken>";
    xml += "<wsse:Username>" + std::string(spec.username) + "</wsse:Username>";
    switch (spec.kind)
    {
    case password_kind::digest:
    {
        // The digest covers the raw nonce bytes, not their encoded form, then Created exactly as
        // sent, then the password. A nonce or Created left out of the token adds nothing here
        // either. The password must not be NULL, whatever the kind.
        std::string digested = (spec.nonce != nonce_kind::absent ? nonce : "") + created + spec.password;
        xml += std::string("<wsse:Password Type=\"") + password_digest_type + "\">" + base64(sha1(digested)) +
               "</wsse:Password>";
        break;
    }
    case password_kind::text:
        xml += std::string("<wsse:Password Type=\"") + password_text_type + "\">" + spec.password + "</wsse:Password>";
        break;
    case password_kind::untyped:
        xml += std::string("<wsse:Password>") + spec.password + "</wsse:Password>";
        break;
    }
    if (spec.nonce == nonce_kind::base64)
        xml += std::string("<wsse:Nonce EncodingType=\"") + base64_encoding + "\">" + base64(nonce) + "</wsse:Nonce>";
    else if (spec.nonce == nonce_kind::hex)
        xml += std::string("<wsse:Nonce EncodingType=\"") + hex_encoding + "\">" + hex(nonce) + "</wsse:Nonce>";
    if (spec.created)
        xml += "<wsu:Created>" + created + "</wsu:Created>";
    xml += "</wsse:UsernameToken></wsse:Security>";
    return xml;
}

} // namespace

std::string request_envelope(const token_spec &spec)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                      " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                      "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
                      " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
                      "oasis-200401-wss-wssecurity-utility-1.0.xsd\""
                      " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\">";
    if (spec.username != NULL)
        xml += "<s:Header>" + security_header(spec) + "</s:Header>";
    xml += "<s:Body><trp:GetServiceCapabilities/></s:Body></s:Envelope>";
    return xml;
}

soap_context_ptr new_security_context(void)
{
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE));
    if (!soap)
        throw std::runtime_error("soap_new1 failed");
    wsd_security_attach(soap.get());
    return soap;
}

int receive_request(struct soap *soap, const std::string &envelope)
{
    // An address of each request's own: the failed logins some tests make on
    // purpose never slow down the requests of another.
    static std::atomic<unsigned> requests{0};
    const std::string address = "2001:db8:ffff::" + std::to_string(++requests);
    const wsd_http_credentials no_http = {"POST", "/onvif/services", "", address.c_str()};
    return receive_request(soap, envelope, no_http);
}

int receive_request(struct soap *soap, const std::string &envelope, const wsd_http_credentials &http)
{
    // Frees the previous request's data, managed C++ objects first. Done on entry rather than on
    // return, so the caller can still read the decoded header afterwards.
    soap_destroy(soap);
    soap_end(soap);
    wsd_security_begin_request(soap, &http);
    std::istringstream input(envelope);
    soap->is = &input;
    int result = soap_begin_serve(soap);
    // The stream is a local, so the context must not keep pointing to it.
    soap->is = NULL;
    return result;
}
