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
#include <QStandardPaths>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kWordStart = QByteArrayLiteral("=?windows-1251?B?");
const QByteArray kWordEnd = QByteArrayLiteral("?=");
constexpr int kHeaderLine = 76;
constexpr int kMailerPort = 25;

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
    QByteArray body; // windows-1251, CR LF line breaks
    QString attachmentName;
    QByteArray attachment;
    bool hasAttachment = false;
};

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

QByteArray EncodedWord(const QByteArray &bytes)
{
    return kWordStart + bytes.toBase64() + kWordEnd;
}

// A parameter value (a file name): as it is when plain ASCII, otherwise encoded words.
QByteArray ParameterValue(const QString &value)
{
    bool plain = true;
    for (const QChar c : value)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    if (plain)
        return '"' + value.toLatin1() + '"';
    const QByteArray bytes = ToWindows1251(value);
    constexpr qsizetype kChunk = 42; // 56 base64 characters: a word of 75
    QByteArray out = "\"";
    for (qsizetype i = 0; i < bytes.size(); i += kChunk) {
        if (i > 0)
            out += ' ';
        out += EncodedWord(bytes.mid(i, kChunk));
    }
    return out + '"';
}

QByteArray CrLfText(const QString &text)
{
    QString copy = text;
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    copy.replace(u'\r', u'\n');
    copy.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return ToWindows1251(copy);
}

QByteArray BuildMessage(const TLetter &letter)
{
    const QByteArray boundary = "=_stavrel_" + QUuid::createUuid().toByteArray(QUuid::Id128);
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
    if (!letter.body.isEmpty())
        m += kWordStart + Base64Encode(letter.body) + kWordEnd + kCrLf;

    if (letter.hasAttachment) {
        const QByteArray name = ParameterValue(letter.attachmentName);
        m += kCrLf + "--" + boundary + kCrLf;
        m += "Content-Type: application/octet-stream;" + kCrLf + " name=" + name + kCrLf;
        m += "Content-Transfer-Encoding: base64" + kCrLf;
        m += "Content-Disposition: attachment;" + kCrLf + " filename=" + name + kCrLf;
        m += kCrLf + Base64Encode(letter.attachment) + kCrLf;
    }
    m += kCrLf + "--" + boundary + kCrLf;
    m += "Content-Type: text/plain; charset=\"windows-1251\"" + kCrLf;
    m += "Content-Transfer-Encoding: base64" + kCrLf;
    m += kCrLf + Base64Encode(letter.body) + kCrLf;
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

// Sends over SMTP. Returns the failure's text, or an empty text when the letter went.
QString SendBySmtp(TSmtpClient &client, TMailMessage &message, const TMailSettings &settings,
                   const QStringList &recipients)
{
    CURL *curl = client.handle;
    if (!curl)
        return QStringLiteral("libcurl не запущена");
    curl_easy_reset(curl);

    const QByteArray url = SmtpUrl(settings).toUtf8();
    const QByteArray account = settings.account.toUtf8();
    QByteArray password = UnscrambleText(settings.password).toUtf8();
    const QByteArray from = '<' + settings.sender.toUtf8() + '>';
    curl_slist *rcpt = nullptr;
    for (const QString &address : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + address.toUtf8() + '>').constData());
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kMailConnectTimeoutMs));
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

    if (code == CURLE_OK)
        return QString();
    QString text = QString::fromUtf8(error);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return text;
}

QString HelperProgram(const QString &binFolder, const QString &name)
{
    const QFileInfo own(binFolder + u'/' + name);
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

} // namespace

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
    const QByteArray bytes = ToWindows1251(text);
    const int overhead = static_cast<int>(kWordStart.size() + kWordEnd.size());
    // Whole groups of three bytes to a word, so no word but the last carries padding.
    const auto chunkFor = [&](int taken) {
        return std::max(3, (kHeaderLine - taken - overhead) / 4 * 3);
    };
    QByteArray out;
    qsizetype at = 0;
    int chunk = chunkFor(used);
    while (at < bytes.size()) {
        if (at > 0)
            out += "\r\n ";
        out += EncodedWord(bytes.mid(at, chunk));
        at += chunk;
        chunk = chunkFor(1);
    }
    return out;
}

