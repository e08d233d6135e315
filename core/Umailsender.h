#pragma once
// Sending a letter (TEnvstavrel::SendMail): SMTP through libcurl; when that fails, the
// text and the attachment are packed by the archiver and handed to the command-line mailer.
//
// The mail settings live in the program's settings file, section "mail":
//   server    SMTP host, also the mailer's -server           (default empty)
//   port      SMTP port, also the mailer's -port when not 25  (default 25)
//   account   SMTP login, also the mailer's -u               (default empty: no login)
//   password  the account password in the pair form that UnscrambleText reads
//             (written by MakeUnscrambleForm); never shown, logged or put on a command line;
//             one not in that form sends no letter (kMailPasswordUnreadable)
//   sender    the From address, also the mailer's -f         (default empty)
//   tls       "starttls" (default), "smtps" (TLS from the first byte) or "off"
//
// Addresses may be separated by ";" or ","; the server's refusal of some of them does not
// keep the letter from the others.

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
// Why a letter is not sent when the stored password cannot be read back (not pairs of a
// character and a digit): it would go out without the account's password.
inline const QString kMailPasswordUnreadable = QStringLiteral(
    "Пароль почтового ящика в файле настроек (раздел «mail», ключ «password») записан не в том виде, в каком "
    "его хранит программа.");

// How long each stage of sending over SMTP may take before the fallback takes the letter: the
// connection with the greeting and log-in, each answer of the server, and a transfer that
// moves no byte. The program keeps these; tests shorten them.
struct TMailTimeouts {
    int connectMs = 20000;
    int answerSeconds = 30;
    int stallSeconds = 30;
};
TMailTimeouts &MailTimeouts();

// A header text as encoded words, each at most 75 characters, folded with CR LF and a blank
// so that no line passes 76 characters; `used` is how much of the first line the header
// name already takes ("Subject: " is 9). Windows-1251 words ("=?windows-1251?B?...?=") when
// that holds the text, otherwise UTF-8 words that never split a character.
// An empty text gives an empty result.
QByteArray EncodeHeaderText(const QString &text, int used);
