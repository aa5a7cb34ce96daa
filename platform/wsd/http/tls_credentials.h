// The certificate and key of the TLS listeners, read and checked at start-up.
#pragma once

#include <glib.h>

#include <string>

// PEM certificate chain and private key of the TLS listeners.
struct tls_credentials
{
    std::string certificate;
    std::string key;
};

// Reads the PEM certificate (chain) and private key files and checks that
// they parse and belong together. FALSE with error set, naming the file and
// GnuTLS's reason, otherwise; no key material is ever put in a message.
gboolean tls_credentials_load(const char *certificate_path, const char *key_path, tls_credentials *out,
                              GError **error);
