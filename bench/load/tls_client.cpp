/*
 * Makes the listener's certificate and runs single HTTPS exchanges against it. Each exchange opens
 * its own socket and TLS session, while the client context is shared by them all. OpenSSL objects
 * and the socket sit in holders, so the early returns release whatever was made so far.
 */
#include "tls_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "loopback_connect.h"

namespace {

template <typename T, void (*release)(T *)> struct releaser
{
    void operator()(T *p) const
    {
        release(p);
    }
};
template <typename T, void (*release)(T *)> using holder = std::unique_ptr<T, releaser<T, release>>;

// BIO_free returns an int, so this wrapper gives it the void signature that releaser takes.
void free_bio(BIO *bio)
{
    BIO_free(bio);
}

bool write_pem(const std::string &path, bool (*write)(BIO *, void *), void *what)
{
    holder<BIO, free_bio> file(BIO_new_file(path.c_str(), "w"));
    return file && write(file.get(), what);
}

// Socket timeouts for what is left until deadline, at least a millisecond.
void bound_by(int fd, gint64 deadline)
{
    // The floor of 1000 microseconds matters because a zero timeval means no timeout at all. With
    // 2500000 left, the bound is 2 s and 500000 us.
    const gint64 left = MAX(deadline - g_get_monotonic_time(), 1000);
    const timeval bound = {static_cast<time_t>(left / G_USEC_PER_SEC),
                           static_cast<suseconds_t>(left % G_USEC_PER_SEC)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

SSL_CTX *client_context()
{
    // Built once, on the first call, and kept for the life of the process; a failed build is kept
    // too, as null.
    static SSL_CTX *context = [] {
        SSL_CTX *made = SSL_CTX_new(TLS_client_method());
        if (made)
            SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        return made;
    }();
    return context;
}

struct socket_holder
{
    int fd;
    ~socket_holder()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

bool write_self_signed_certificate(const std::string &certificate_path, const std::string &key_path)
{
    holder<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    holder<X509, X509_free> certificate(X509_new());
    if (!key || !certificate)
        return false;
    X509 *x = certificate.get();
    // X.509 versions count from zero, so 2 means v3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer equal to subject is what makes the certificate self-issued. The signature covers the
    // fields set above, so signing has to come last.
    X509_set_issuer_name(x, name);
    if (X509_sign(x, key.get(), EVP_sha256()) == 0)
        return false;
    // The certificate is written only if the key was.
    return write_pem(
               key_path,
               [](BIO *bio, void *k) {
                   return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr,
                                                   nullptr) == 1;
               },
               key.get()) &&
           write_pem(
               certificate_path, [](BIO *bio, void *c) { return PEM_write_bio_X509(bio, static_cast<X509 *>(c)) == 1; },
               x);
}

int tls_exchange(int port, const std::string &request, gint64 deadline)
{
    SSL_CTX *context = client_context();
    // Declared before session, so the SSL object is freed first and the descriptor closed after
    // it; SSL_set_fd leaves closing to the caller.
    socket_holder connection{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!context || connection.fd < 0)
        return 0;
    bound_by(connection.fd, deadline);
    // The request goes out in one record; Nagle would hold it back.
    int on = 1;
    setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (loopback_connect(connection.fd, nullptr, port) != 0)
        return 0;
    holder<SSL, SSL_free> session(SSL_new(context));
    if (!session || SSL_set_fd(session.get(), connection.fd) != 1 || SSL_connect(session.get()) != 1 ||
        SSL_write(session.get(), request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
        return 0;
    std::string answer;
    char buffer[16384];
    int got;
    // A close, an error and a timeout all end this loop alike, so the text gathered is checked
    // below.
    while ((got = SSL_read(session.get(), buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    int status = 0;
    // "Envelope>" matches the end of a SOAP envelope tag whatever its prefix. A fault with an
    // envelope still gives its own status: "HTTP/1.1 400 ..." returns 400, while an answer without
    // one returns 0.
    if (answer.find("Envelope>") == std::string::npos || sscanf(answer.c_str(), "HTTP/1.1 %d", &status) != 1)
        return 0;
    return status;
}
