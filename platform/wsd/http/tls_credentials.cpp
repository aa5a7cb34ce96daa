/*
 * Reads a certificate file and a key file into memory and has GnuTLS load the pair into temporary
 * credentials, purely to learn whether they parse and match. The temporary credentials are freed
 * on return, and the caller receives the PEM text itself, written to its struct only after every
 * check has passed.
 */
#include "tls_credentials.h"

#include <gnutls/gnutls.h>
#include <string.h>

#include <memory>

#include "wsd_error.h"

namespace {

constexpr gsize max_pem_bytes = 1024 * 1024;

// GLib ends the buffer with a NUL beyond length, so strlen stops there at the latest. A NUL inside
// the file makes it stop sooner: 100 bytes with a NUL at offset 10 give 10, not 100, and the file
// is refused.
gboolean read_pem(const char *path, std::string *out, GError **error)
{
    g_autofree gchar *text = nullptr;
    gsize length = 0;
    g_autoptr(GError) failure = nullptr;
    if (!g_file_get_contents(path, &text, &length, &failure))
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot read %s: %s", path, failure->message);
        return FALSE;
    }
    if (length > max_pem_bytes || strlen(text) != length)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "%s is not a PEM file", path);
        return FALSE;
    }
    out->assign(text, length);
    return TRUE;
}

struct credentials_deleter
{
    void operator()(gnutls_certificate_credentials_t credentials) const
    {
        gnutls_certificate_free_credentials(credentials);
    }
};

} // namespace

gboolean tls_credentials_load(const char *certificate_path, const char *key_path, tls_credentials *out,
                              GError **error)
{
    tls_credentials loaded;
    // The key is not read when the certificate fails, so error is set at most once.
    if (!read_pem(certificate_path, &loaded.certificate, error) || !read_pem(key_path, &loaded.key, error))
        return FALSE;
    gnutls_certificate_credentials_t raw = nullptr;
    if (gnutls_certificate_allocate_credentials(&raw) != GNUTLS_E_SUCCESS)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot set up TLS");
        return FALSE;
    }
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, credentials_deleter> credentials(raw);
    // Both datums point into the strings of loaded, which must stay unchanged until GnuTLS has
    // parsed them.
    gnutls_datum_t certificate = {reinterpret_cast<unsigned char *>(loaded.certificate.data()),
                                  static_cast<unsigned>(loaded.certificate.size())};
    gnutls_datum_t key = {reinterpret_cast<unsigned char *>(loaded.key.data()),
                          static_cast<unsigned>(loaded.key.size())};
    const int result = gnutls_certificate_set_x509_key_mem(credentials.get(), &certificate, &key, GNUTLS_X509_FMT_PEM);
    if (result < 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "cannot use %s with %s: %s", certificate_path, key_path,
                    gnutls_strerror(result));
        return FALSE;
    }
    *out = std::move(loaded);
    return TRUE;
}
