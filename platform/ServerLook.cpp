/*
 * Asks a PostgreSQL server for TLS, takes the certificate it presents and checks it against one
 * root file. The result starts as Unknown, and a failure at any step before the signature check
 * returns it unchanged. Signatures are verified first with the dates ignored, then the dates of
 * the verified chain are compared with the clock, which tells an expired certificate from one of
 * another root.
 */
#include "ServerLook.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace servertrust {

namespace {

struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A TCP connection to host:port within `seconds`, left blocking with that bound on each read
// and write.
bool Open(Socket &s, const QString &host, const QString &port, int seconds)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) != 0)
        return false;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> all(found, &freeaddrinfo);
    for (addrinfo *a = found; a; a = a->ai_next) {
        Socket attempt;
        // Non-blocking, so that connect returns at once and poll can bound the wait. The bound
        // starts anew for each address tried.
        attempt.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (attempt.fd < 0)
            continue;
        if (::connect(attempt.fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                continue;
            pollfd p{attempt.fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A connect that failed also makes the socket ready, so poll alone proves nothing:
            // SO_ERROR holds the outcome, 0 for success.
            if (::poll(&p, 1, seconds * 1000) != 1
                || getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                continue;
        }
        const int flags = fcntl(attempt.fd, F_GETFL);
        fcntl(attempt.fd, F_SETFL, flags & ~O_NONBLOCK);
        const timeval bound{seconds, 0};
        setsockopt(attempt.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(attempt.fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        // The caller's socket takes the descriptor and `attempt` gets its -1, so the destructor at
        // the end of the loop body leaves the connection open.
        std::swap(s.fd, attempt.fd);
        return true;
    }
    return false;
}

QDateTime Time(const ASN1_TIME *t)
{
    tm parts{};
    if (!t || ASN1_TIME_to_tm(t, &parts) != 1)
        return {};
    // tm counts years from 1900 and months from 0: 125 and 2 become March 2025.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

} // namespace

CertificateLook LookAtServerCertificate(const QString &host, const QString &port, const QString &rootPath, int seconds)
{
    CertificateLook look;
    // A zero timeval would mean no timeout on the socket, and a negative one would let poll wait
    // for ever.
    if (seconds <= 0)
        seconds = 10;
    Socket s;
    if (!Open(s, host, port, seconds))
        return look;
    // PostgreSQL's SSLRequest: length 8, code 80877103; "S" means TLS follows.
    static const unsigned char request[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    char answer = 0;
    // Just one byte is read: what follows belongs to the TLS handshake and must stay in the socket
    // for OpenSSL.
    if (::send(s.fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request || ::recv(s.fd, &answer, 1, 0) != 1
        || answer != 'S')
        return look;

    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!context)
        return look;
    // Nothing is checked in the handshake: the certificate is judged below, whatever it is.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), &SSL_free);
    if (!tls || SSL_set_fd(tls.get(), s.fd) != 1)
        return look;
    const QByteArray name = host.toUtf8();
    SSL_set_tlsext_host_name(tls.get(), name.constData());
    const bool shaken = SSL_connect(tls.get()) == 1;
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(shaken ? SSL_get1_peer_certificate(tls.get()) : nullptr,
                                                                  &X509_free);
    // OpenSSL's error queue belongs to the thread; entries left here could be taken by its next
    // user for errors of their own.
    ERR_clear_error();
    if (!certificate)
        return look;

    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                                &X509_STORE_CTX_free);
    // The chain the server sent only helps to build the path; the trusted root comes from the
    // file. `check` borrows that chain from `tls`, so `tls` must outlive it.
    if (!store || !check || X509_STORE_load_file(store.get(), QFile::encodeName(rootPath).constData()) != 1
        || X509_STORE_CTX_init(check.get(), store.get(), certificate.get(), SSL_get_peer_cert_chain(tls.get())) != 1) {
        ERR_clear_error();
        return look;
    }
    // The signatures up to the root, the dates aside: they are looked at one by one after.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(check.get()), X509_V_FLAG_NO_CHECK_TIME);
    const bool signedByRoot = X509_verify_cert(check.get()) == 1;
    ERR_clear_error();
    if (!signedByRoot) {
        look.verdict = CertificateLook::OtherRoot;
        return look;
    }
    look.verdict = CertificateLook::Valid;
    // Leaf first, then its issuers up to the root, so with several out of date the one nearest the
    // server decides. `check` owns the chain.
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(check.get());
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        const X509 *c = sk_X509_value(chain, i);
        if (X509_cmp_current_time(X509_get0_notAfter(c)) < 0) {
            look = {CertificateLook::Expired, Time(X509_get0_notAfter(c))};
            break;
        }
        if (X509_cmp_current_time(X509_get0_notBefore(c)) > 0) {
            look = {CertificateLook::NotYetValid, Time(X509_get0_notBefore(c))};
            break;
        }
    }
    // Closed without a word more: no startup message, nothing of the login.
    return look;
}

} // namespace servertrust
