// TEnvstavrel::SendMail and what it needs: the letter in MIME form, the SMTP client and
// the fallback through the archiver and the command-line mailer.

#include "Umailsender.h"

#include "Ufolders.h"
#include "Uenvstavrel.h"
#include "Umyutilites.h"
#include "Uprocesses.h"
#include "Uscramble.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kCp1251 = QByteArrayLiteral("windows-1251");
const QByteArray kUtf8 = QByteArrayLiteral("UTF-8");
constexpr int kHeaderLine = 76;
constexpr int kMailerPort = 25;
// libcurl before 8.2 spells the option with three Ls.
#if LIBCURL_VERSION_NUM >= 0x080200
constexpr CURLoption kAllowRecipientFailures = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption kAllowRecipientFailures = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

// The one CURL handle, kept by the environment from the first letter on.
class TSmtpClient final : public TMailObject {
public:
    TSmtpClient() : handle(curl_easy_init()) {}
    ~TSmtpClient() override
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    TSmtpClient(const TSmtpClient &) = delete;
    TSmtpClient &operator=(const TSmtpClient &) = delete;

    CURL *handle;
};

// The letter as it goes to the server, read out by libcurl's upload callback.
class TMailMessage final : public TMailObject {
public:
    QByteArray text;
    qsizetype sent = 0;

    void Clear()
    {
        text.clear();
        sent = 0;
    }
};

struct TLetter {
    QString sender;
    QStringList recipients;
    QString replyTo;
    QString subject;
    QString body; // CR LF line breaks
    QString attachmentPath;
    QString attachmentName;
    QByteArray attachment;
    bool hasAttachment = false;
};

// A text in the letter's character set: windows-1251 where it holds the text, UTF-8 where it
// does not (Tatar or Kazakh letters would otherwise arrive as "?").
struct TCharsetText {
    QByteArray charset;
    QByteArray bytes;
};

TCharsetText InCharset(const QString &text)
{
    const QByteArray cp1251 = ToWindows1251(text);
    if (cp1251.count('?') == text.count(u'?'))
        return {kCp1251, cp1251};
    return {kUtf8, text.toUtf8()};
}

template<typename T>
T *Keep(std::unique_ptr<TMailObject> &slot)
{
    auto *kept = dynamic_cast<T *>(slot.get());
    if (!kept) {
        slot = std::make_unique<T>();
        kept = static_cast<T *>(slot.get());
    }
    return kept;
}

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QByteArray EncodedWord(const QByteArray &charset, const QByteArray &bytes)
{
    return "=?" + charset + "?B?" + bytes.toBase64() + "?=";
}

