#pragma once
// How the database server proves who it is before a password goes to it: TLS with its
// certificate checked against the region's root certificate and its name against the server's
// address (libpq's sslmode verify-full). libpq does the checking; this says where the root is,
// which paths it may take, and what a refusal means.

#include <QString>

namespace servertrust {

// The file of the region's root certificate when the settings name none: beside the
// executables (as the trusted key of the code), unless a test says otherwise.
inline const QString kRootFileName = QStringLiteral("stavrel-root.crt");
QString defaultRootPath();
void setDefaultRootPath(const QString &path); // empty restores the default

// The root that a connection uses: the setting's path (a relative one from the program
// folder), or the default one when the setting is empty.
QString rootPath(const QString &setting, const QString &programFolder);

// Why the root at `path` cannot be used, empty when it can: a file that is missing or holds no
// certificate would only make every login fail. Any path is carried whole (driverOption).
QString rootRefusal(const QString &path);

// The path as a value of libpq's options: in apostrophes, an apostrophe or backslash in it
// escaped.
QString quotedOption(const QString &value);
// The same as a value inside the driver's pqopt, which decodes %xx: quotedOption with every
// byte but letters, digits and "-._~" percent-encoded. Whatever the path holds ("%27", ";",
// "+", quotes, blanks), libpq gets that path and no option of it.
QString driverOption(const QString &value);

// Why the server was refused, from a failed login's SQLSTATE and message. The driver gives
// every refused login SQLSTATE 08001, the reason only in libpq's text (in English or, under
// a Russian locale, as libpq translates it; OpenSSL's own part is never translated).
enum class Refusal {
    None,     // not a refusal of the server's proof (a wrong password, a server down, ...)
    NotSigned, // its certificate is not signed by the root
    WrongName, // its certificate is for another name than the one connected to
    NoTls,    // it offers no TLS
    BadRoot,  // libpq could not read the root
};
Refusal refusal(const QString &sqlState, const QString &message);

} // namespace servertrust
