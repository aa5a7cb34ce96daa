// One request over TLS on a connection of its own, the certificate not
// checked (the load generator made it), and a self-signed certificate for
// the TLS listener under load.
#pragma once

#include <glib.h>

#include <string>

// Writes a fresh self-signed certificate and its key as PEM files; false
// when they cannot be made.
bool write_self_signed_certificate(const std::string &certificate_path, const std::string &key_path);

// Connects to 127.0.0.1:port, sends request, reads the answer to its end
// (the request asks the server to close) before deadline; the HTTP status,
// 0 on any failure.
int tls_exchange(int port, const std::string &request, gint64 deadline);