// Where the next piece of at most `limit` bytes ends: never inside a UTF-8 character.
qsizetype PieceEnd(const QByteArray &bytes, qsizetype at, qsizetype limit, bool utf8)
{
    qsizetype end = std::min(bytes.size(), at + limit);
    if (utf8)
        while (end < bytes.size() && end > at + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
    return end;
}

// A parameter value (a file name): as it is when plain ASCII, otherwise encoded words.
QByteArray ParameterValue(const QString &value)
{
    bool plain = true;
    for (const QChar c : value)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    if (plain)
        return '"' + value.toLatin1() + '"';
    const TCharsetText text = InCharset(value);
    constexpr qsizetype kChunk = 39; // 52 base64 characters: a word of at most 64
    QByteArray out = "\"";
    for (qsizetype at = 0; at < text.bytes.size();) {
        const qsizetype end = PieceEnd(text.bytes, at, kChunk, text.charset == kUtf8);
        if (at > 0)
            out += ' ';
        out += EncodedWord(text.charset, text.bytes.mid(at, end - at));
        at = end;
    }
    return out + '"';
}

QString CrLfText(const QString &text)
{
    QString copy = text;
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    copy.replace(u'\r', u'\n');
    copy.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return copy;
}

QByteArray BuildMessage(const TLetter &letter)
{
    const QByteArray boundary = "=_stavrel_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const TCharsetText body = InCharset(letter.body);
    QByteArray m;
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + kCrLf;
    m += "From: " + EncodeHeaderText(kMailFromName, 6) + " <" + letter.sender.toUtf8() + '>' + kCrLf;
    if (!letter.replyTo.isEmpty())
        m += "Reply-To: " + letter.replyTo.toUtf8() + kCrLf;
    m += "To: " + letter.recipients.join(QStringLiteral(",\r\n ")).toUtf8() + kCrLf;
    if (!letter.subject.isEmpty())
        m += "Subject: " + EncodeHeaderText(letter.subject, 9) + kCrLf;
    else
        m += "Subject:" + kCrLf;
    m += "MIME-Version: 1.0" + kCrLf;
    m += "Content-Type: multipart/mixed;" + kCrLf + " boundary=\"" + boundary + '"' + kCrLf;
    m += kCrLf;
    // The message's own text stands before the first part, where readers do not show it.
    if (!body.bytes.isEmpty())
        m += "=?" + body.charset + "?B?" + Base64Encode(body.bytes) + "?=" + kCrLf;

    if (letter.hasAttachment) {
        const QByteArray name = ParameterValue(letter.attachmentName);
        m += kCrLf + "--" + boundary + kCrLf;
        m += "Content-Type: application/octet-stream;" + kCrLf + " name=" + name + kCrLf;
        m += "Content-Transfer-Encoding: base64" + kCrLf;
        m += "Content-Disposition: attachment;" + kCrLf + " filename=" + name + kCrLf;
        m += kCrLf + Base64Encode(letter.attachment) + kCrLf;
    }
    m += kCrLf + "--" + boundary + kCrLf;
    m += "Content-Type: text/plain; charset=\"" + body.charset + '"' + kCrLf;
    m += "Content-Transfer-Encoding: base64" + kCrLf;
    m += kCrLf + Base64Encode(body.bytes) + kCrLf;
    m += kCrLf + "--" + boundary + "--" + kCrLf;
    return m;
}

size_t ReadMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *message = static_cast<TMailMessage *>(user);
    const auto left = static_cast<size_t>(message->text.size() - message->sent);
    const size_t n = std::min(left, size * count);
    std::memcpy(buffer, message->text.constData() + message->sent, n);
    message->sent += static_cast<qsizetype>(n);
    return n;
}

QString SmtpUrl(const TMailSettings &settings)
{
    QString host = settings.server;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QString scheme = settings.tls == TMailTls::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp");
    // The path of an SMTP address is the name given in EHLO.
    return scheme + QStringLiteral("://") + host + u':' + QString::number(settings.port) + u'/' + kMailHeloName;
}

// The server's answers, watched on libcurl's debug channel: the addresses RCPT refused, and
// the last answer, which tells why the server refused the letter when it did.
struct TRecipientWatch {
    QString pending; // the address of the RCPT awaiting its answer
    QStringList refused;
    QByteArrayList answer; // the lines of the last answer
    bool answerGoesOn = false; // its last line so far was "NNN-": more lines follow
    // The farewell after a failure is answered too: that answer is not the reason.
    bool quitting = false;
};

void WatchAnswer(TRecipientWatch &watch, const QByteArray &data)
{
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!watch.answerGoesOn)
            watch.answer.clear();
        watch.answer.append(line);
        watch.answerGoesOn = line.size() > 3 && line[3] == '-';
    }
}

// The server's reason when its last answer refused (4xx, 5xx), line by line as it gave it
// ("554 5.7.1 Message refused"). Empty otherwise.
QString RefusalOfServer(const TRecipientWatch &watch)
{
    if (watch.answer.isEmpty() || !(watch.answer.first().startsWith('4') || watch.answer.first().startsWith('5')))
        return QString();
    QStringList lines;
    for (const QByteArray &line : watch.answer)
        lines.append(QString::fromUtf8(line.left(3) + ' ' + line.mid(4).trimmed()).trimmed());
    return lines.join(u'\n');
}

