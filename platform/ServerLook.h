#pragma once
// The program's own look at a database server's certificate, after libpq refused it with
// OpenSSL's one reason for an expired certificate and for one of another root alike
// ("certificate verify failed"): which of them it was, so that the user is told. Nothing of
// a login goes to the server: after PostgreSQL's request for TLS and a handshake that checks
// nothing, the connection is closed before any startup message.

#include <QDateTime>
#include <QString>

namespace servertrust {

struct CertificateLook {
    enum Verdict {
        Unknown,     // not seen: the server did not answer, or offered no TLS, or no certificate
        OtherRoot,   // not signed by the root (its dates aside)
        Expired,     // signed by the root, its time over (`when`: the end)
        NotYetValid, // signed by the root, its time not begun (`when`: the beginning)
        Valid,       // signed by the root and within its dates
    } verdict = Unknown;
    QDateTime when; // UTC
};

// Looks at the certificate of the server at host:port against the root certificate file,
// waiting at most `seconds` for the connection and for each answer.
CertificateLook LookAtServerCertificate(const QString &host, const QString &port, const QString &rootPath,
                                        int seconds);

} // namespace servertrust