TMailOutcome TEnvstavrel::SendMail(const QString &to, const QString &subject, const QString &replyTo,
                                   const QString &attachment, const QString &body)
{
    const QString notSent = QStringLiteral("Письмо не отправлено.\n");
    // A line break would start a header of its own.
    if (HasLineBreak(subject)) {
        ShowError(notSent + QStringLiteral("В теме письма не может быть перевода строки."));
        return TMailOutcome::NotSent;
    }
    if (HasLineBreak(to)) {
        ShowError(notSent + QStringLiteral("В адресах получателей не может быть перевода строки."));
        return TMailOutcome::NotSent;
    }
    if (HasLineBreak(replyTo)) {
        ShowError(notSent + QStringLiteral("В адресе ответа не может быть перевода строки."));
        return TMailOutcome::NotSent;
    }

    TLetter letter;
    for (const QString &address : SplitToList(to, QStringLiteral(";"))) {
        const QString trimmed = address.trimmed();
        if (!trimmed.isEmpty())
            letter.recipients.append(trimmed);
    }
    if (letter.recipients.isEmpty()) {
        ShowError(notSent + QStringLiteral("Не указан адрес получателя."));
        return TMailOutcome::NotSent;
    }
    const TMailSettings settings = TMailSettings::Read(Settings());
    letter.sender = settings.sender;
    letter.replyTo = replyTo;
    letter.subject = subject;
    letter.body = CrLfText(body);
    if (!attachment.isEmpty()) {
        QFile file(attachment);
        if (!file.open(QIODevice::ReadOnly)) {
            ShowError(notSent + QStringLiteral("Не удалось прочитать файл вложения:\n") + attachment);
            return TMailOutcome::NotSent;
        }
        letter.attachment = file.readAll();
        letter.attachmentName = QFileInfo(attachment).fileName();
        letter.hasAttachment = true;
    }

    TSmtpClient *client = Keep<TSmtpClient>(SmtpClient());
    TMailMessage *message = Keep<TMailMessage>(MailMessage());
    message->Clear();
    message->text = BuildMessage(letter);
    const QString smtpError = SendBySmtp(*client, *message, settings, letter.recipients);
    message->Clear();
    if (smtpError.isEmpty()) {
        ShowInfo(QStringLiteral("Письмо отправлено."));
        return TMailOutcome::Sent;
    }

    // The fallback: the text and the attachment, packed, through the command-line mailer.
    const QString mailFolder = MailFolder();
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
        QFile::copy(attachment, copy);
    }

    QDir().mkpath(TmpFolder());
    const QString archive = TmpFolder() + QStringLiteral("/mail.zip");
    QFile::remove(archive); // a new archive, not one added to
    QStringList archiverArguments{QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-tzip"), archive};
    for (const QFileInfo &file : QDir(mailFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        archiverArguments.append(file.absoluteFilePath());
    RunAndWait(HelperProgram(BinFolder(), QStringLiteral("7z")), archiverArguments);

    QStringList mailerArguments{infoFile, QStringLiteral("-to"), to, QStringLiteral("-server"), settings.server};
    if (settings.port != kMailerPort)
        mailerArguments << QStringLiteral("-port") << QString::number(settings.port);
    mailerArguments << QStringLiteral("-u") << settings.account << QStringLiteral("-f") << settings.sender
                    << QStringLiteral("-attach") << archive << QStringLiteral("-replyto") << replyTo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMailerPasswordVariable), UnscrambleText(settings.password));
    const int mailerCode = RunAndWait(HelperProgram(BinFolder(), QStringLiteral("blat")), mailerArguments, environment);

    if (mailerCode == 0) {
        ShowInfo(QStringLiteral("Почтовый сервер не принял письмо:\n") + smtpError
                 + QStringLiteral("\nПисьмо отправлено программой рассылки."));
        return TMailOutcome::SentByFallback;
    }
    const QString mailerError = mailerCode < 0 ? QStringLiteral("не запустилась или завершилась аварийно")
                                               : QStringLiteral("завершилась с кодом ") + QString::number(mailerCode);
    ShowError(notSent + QStringLiteral("Почтовый сервер: ") + smtpError + QStringLiteral("\nПрограмма рассылки ")
              + mailerError + u'.');
    return TMailOutcome::NotSent;
}