int WatchRecipients(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *watch = static_cast<TRecipientWatch *>(user);
    const QByteArray line(data, static_cast<qsizetype>(size));
    if (type == CURLINFO_HEADER_OUT)
        watch->quitting = line.startsWith("QUIT");
    else if (type == CURLINFO_HEADER_IN && !watch->quitting)
        WatchAnswer(*watch, line);
    if (type == CURLINFO_HEADER_OUT && line.startsWith("RCPT TO:")) {
        const qsizetype open = line.indexOf('<');
        const qsizetype close = line.indexOf('>', open);
        watch->pending = open >= 0 && close > open ? QString::fromUtf8(line.mid(open + 1, close - open - 1)) : QString();
    } else if (type == CURLINFO_HEADER_IN && !watch->pending.isEmpty()) {
        if (!line.startsWith('2'))
            watch->refused.append(watch->pending);
        watch->pending.clear();
    }
    return 0;
}

struct TSmtpOutcome {
    QString error; // empty when the letter went
    QStringList refused;
};

// Sends over SMTP to the recipients the server accepts. Every stage is bounded, so a server
// that does not greet, answer or read ends the attempt within seconds.
TSmtpOutcome SendBySmtp(TSmtpClient &client, TMailMessage &message, const TMailSettings &settings,
                        const QStringList &recipients)
{
    CURL *curl = client.handle;
    if (!curl)
        return {QStringLiteral("libcurl не запущена"), {}};
    curl_easy_reset(curl);

    const QByteArray url = SmtpUrl(settings).toUtf8();
    const QByteArray account = settings.account.toUtf8();
    QByteArray password = UnscrambleText(settings.password).toUtf8();
    const QByteArray from = '<' + settings.sender.toUtf8() + '>';
    curl_slist *rcpt = nullptr;
    for (const QString &address : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + address.toUtf8() + '>').constData());
    char error[CURL_ERROR_SIZE] = {};
    TRecipientWatch watch;
    const TMailTimeouts &timeouts = MailTimeouts();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // The connection with the greeting and the log-in, each answer, and a transfer that stalls.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.answerSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stallSeconds));
    // A new connection for every letter, closed after it.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    if (settings.tls == TMailTls::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!account.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, account.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // One refused address does not keep the letter from the others.
    curl_easy_setopt(curl, kAllowRecipientFailures, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, WatchRecipients);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &watch);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &message);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.text.size()));

    message.sent = 0;
    const CURLcode code = curl_easy_perform(curl);

    // Nothing of the letter's set-up may outlive it: the handle still points at these.
    curl_easy_reset(curl);
    curl_slist_free_all(rcpt);
    password.fill('\0');

    if (code == CURLE_OK && watch.refused.size() < recipients.size())
        return {QString(), watch.refused};
    // The server's own words say more than libcurl's "Weird server reply".
    QString text = RefusalOfServer(watch);
    if (text.isEmpty())
        text = QString::fromUtf8(error);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return {text, {}};
}

