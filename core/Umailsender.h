#pragma once
// Sending a letter (TEnvstavrel::SendMail): SMTP through libcurl; when that fails, the
// text and the attachment are packed by the archiver and handed to the command-line mailer.
//
// The mail settings live in the program's settings file, section "mail":
//   server    SMTP host, also the mailer's -server           (default empty)
//   port      SMTP port, also the mailer's -port when not 25  (default 25)
//   account   SMTP login, also the mailer's -u               (default empty: no login)
//   password  the account password in the pair form that UnscrambleText reads
//             (written by MakeUnscrambleForm); never shown, logged or put on a command line
//   sender    the From address, also the mailer's -f         (default empty)
//   tls       "starttls" (default), "smtps" (TLS from the first byte) or "off"

#include "IniFile.h"

#include <QByteArray>
#include <QString>

enum class TMailTls { Off, StartTls, Implicit };

struct TMailSettings {
    QString server;
    int port = 25;
    QString account;
    QString password; // as stored: the pair form
    QString sender;
    TMailTls tls = TMailTls::StartTls;

    static TMailSettings Read(const IniFile &ini);
};

inline const QString kMailSection = QStringLiteral("mail");
// The mailer finds the account password here, never among its arguments.
inline const char kMailerPasswordVariable[] = "STAVREL_MAIL_PASSWORD";
inline const QString kMailHeloName = QStringLiteral("TelvoMailSender");
inline const QString kMailFromName = QStringLiteral("Программа сорвель");
constexpr int kMailConnectTimeoutMs = 100000;

// A header text as windows-1251 encoded words ("=?windows-1251?B?...?="), each at most 75
// characters, folded with CR LF and a blank so that no line passes 76 characters; `used`
// is how much of the first line the header name already takes ("Subject: " is 9).
// An empty text gives an empty result.
QByteArray EncodeHeaderText(const QString &text, int used);