QString HelperProgram(const QString &binFolder, const QString &name)
{
    const QFileInfo own(binFolder + u'/' + name);
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

const QString kNotSent = QStringLiteral("Письмо не отправлено.\n");
const QString kMailingNotSent = QStringLiteral("Рассылка: не отправлено писем: %1");

// Addresses as the callers write them: separated by ";" or ",", blanks around them ignored.
QStringList SplitAddresses(const QString &to)
{
    QStringList out;
    for (const QString &address : to.split(QRegularExpression(QStringLiteral("[;,]"))))
        if (const QString trimmed = address.trimmed(); !trimmed.isEmpty())
            out.append(trimmed);
    return out;
}

// Checks the caller's texts and reads the attachment: the refusal for the user, or an empty
// text and the letter ready to send.
QString ValidateLetter(const TMailLetter &in, const TMailSettings &settings, TLetter *letter)
{
    // A line break would start a header of its own.
    if (HasLineBreak(in.subject))
        return QStringLiteral("В теме письма не может быть перевода строки.");
    if (HasLineBreak(in.to))
        return QStringLiteral("В адресах получателей не может быть перевода строки.");
    if (HasLineBreak(in.replyTo))
        return QStringLiteral("В адресе ответа не может быть перевода строки.");
    letter->recipients = SplitAddresses(in.to);
    if (letter->recipients.isEmpty())
        return QStringLiteral("Не указан адрес получателя.");
    if (!settings.password.isEmpty() && UnscrambleText(settings.password).isEmpty())
        return kMailPasswordUnreadable;
    letter->sender = settings.sender;
    letter->replyTo = in.replyTo;
    letter->subject = in.subject;
    letter->body = CrLfText(in.body);
    if (!in.attachment.isEmpty()) {
        QFile file(in.attachment);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Не удалось прочитать файл вложения:\n") + in.attachment;
        letter->attachment = file.readAll();
        letter->attachmentPath = in.attachment;
        letter->attachmentName = QFileInfo(in.attachment).fileName();
        letter->hasAttachment = true;
    }
    return QString();
}

// The fallback: the text and the attachment, packed, through the command-line mailer. The
// mailer's failure for the user, or an empty text when it took the letter.
QString SendByFallback(TEnvstavrel &env, const TLetter &letter, const TMailSettings &settings, const QString &body)
{
    const QString mailFolder = env.MailFolder();
    QDir().mkpath(mailFolder);
    DeleteFolderContents(mailFolder, QStringLiteral("*.*"));
    const QString infoFile = mailFolder + QStringLiteral("/info.txt");
    {
        QFile info(infoFile);
        if (info.open(QIODevice::WriteOnly | QIODevice::Truncate))
            info.write(body.toUtf8() + '\n');
    }
    if (letter.hasAttachment) {
        const QString copy = mailFolder + u'/' + letter.attachmentName;
        QFile::remove(copy);
        QFile::copy(letter.attachmentPath, copy);
    }

    QDir().mkpath(env.TmpFolder());
    const QString archive = env.TmpFolder() + QStringLiteral("/mail.zip");
    QFile::remove(archive); // a new archive, not one added to
    QStringList archiverArguments{QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-tzip"), archive};
    for (const QFileInfo &file : QDir(mailFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        archiverArguments.append(file.absoluteFilePath());
    // The archive carries the text and the attachment: without it the mailer would send a letter
    // without them. 7-Zip's code 1 is a warning; the archive is made.
    const int archived = RunAndWait(HelperProgram(env.BinFolder(), QStringLiteral("7z")), archiverArguments);
    if (archived < 0 || archived > 1 || !QFileInfo::exists(archive))
        return QStringLiteral("не запущена: архиватор не создал архив письма");

    // The mailer takes its recipients separated by commas.
    QStringList mailerArguments{infoFile, QStringLiteral("-to"), letter.recipients.join(u','),
                                QStringLiteral("-subject"), letter.subject, QStringLiteral("-server"), settings.server};
    if (settings.port != kMailerPort)
        mailerArguments << QStringLiteral("-port") << QString::number(settings.port);
    mailerArguments << QStringLiteral("-u") << settings.account << QStringLiteral("-f") << settings.sender
                    << QStringLiteral("-attach") << archive << QStringLiteral("-replyto") << letter.replyTo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMailerPasswordVariable), UnscrambleText(settings.password));
    const int code = RunAndWait(HelperProgram(env.BinFolder(), QStringLiteral("blat")), mailerArguments, environment);
    if (code == 0)
        return QString();
    return code < 0 ? QStringLiteral("не запустилась или завершилась аварийно")
                    : QStringLiteral("завершилась с кодом ") + QString::number(code);
}

QString RefusedText(const QStringList &refused)
{
    return QStringLiteral("Почтовый сервер не принял адреса: ") + refused.join(QStringLiteral(", ")) + u'.';
}

} // namespace

TMailTimeouts &MailTimeouts()
{
    static TMailTimeouts timeouts;
    return timeouts;
}

TMailSettings TMailSettings::Read(const IniFile &ini)
{
    TMailSettings s;
    s.server = ini.readString(kMailSection, QStringLiteral("server")).trimmed();
    s.port = ini.readInteger(kMailSection, QStringLiteral("port"), 25);
    s.account = ini.readString(kMailSection, QStringLiteral("account")).trimmed();
    s.password = ini.readString(kMailSection, QStringLiteral("password")).trimmed();
    s.sender = ini.readString(kMailSection, QStringLiteral("sender")).trimmed();
    const QString tls = ini.readString(kMailSection, QStringLiteral("tls")).trimmed().toLower();
    if (tls == QLatin1String("off"))
        s.tls = TMailTls::Off;
    else if (tls == QLatin1String("smtps"))
        s.tls = TMailTls::Implicit;
    else
        s.tls = TMailTls::StartTls; // also for a value we do not know: never plain by mistake
    return s;
}

QByteArray EncodeHeaderText(const QString &text, int used)
{
    if (text.isEmpty())
        return QByteArray();
    const TCharsetText encoded = InCharset(text);
    const bool utf8 = encoded.charset == kUtf8;
    const int overhead = static_cast<int>(encoded.charset.size()) + 7; // "=?" "?B?" "?="
    // Whole groups of three bytes to a word, so no word but the last carries padding.
    const auto chunkFor = [&](int taken) {
        return std::max(utf8 ? 6 : 3, (kHeaderLine - taken - overhead) / 4 * 3);
    };
    QByteArray out;
    qsizetype at = 0;
    int chunk = chunkFor(used);
    while (at < encoded.bytes.size()) {
        const qsizetype end = PieceEnd(encoded.bytes, at, chunk, utf8);
        if (at > 0)
            out += "\r\n ";
        out += EncodedWord(encoded.charset, encoded.bytes.mid(at, end - at));
        at = end;
        chunk = chunkFor(1);
    }
    return out;
}

TMailResult TEnvstavrel::DeliverMail(const TMailLetter &in)
{
    TMailResult result;
    const TMailSettings settings = TMailSettings::Read(Settings());
    TLetter letter;
    result.notSentReason = ValidateLetter(in, settings, &letter);
    if (!result.notSentReason.isEmpty())
        return result;

    TSmtpClient *client = Keep<TSmtpClient>(SmtpClient());
    TMailMessage *message = Keep<TMailMessage>(MailMessage());
    message->Clear();
    message->text = BuildMessage(letter);
    const TSmtpOutcome smtp = SendBySmtp(*client, *message, settings, letter.recipients);
    message->Clear();
    if (smtp.error.isEmpty()) {
        result.outcome = TMailOutcome::Sent;
        result.refused = smtp.refused;
        return result;
    }
    result.smtpError = smtp.error;
    const QString mailerError = SendByFallback(*this, letter, settings, in.body);
    if (mailerError.isEmpty()) {
        result.outcome = TMailOutcome::SentByFallback;
        return result;
    }
    result.notSentReason = QStringLiteral("Почтовый сервер: ") + smtp.error + QStringLiteral("\nПрограмма рассылки ")
        + mailerError + u'.';
    return result;
}

TMailOutcome TEnvstavrel::SendMail(const QString &to, const QString &subject, const QString &replyTo,
                                   const QString &attachment, const QString &body)
{
    const TMailResult result = DeliverMail({to, subject, replyTo, attachment, body});
    // A letter that left, by SMTP or through the mailer, is not told of; what did not reach
    // its addresses is.
    if (result.outcome == TMailOutcome::NotSent)
        ShowError(kNotSent + result.notSentReason);
    else if (!result.refused.isEmpty())
        ShowInfo(RefusedText(result.refused));
    return result.outcome;
}

TMailingTally TEnvstavrel::SendMailing(const QList<TMailLetter> &letters)
{
    TMailingTally tally;
    QStringList refused, reasons;
    for (const TMailLetter &letter : letters) {
        const TMailResult result = DeliverMail(letter);
        refused += result.refused;
        if (result.outcome == TMailOutcome::NotSent && !reasons.contains(result.notSentReason))
            reasons << result.notSentReason;
        switch (result.outcome) {
        case TMailOutcome::Sent: ++tally.sent; break;
        case TMailOutcome::SentByFallback: ++tally.sentByFallback; break;
        case TMailOutcome::NotSent: ++tally.notSent; break;
        }
    }
    // As for one letter: only what did not reach its addresses is told, once for the mailing,
    // with each reason once.
    QStringList told;
    if (tally.notSent > 0)
        told << kMailingNotSent.arg(tally.notSent) << reasons;
    if (!refused.isEmpty())
        told << RefusedText(refused);
    if (tally.notSent > 0)
        ShowError(told.join(u'\n'));
    else if (!told.isEmpty())
        ShowInfo(told.join(u'\n'));
    return tally;
}
