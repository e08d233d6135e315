/*
 * Checks mail sending from the encoding of headers and attachments up to delivery, either to a
 * loopback SMTP server or through the fallback, which packs the letter with 7z and hands it to the
 * command-line mailer blat. The sending tests put the server's port into the settings, send, and
 * then judge by what was left behind: the letter SmtpSink stored, the files the fake programs
 * wrote and the dialogs the recorder caught. A server must be started before Configure, since its
 * port is known only then.
 */
#include "DialogsRecorder.h"
#include "EnvironmentObjectFixture.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "Uenvstavrel.h"
#include "Umailsender.h"
#include "Uprocesses.h"
#include "Uscramble.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

namespace {

QByteArray ReadAll(const QString &path) { return readBytes(path); }
bool WriteAll(const QString &path, const QByteArray &bytes) { return writeBytes(path, bytes); }

// ---- base64 and helper programs ----

TEST(Base64Encode, BreaksLinesEvery64CharactersWithoutATrailingBreak)
{
    // Three bytes become four characters, so 48 bytes fill one line of 64 and the 49th byte opens
    // a second line with a padded group of 4. For 100 bytes there are 136 characters: 64, 64 and
    // 8.
    const struct {
        int bytes;
        QList<int> lines;
    } cases[] = {{0, {}}, {1, {4}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {100, {64, 64, 8}}};
    for (const auto &c : cases) {
        QByteArray data(c.bytes, '\0');
        for (int i = 0; i < c.bytes; ++i)
            data[i] = static_cast<char>(i * 7);
        const QByteArray encoded = Base64Encode(data);
        QList<int> lengths;
        // Splitting an empty array still yields one empty item; the check inside keeps the list of
        // lengths empty for no input.
        for (const QByteArray &line : encoded.split('\n'))
            if (!encoded.isEmpty())
                lengths.append(static_cast<int>(line.size() - (line.endsWith('\r') ? 1 : 0)));
        EXPECT_EQ(lengths, c.lines) << c.bytes;
        EXPECT_FALSE(encoded.endsWith('\n')) << c.bytes;
        // replace() changes the array in place, so it works on a copy and leaves `encoded` as it
        // is.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray(encoded).replace("\r\n", "")), data) << c.bytes;
    }
}

TEST(RunAndWait, PassesEachArgumentWholeAndGivesTheExitCode)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args"));
    // Blanks, quotes and shell characters would be split or interpreted if the arguments went
    // through a command line. The empty one would vanish altogether.
    const QStringList arguments{QStringLiteral("a b"), QStringLiteral("\"q\""), QStringLiteral("$(x);|y"), QString()};
    // After `-c script`, the shell takes the next word as $0, so the extra "sh" fills that place
    // and "$@" holds exactly the arguments under test.
    const int code = RunAndWait(QStringLiteral("/bin/sh"),
                                QStringList{QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\" > \"$OUT\"; exit 7"),
                                            QStringLiteral("sh")} + arguments,
                                [&] {
                                    // The output path travels in the environment so that it does
                                    // not mix with the arguments being checked. The system's
                                    // variables are kept alongside it.
                                    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                                    e.insert(QStringLiteral("OUT"), out);
                                    return e;
                                }());
    EXPECT_EQ(code, 7);
    // The empty last argument shows up as an empty last line, so the file ends in two line breaks.
    EXPECT_EQ(QString::fromUtf8(ReadAll(out)), arguments.join(u'\n') + u'\n');
}

TEST(RunAndWait, ReturnsWhenTheProgramCannotStart)
{
    // A program that never started gives -1, which stays apart from the exit codes 0 and 7 seen in
    // the other tests.
    EXPECT_EQ(RunAndWait(QStringLiteral("/nonexistent/program"), {}), -1);
}

TEST(RunAndWait, ServesEventsBetweenSteps)
{
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(5);
    // Nothing else in this test runs an event loop, so the timer can only fire from inside
    // RunAndWait during the 0.3 seconds of sleep.
    EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")}, QProcessEnvironment::systemEnvironment(), 20), 0);
    EXPECT_GT(fired, 0);
}

// ---- header encoding ----

TEST(EncodeHeaderText, SplitsIntoShortWordsOnFoldedLinesThatDecodeWhole)
{
    const QString texts[] = {
        QStringLiteral("Отчёт"),
        QStringLiteral("Сведения о педагогических работниках образовательных учреждений района за 2023-2024 "
                       "учебный год и о курсах повышения квалификации"),
        QString(200, u'Ж'),
    };
    // Anchored at both ends, so a line has to consist of exactly one encoded word.
    const QRegularExpression word(QStringLiteral("^=\\?windows-1251\\?B\\?([A-Za-z0-9+/=]+)\\?=$"));
    for (const QString &text : texts) {
        // The 9 is the length of "Subject: ", which takes room on the first line only. The caller
        // writes the header name and the function has to allow for it.
        const QByteArray header = "Subject: " + EncodeHeaderText(text, 9);
        QByteArray decoded;
        for (const QByteArray &line : header.split('\n')) {
            const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
            EXPECT_LE(bare.size(), 76) << bare.constData();
            // A continuation line starts with one blank, the fold, which does not belong to the
            // word. The limits of 75 for a word and 76 for a line are those of RFC 2047.
            const QByteArray w = bare.startsWith("Subject: ") ? bare.mid(9) : bare.mid(1);
            EXPECT_LE(w.size(), 75);
            const auto m = word.match(QString::fromLatin1(w));
            ASSERT_TRUE(m.hasMatch()) << w.constData();
            // The words are decoded one at a time and then joined, so each has to hold complete
            // base64 groups with its own padding.
            decoded += QByteArray::fromBase64(m.captured(1).toLatin1());
        }
        EXPECT_EQ(decoded, ToWindows1251(text));
    }
    // An empty text gives no word at all, not an encoded word with nothing in it.
    EXPECT_TRUE(EncodeHeaderText(QString(), 9).isEmpty());
}

TEST(EncodeHeaderText, TextsBeyondWindows1251GoAsUtf8WordsThatNeverSplitALetter)
{
    // The charset is chosen for the whole text: one letter outside windows-1251 turns every word
    // of it to UTF-8. The last case puts an emoji, a surrogate pair in QString and four bytes in
    // UTF-8, among two-byte letters, so that a cut by units or by bytes is noticed.
    const struct {
        QString text;
        const char *charset;
    } cases[] = {
        {QStringLiteral("Отчёт школ района"), "windows-1251"},
        {QStringLiteral("Мәгариф бүлеге: җәмгыять һәм өлкә, ңгүә"), "UTF-8"},          // Tatar
        {QStringLiteral("Білім басқармасы: ұйымдар мен қызметкерлер туралы есеп ғой"), "UTF-8"}, // Kazakh
        {QString(40, QChar(0x04D9)) + QStringLiteral("😀") + QString(40, QChar(0x04E9)), "UTF-8"},
    };
    const QRegularExpression word(QStringLiteral("^=\\?([^?]+)\\?B\\?([A-Za-z0-9+/=]+)\\?=$"));
    for (const auto &c : cases) {
        const QByteArray header = "Subject: " + EncodeHeaderText(c.text, 9);
        QByteArray decoded;
        for (const QByteArray &line : header.split('\n')) {
            const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
            EXPECT_LE(bare.size(), 76) << bare.constData();
            const auto m = word.match(QString::fromLatin1(bare.startsWith("Subject: ") ? bare.mid(9) : bare.mid(1)));
            ASSERT_TRUE(m.hasMatch()) << bare.constData();
            EXPECT_EQ(m.captured(1), QString::fromLatin1(c.charset));
            const QByteArray bytes = QByteArray::fromBase64(m.captured(2).toLatin1());
            // Each word stands on its own: a reader may decode it alone.
            if (m.captured(1) == QLatin1String("UTF-8")) {
                // If a word ended in the middle of a letter, decoding would put replacement
                // characters there, and encoding again would not return the same bytes.
                EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << bare.constData();
            }
            decoded += bytes;
        }
        EXPECT_EQ(decoded, std::strcmp(c.charset, "UTF-8") == 0 ? c.text.toUtf8() : ToWindows1251(c.text));
    }
}

// ---- sending ----

class Mail : public EnvironmentObjectFixture {
protected:
    dialogs::Recorder recorder;
    const QString password = QStringLiteral("Pa55_word-7");
    const QString sender = QStringLiteral("robot@edu.example");
    // The separators are mixed on purpose, with a blank after only one of them; the tests expect
    // three clean addresses from this.
    const QString to = QStringLiteral("a@school1.example; b@school2.example;c@school3.example");
    const QString subject = QStringLiteral("Сведения о педагогических работниках образовательных учреждений "
                                           "района за 2023-2024 учебный год");
    const QString body = QStringLiteral("Добрый день!\nВо вложении сведения.\n\nС уважением");

    void SetUp() override
    {
        EnvironmentObjectFixture::SetUp();
        // Configure stores the password in this form. If it could not be made, the letters would
        // be refused for their settings, so the test body is not run at all.
        ASSERT_FALSE(MakeUnscrambleForm(password).isEmpty());
    }

    // TLS is switched off explicitly because an absent value means StartTls. This always writes
    // the account as well, so a test that wants no login has to blank it after calling this.
    void Configure(int port, const QString &tls = QStringLiteral("off"))
    {
        IniFile ini = env->Settings();
        ini.writeString(kMailSection, QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        ini.writeInteger(kMailSection, QStringLiteral("port"), port);
        ini.writeString(kMailSection, QStringLiteral("account"), QStringLiteral("mailer"));
        // The sender refuses a stored password that is not in this form, so the plain text cannot
        // be written here.
        ini.writeString(kMailSection, QStringLiteral("password"), MakeUnscrambleForm(password));
        ini.writeString(kMailSection, QStringLiteral("sender"), sender);
        ini.writeString(kMailSection, QStringLiteral("tls"), tls);
    }

    // A file to attach, named as users name them.
    QString Attachment(const QString &name = QStringLiteral("Отчёт по школам 2023.bin"))
    {
        const QString folder = root.filePath(QStringLiteral("documents"));
        QDir().mkpath(folder);
        QByteArray data;
        // The 1000 bytes run through all values from 0 to 255, so zero bytes and line breaks are
        // among them and a transfer that treats the file as text would damage it.
        for (int i = 0; i < 1000; ++i)
            data.append(static_cast<char>(i % 256));
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(WriteAll(path, data));
        return path;
    }

    // A loopback port nothing listens on: one the system just gave out and took back.
    static int ClosedPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still 0 from the initialisation, which asks the system for any free one.
        // getsockname then writes the chosen port back into the same structure.
        const bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        ::close(s);
        EXPECT_TRUE(ok);
        return ntohs(address.sin_port);
    }
};

// The letter as the loopback server's mail reader saw it.
class SmtpSink {
public:
    // `refusal`: "MAIL=<reply>" or "DATA=<reply>", that command refused (lines split by "|").
    explicit SmtpSink(const QString &account, const QString &password, const QStringList &refused = {},
                      const QString &refusal = {})
    {
        // The test run has to set STAVREL_SOURCE_DIR to the source tree; without it the script is
        // not found and `port` stays 0.
        const QString script = qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/tests/core/smtp_sink.py");
        // Debian's interpreter has aiosmtpd; one earlier on PATH may not.
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) == 0) {
                m_process.start(python, {script, m_out.path(), account, password, QStringLiteral("30"),
                                         refused.join(u','), refusal});
                break;
            }
        }
        // The script's first output line is the port it listens on. If it does not start or stays
        // silent, `port` remains 0, which is why the tests assert on it before sending.
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            port = m_process.readLine().trimmed().toInt();
    }
    // Needed when a test ends before the script has finished, for example at a failed assertion.
    ~SmtpSink()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for the script to end before reading, because the file may not be complete until then.
    // With no valid JSON in the file the result is an empty object.
    QJsonObject Letter()
    {
        m_process.waitForFinished(10000);
        return QJsonDocument::fromJson(ReadAll(m_out.filePath(QStringLiteral("letter.json")))).object();
    }
    // Does not wait for the script, so call Letter() first.
    QByteArray Raw() const { return ReadAll(m_out.filePath(QStringLiteral("letter.eml"))); }

    int port = 0;

private:
    // Declared before the process, so the process is destroyed first and the folder it writes to
    // is removed after it.
    QTemporaryDir m_out;
    QProcess m_process;
};

// A missing or non-array value becomes an empty list, so the comparison fails without a crash.
QStringList Strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out.append(v.toString());
    return out;
}

TEST_F(Mail, LetterWithLongCyrillicSubjectAndAttachmentReachesTheServerWhole)
{
    SmtpSink sink(QStringLiteral("mailer"), password);
    ASSERT_GT(sink.port, 0) << "the loopback SMTP server (python3-aiosmtpd) did not start";
    Configure(sink.port);
    const QString attachment = Attachment();

    EXPECT_EQ(env->SendMail(to, subject, QStringLiteral("otvet@edu.example"), attachment, body), TMailOutcome::Sent);
    // A letter that left is not told of.
    EXPECT_TRUE(recorder.shown().isEmpty()) << recorder.errors().join(u'\n').toStdString();

    const QJsonObject letter = sink.Letter();
    ASSERT_FALSE(letter.isEmpty()) << "no letter arrived";
    EXPECT_EQ(letter[QStringLiteral("helo")].toString(), QStringLiteral("TelvoMailSender"));
    // Exactly one login is expected, and it must have succeeded, which proves that the stored
    // password was turned back into the plain one.
    ASSERT_EQ(letter[QStringLiteral("logins")].toArray().size(), 1);
    EXPECT_TRUE(letter[QStringLiteral("logins")][0][QStringLiteral("ok")].toBool());
    EXPECT_EQ(letter[QStringLiteral("mail_from")].toString(), sender);
    const QStringList recipients{QStringLiteral("a@school1.example"), QStringLiteral("b@school2.example"),
                                 QStringLiteral("c@school3.example")};
    // The addresses are checked twice: in the envelope, which decides where the letter goes, and
    // in the To header, which the reader sees.
    EXPECT_EQ(Strings(letter[QStringLiteral("rcpt_tos")]), recipients);
    EXPECT_EQ(Strings(letter[QStringLiteral("to")]), recipients);
    EXPECT_EQ(letter[QStringLiteral("subject")].toString(), subject);
    EXPECT_EQ(letter[QStringLiteral("from_name")].toString(), QStringLiteral("Программа сорвель"));
    EXPECT_EQ(letter[QStringLiteral("from_address")].toString(), sender);
    EXPECT_EQ(letter[QStringLiteral("reply_to")].toString(), QStringLiteral("otvet@edu.example"));
    EXPECT_EQ(letter[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/mixed"));
    EXPECT_TRUE(letter[QStringLiteral("defects")].toArray().isEmpty());

    const QJsonArray parts = letter[QStringLiteral("parts")].toArray();
    // The order of the parts is fixed: the attachment first, the text second.
    ASSERT_EQ(parts.size(), 2);
    const QJsonObject file = parts[0].toObject();
    EXPECT_EQ(file[QStringLiteral("content_type")].toString(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(file[QStringLiteral("disposition")].toString(), QStringLiteral("attachment"));
    EXPECT_EQ(file[QStringLiteral("filename")].toString(), QStringLiteral("Отчёт по школам 2023.bin"));
    EXPECT_EQ(QByteArray::fromBase64(file[QStringLiteral("payload_base64")].toString().toLatin1()), ReadAll(attachment));
    const QJsonObject text = parts[1].toObject();
    EXPECT_EQ(text[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(text[QStringLiteral("charset")].toString(), QStringLiteral("windows-1251"));
    EXPECT_EQ(text[QStringLiteral("transfer_encoding")].toString(), QStringLiteral("base64"));
    // The text's single line breaks must arrive as CRLF, in the windows-1251 bytes that the
    // charset names.
    EXPECT_EQ(QByteArray::fromBase64(text[QStringLiteral("payload_base64")].toString().toLatin1()),
              ToWindows1251(QString(body).replace(u'\n', QStringLiteral("\r\n"))));

    // Headers as they went: short lines, the local path nowhere, the password nowhere.
    const QByteArray raw = sink.Raw();
    // The head ends at the first empty line; the length limit is checked on the headers alone.
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    // Splitting at "\n" leaves the "\r" on the line, so 77 stands for 76 characters of text.
    for (const QByteArray &line : head.split('\n'))
        EXPECT_LE(line.size(), 77) << line.constData();
    EXPECT_FALSE(raw.contains(root.path().toUtf8()));
    EXPECT_FALSE(raw.contains(password.toUtf8()));
}

TEST_F(Mail, WithoutAttachmentTheTextIsTheOnlyPart)
{
    // The braces are needed: with parentheses this line would declare a function and not create an
    // object.
    SmtpSink sink{QString(), QString()};
    ASSERT_GT(sink.port, 0);
    Configure(sink.port);
    // With an empty account the letter goes out without a login, which the empty `logins` list
    // below confirms.
    IniFile(env->SettingsFile()).writeString(kMailSection, QStringLiteral("account"), QString());

    EXPECT_EQ(env->SendMail(QStringLiteral("one@school.example"), QStringLiteral("Test"), QString(), QString(), QString()),
              TMailOutcome::Sent);
    const QJsonObject letter = sink.Letter();
    const QJsonArray parts = letter[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0][QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_TRUE(letter[QStringLiteral("logins")].toArray().isEmpty());
    // An empty reply address must leave the header out, not write it with nothing in it.
    EXPECT_TRUE(letter[QStringLiteral("reply_to")].isNull());
}

// ---- the fallback ----

class MailFallback : public Mail {
protected:
    QString bin() const { return programFolder + QStringLiteral("/bin"); }

    void SetUp() override
    {
        // The base class has to come first: it provides the program folder that the fakes are
        // written to.
        Mail::SetUp();
        ASSERT_TRUE(QDir().mkpath(bin()));
        // Each fake keeps its arguments (one a line), the password it was given and, for
        // the archiver, the mail folder's files and whether an old archive was still there.
        Fake(QStringLiteral("7z"), "ls \"$STAVREL_HOME/mail\" > \"$0.files\"\n"
                                   "if [ -e \"$4\" ]; then echo old > \"$0.old\"; else rm -f \"$0.old\"; fi\n"
                                   ": > \"$4\"\n");
        // The fake mailer exits with the number in blat.exit, or with 0 if there is no such file,
        // so a test can make it fail by writing that file. The password is taken from the
        // environment variable, the only way it is meant to reach the mailer.
        Fake(QStringLiteral("blat"), "printf '%s' \"$STAVREL_MAIL_PASSWORD\" > \"$0.password\"\n"
                                     "exit \"$(cat \"$0.exit\" 2>/dev/null || echo 0)\"\n");
        // The connection is refused at once, so tests in this class end up in the fallback unless
        // they configure another port.
        Configure(ClosedPort(), QStringLiteral("starttls"));
    }

    // In the script "$0" is its own path, so the recordings land next to it, such as 7z.args, and
    // each run overwrites the last one. `extra` runs after the arguments are written, so they are
    // kept even if it exits with an error. A second call for the same name replaces the program.
    void Fake(const QString &name, const QByteArray &extra)
    {
        const QString path = bin() + u'/' + name;
        ASSERT_TRUE(WriteAll(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + extra));
        // Without the execute permission the script could not be started, and the test would see a
        // program that is missing.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    // Only one line break is cut from the end, so an empty last argument survives: "a\n\n" becomes
    // "a" and an empty string. A program that was not run has no recording and gives an empty
    // list.
    QStringList Recorded(const QString &program, const QString &what = QStringLiteral("args")) const
    {
        QString text = QString::fromUtf8(ReadAll(bin() + u'/' + program + u'.' + what));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    QString mail(const QString &name) const { return programFolder + QStringLiteral("/mail/") + name; }
    QString zip() const { return programFolder + QStringLiteral("/tmp/mail.zip"); }
};

TEST_F(MailFallback, UnreachableServerHandsTheLetterToTheMailerWithoutThePasswordOnItsCommandLine)
{
    const QString attachment = Attachment();
    const TMailOutcome outcome = env->SendMail(to, subject, QStringLiteral("otvet@edu.example"), attachment, body);

    EXPECT_EQ(outcome, TMailOutcome::SentByFallback);
    // Nor a letter the mailer took.
    EXPECT_TRUE(recorder.shown().isEmpty()) << recorder.infos().join(u'\n').toStdString();

    // The archive's name is the fourth argument, which is what the fake refers to as "$4". The
    // text and the copy of the attachment follow it.
    EXPECT_EQ(Recorded(QStringLiteral("7z")),
              (QStringList{QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-tzip"), zip(),
                           mail(QStringLiteral("info.txt")), mail(QStringLiteral("Отчёт по школам 2023.bin"))}));
    // The listing shows the whole mail folder at the moment of packing, so a file left there that
    // does not belong to the letter would appear.
    EXPECT_EQ(Recorded(QStringLiteral("7z"), QStringLiteral("files")),
              (QStringList{QStringLiteral("info.txt"), QStringLiteral("Отчёт по школам 2023.bin")}));
    // The port differs from run to run, so the expected value is read back from the settings.
    const QString port = env->Settings().readString(kMailSection, QStringLiteral("port"));
    // The mixed separators of `to` have become plain commas here. The order of the arguments is
    // part of the check.
    EXPECT_EQ(Recorded(QStringLiteral("blat")),
              (QStringList{mail(QStringLiteral("info.txt")), QStringLiteral("-to"),
                           QStringLiteral("a@school1.example,b@school2.example,c@school3.example"),
                           QStringLiteral("-subject"), subject, QStringLiteral("-server"),
                           QStringLiteral("127.0.0.1"), QStringLiteral("-port"), port, QStringLiteral("-u"),
                           QStringLiteral("mailer"), QStringLiteral("-f"), sender, QStringLiteral("-attach"), zip(),
                           QStringLiteral("-replyto"), QStringLiteral("otvet@edu.example")}));
    for (const QString &program : {QStringLiteral("7z"), QStringLiteral("blat")})
        for (const QString &argument : Recorded(program))
            EXPECT_FALSE(argument.contains(password)) << program.toStdString();
    // Together with the loop above, this shows that the password reached the mailer, but not
    // through its arguments.
    EXPECT_EQ(QString::fromUtf8(ReadAll(bin() + QStringLiteral("/blat.password"))), password);
    // On this path the text is UTF-8 with one line break added, unlike the windows-1251 of the
    // SMTP letter.
    EXPECT_EQ(ReadAll(mail(QStringLiteral("info.txt"))), (body + u'\n').toUtf8());
    EXPECT_EQ(ReadAll(mail(QStringLiteral("Отчёт по школам 2023.bin"))), ReadAll(attachment));
}

// A letter neither the server nor the mailer took is told of with the server's own words.
TEST_F(MailFallback, AServersRefusalIsToldInItsOwnWords)
{
    // The mailer has to fail here, because a letter it took would count as sent and no error would
    // be shown.
    Fake(QStringLiteral("blat"), "exit 1\n");
    // In a multi-line SMTP reply a hyphen after the code marks that more lines follow. The user
    // sees a blank in its place: "554-5.7.1" is told as "554 5.7.1", with one line of text for
    // each line of the reply.
    const struct {
        const char *refusal;
        QString told;
    } cases[] = {
        {"MAIL=553 5.7.1 Sender address rejected", QStringLiteral("553 5.7.1 Sender address rejected")},
        {"DATA=554 5.7.1 Message refused as spam", QStringLiteral("554 5.7.1 Message refused as spam")},
        {"DATA=554-5.7.1 Message refused|554 5.7.1 See the policy",
         QStringLiteral("554 5.7.1 Message refused\n554 5.7.1 See the policy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        SmtpSink sink(QStringLiteral("mailer"), password, {}, QString::fromLatin1(c.refusal));
        ASSERT_GT(sink.port, 0) << "the loopback SMTP server (python3-aiosmtpd) did not start";
        Configure(sink.port);
        recorder.clear();
        EXPECT_EQ(env->SendMail(to, subject, QString(), QString(), body), TMailOutcome::NotSent);
        ASSERT_EQ(recorder.errors().size(), 1);
        // The message names both failures in order: the server's reply first, then what happened
        // to the mailer.
        EXPECT_TRUE(recorder.errors()[0].startsWith(QStringLiteral("Письмо не отправлено.\nПочтовый сервер: ") + c.told
                                                    + QStringLiteral("\nПрограмма рассылки ")))
            << recorder.errors()[0].toStdString();
    }
}

TEST_F(MailFallback, SecondFallbackPacksOnlyItsOwnFilesIntoANewArchive)
{
    // The first letter leaves an archive and a copy of its attachment behind, which the second one
    // must not pick up.
    env->SendMail(to, subject, QString(), Attachment(), body);
    recorder.clear();
    // Without an old archive the check for "old" below would pass for the wrong reason.
    ASSERT_TRUE(QFile::exists(zip()));

    EXPECT_EQ(env->SendMail(QStringLiteral("x@school.example"), QStringLiteral("Второе"), QString(), QString(),
                            QStringLiteral("Второе письмо")),
              TMailOutcome::SentByFallback);
    EXPECT_EQ(Recorded(QStringLiteral("7z"), QStringLiteral("files")), QStringList{QStringLiteral("info.txt")});
    // The fake writes 7z.old only if a file was already there under the archive's name when it
    // started. 7z's "a" command adds to an existing archive, so the old one has to be removed
    // first.
    EXPECT_TRUE(Recorded(QStringLiteral("7z"), QStringLiteral("old")).isEmpty()) << "the old archive was added to";
    // Skips "a", "-y", "-tzip" and the archive's name, which leaves just the files to pack.
    EXPECT_EQ(Recorded(QStringLiteral("7z")).mid(4), QStringList{mail(QStringLiteral("info.txt"))});
    const QStringList blat = Recorded(QStringLiteral("blat"));
    EXPECT_EQ(blat.mid(1, 2), (QStringList{QStringLiteral("-to"), QStringLiteral("x@school.example")}));
    EXPECT_EQ(blat.mid(3, 2), (QStringList{QStringLiteral("-subject"), QStringLiteral("Второе")}));
    EXPECT_EQ(blat.last(), QString()); // the empty reply address is still one argument
    EXPECT_EQ(ReadAll(mail(QStringLiteral("info.txt"))), QStringLiteral("Второе письмо\n").toUtf8());
}

TEST_F(MailFallback, AFailedFallbackIsReportedAsNotSent)
{
    // The order of the cases matters: the second one deletes the fake mailer, and nothing in the
    // loop puts it back.
    const struct {
        const char *what;
        QByteArray exitCode; // empty: no mailer at all
        QString expected;
    } cases[] = {
        {"mailer fails", "3", QStringLiteral("Программа рассылки завершилась с кодом 3.")},
        {"no mailer", QByteArray(), QStringLiteral("Программа рассылки не запустилась или завершилась аварийно.")},
    };
    for (const auto &c : cases) {
        recorder.clear();
        if (c.exitCode.isEmpty())
            QFile::remove(bin() + QStringLiteral("/blat"));
        else
            WriteAll(bin() + QStringLiteral("/blat.exit"), c.exitCode);
        EXPECT_EQ(env->SendMail(to, subject, QString(), QString(), body), TMailOutcome::NotSent) << c.what;
        EXPECT_TRUE(recorder.infos().isEmpty()) << c.what;
        ASSERT_EQ(recorder.errors().size(), 1) << c.what;
        EXPECT_TRUE(recorder.errors()[0].startsWith(QStringLiteral("Письмо не отправлено.\nПочтовый сервер: "))) << c.what;
        // The start of the message gives the server's failure and the end gives the mailer's, so a
        // user sees why both ways failed.
        EXPECT_TRUE(recorder.errors()[0].endsWith(c.expected)) << recorder.errors()[0].toStdString();
        EXPECT_FALSE(recorder.errors()[0].contains(password));
    }
}

TEST_F(MailFallback, BadInputIsRefusedBeforeAnythingIsSentOrPacked)
{
    const QString missing = root.filePath(QStringLiteral("нет такого.doc"));
    const QString stored = IniFile(env->SettingsFile()).readString(kMailSection, QStringLiteral("password"));
    // `password`: the settings' stored password for the case (empty: the one configured), one
    // not in the pair form that would go out as none.
    const struct {
        // The line breaks are refused because such a break would end the header and start another:
        // the first subject would add a Bcc line to the letter. " ; ;" holds separators and blanks
        // but no address. The last two cases have a stored password that cannot be turned back,
        // which must stop the letter and not send it without one.
        QString to, subject, replyTo, attachment, error, password;
    } cases[] = {
        {to, QStringLiteral("Тема\r\nBcc: all@example"), QString(), QString(),
         QStringLiteral("В теме письма не может быть перевода строки.")},
        {QStringLiteral("a@x.example\nb@y.example"), subject, QString(), QString(),
         QStringLiteral("В адресах получателей не может быть перевода строки.")},
        {to, subject, QStringLiteral("r@x.example\r"), QString(),
         QStringLiteral("В адресе ответа не может быть перевода строки.")},
        {QStringLiteral(" ; ;"), subject, QString(), QString(), QStringLiteral("Не указан адрес получателя.")},
        {to, subject, QString(), missing, QStringLiteral("Не удалось прочитать файл вложения:\n") + missing},
        {to, subject, QString(), QString(), kMailPasswordUnreadable, stored.chopped(1)},
        {to, subject, QString(), QString(), kMailPasswordUnreadable, QStringLiteral("Pass")},
    };
    for (const auto &c : cases) {
        recorder.clear();
        // The password is written anew for each case, so a spoiled one does not carry over to the
        // next.
        IniFile(env->SettingsFile())
            .writeString(kMailSection, QStringLiteral("password"), c.password.isEmpty() ? stored : c.password);
        EXPECT_EQ(env->SendMail(c.to, c.subject, c.replyTo, c.attachment, body), TMailOutcome::NotSent);
        EXPECT_EQ(recorder.errors(), QStringList{QStringLiteral("Письмо не отправлено.\n") + c.error});
    }
    // The fakes would have left these files on any run, so their absence shows that neither the
    // archiver nor the mailer was started.
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/7z.args")));
    EXPECT_FALSE(QFile::exists(bin() + QStringLiteral("/blat.args")));
}

TEST_F(Mail, LettersBeyondWindows1251ArriveWhole)
{
    SmtpSink sink{QString(), QString()};
    ASSERT_GT(sink.port, 0);
    Configure(sink.port);
    IniFile(env->SettingsFile()).writeString(kMailSection, QStringLiteral("account"), QString());
    // The letters ә, ү, җ and һ are not in windows-1251, so the subject, the file name and the
    // text all have to switch to UTF-8.
    const QString tatar = QStringLiteral("Мәгариф бүлеге: җәмгыять һәм өлкә хисабы");
    const QString attachment = Attachment(QStringLiteral("Хисап җәдвәле.bin"));

    EXPECT_EQ(env->SendMail(QStringLiteral("one@school.example"), tatar, QString(), attachment, tatar + u'\n' + tatar),
              TMailOutcome::Sent);
    const QJsonObject letter = sink.Letter();
    EXPECT_EQ(letter[QStringLiteral("subject")].toString(), tatar);
    const QJsonArray parts = letter[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0][QStringLiteral("filename")].toString(), QStringLiteral("Хисап җәдвәле.bin"));
    // Charset names do not depend on letter case, so only the lower-case form is compared.
    EXPECT_EQ(parts[1][QStringLiteral("charset")].toString().toLower(), QStringLiteral("utf-8"));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(parts[1][QStringLiteral("payload_base64")].toString().toLatin1())),
              tatar + QStringLiteral("\r\n") + tatar);
    EXPECT_TRUE(letter[QStringLiteral("defects")].toArray().isEmpty());
}

TEST_F(Mail, OneRefusedAddressKeepsTheLetterFromNoOtherAndTheUserIsTold)
{
    // The third argument lists the addresses the server is to turn down.
    SmtpSink sink{QString(), QString(), {QStringLiteral("nobody@school2.example")}};
    ASSERT_GT(sink.port, 0);
    Configure(sink.port);
    IniFile(env->SettingsFile()).writeString(kMailSection, QStringLiteral("account"), QString());

    // Commas and semicolons both separate addresses.
    EXPECT_EQ(env->SendMail(QStringLiteral("a@school1.example, nobody@school2.example;c@school3.example"), subject,
                            QString(), QString(), body),
              TMailOutcome::Sent);
    // The letter still counts as sent, so the refused address is told as information and not as an
    // error.
    EXPECT_EQ(recorder.infos(), QStringList{QStringLiteral("Почтовый сервер не принял адреса: nobody@school2.example.")});
    const QJsonObject letter = sink.Letter();
    EXPECT_EQ(Strings(letter[QStringLiteral("rcpt_tos")]),
              (QStringList{QStringLiteral("a@school1.example"), QStringLiteral("c@school3.example")}));
}

// A loopback SMTP server that misbehaves in one way. It serves one connection and stops by
// itself after `lifetime`, whatever the client does.
class BadSmtpServer {
public:
    enum Mode {
        NeverGreets,    // accepts and says nothing
        NeverAnswers,   // greets, then reads and says nothing
        StopsAfterData, // answers up to DATA's 354, then neither reads nor answers
    };

    // The socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns. `port` stays 0 if that failed.
    explicit BadSmtpServer(Mode mode, std::chrono::seconds lifetime = std::chrono::seconds(40))
        : m_mode(mode), m_deadline(std::chrono::steady_clock::now() + lifetime)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_listener, 1) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        // Started last: the thread reads `port` and the listener without a lock, so both must have
        // their final values by then.
        m_thread = std::thread([this] { Serve(); });
    }
    // The flag must be set before the join, or the join would wait for the deadline. The listener
    // is closed only after the thread has ended, because the thread may still be polling it.
    ~BadSmtpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    int port = 0;

private:
    bool Alive() const { return !m_stop && std::chrono::steady_clock::now() < m_deadline; }

    // Waits for the socket to become readable while the server lives.
    bool Readable(int fd) const
    {
        // Waits in slices of 100 ms so that a stop or the deadline is noticed soon. A closed or
        // broken connection also ends the wait, and it is the following recv that tells.
        while (Alive()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                return true;
        }
        return false;
    }

    // The client may already have hung up. Without MSG_NOSIGNAL, writing to a closed connection
    // could end the whole test process with SIGPIPE, while a failed send does not matter here.
    void Send(int fd, const char *text) { (void)::send(fd, text, std::strlen(text), MSG_NOSIGNAL); }

    void Serve()
    {
        if (port == 0 || !Readable(m_listener))
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (m_mode != NeverGreets)
            Send(fd, "220 bad.local ESMTP\r\n");
        // TCP keeps no line boundaries: one read may bring half a command or several of them. The
        // bytes are gathered here and taken out line by line.
        std::string pending;
        bool reading = m_mode != NeverGreets;
        while (Alive()) {
            // The connection stays open but nothing is read from it, so the client sees a server
            // that has stalled, not one that has hung up.
            if (!reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (!Readable(fd))
                break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            // `reading` is tested here as well, so that lines which arrived together with DATA get
            // no answer.
            for (size_t end; reading && (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                // The command is still taken out of the buffer, so the loop moves on; only the
                // reply is left out.
                if (m_mode == NeverAnswers)
                    continue;
                // The reply names no extensions, so the client is offered neither a login nor
                // encryption.
                if (line.starts_with("EHLO") || line.starts_with("HELO"))
                    Send(fd, "250 bad.local\r\n");
                else if (line.starts_with("DATA")) {
                    Send(fd, "354 go on\r\n");
                    reading = false; // and the client's data fills the buffers
                } else if (line.starts_with("QUIT"))
                    Send(fd, "221 bye\r\n");
                else
                    Send(fd, "250 OK\r\n");
            }
        }
        ::close(fd);
    }

    Mode m_mode;
    std::chrono::steady_clock::time_point m_deadline;
    // Atomic because the destructor sets it in the test's thread while the server's thread reads
    // it.
    std::atomic<bool> m_stop{false};
    int m_listener = -1;
    std::thread m_thread;
};

TEST_F(MailFallback, AServerThatStallsHandsTheLetterToTheMailerWithinItsBounds)
{
    // Short bounds for the test; the program's own are a few tens of seconds.
    const TMailTimeouts saved = MailTimeouts();
    // MailTimeouts() returns a reference to settings shared by the whole process, so the change
    // also reaches the sender, and the old values are put back at the end.
    MailTimeouts() = TMailTimeouts{2000, 2, 2};
    const QString big = Attachment(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 24 << 20 is 25,165,824 bytes.
        f.write(QByteArray(24 << 20, 'x')); // more than the loopback buffers take
    }
    // The same server mode is used twice. Without an attachment the client gets its data out and
    // waits for the final reply; with the big one it is stuck while still writing. Both waits need
    // a limit of their own.
    const struct {
        const char *what;
        BadSmtpServer::Mode mode;
        QString attachment;
    } cases[] = {
        {"never greets", BadSmtpServer::NeverGreets, QString()},
        {"never answers", BadSmtpServer::NeverAnswers, QString()},
        {"no answer after the data", BadSmtpServer::StopsAfterData, QString()},
        {"stops reading the data", BadSmtpServer::StopsAfterData, big},
    };
    for (const auto &c : cases) {
        // The server outlives the 60 seconds allowed below, so a client that simply waited for it
        // to go away would fail the time check.
        BadSmtpServer server(c.mode, std::chrono::seconds(120));
        ASSERT_GT(server.port, 0);
        Configure(server.port, QStringLiteral("off"));
        // Has to follow Configure, which has just written the account again. This server offers no
        // login.
        IniFile(env->SettingsFile()).writeString(kMailSection, QStringLiteral("account"), QString());
        recorder.clear();
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(env->SendMail(to, subject, QString(), c.attachment, body), TMailOutcome::SentByFallback) << c.what;
        // Bounded by the stages' limits (seconds), not by the server, which would hold on for
        // two minutes; the margin is for a busy test machine packing the 24 MB fall-back.
        EXPECT_LT(timer.elapsed(), 60000) << c.what;
        EXPECT_TRUE(QFile::exists(bin() + QStringLiteral("/blat.args"))) << c.what;
        // Removed so that the next case is judged by its own run of the mailer and not by this
        // recording.
        QFile::remove(bin() + QStringLiteral("/blat.args"));
    }
    MailTimeouts() = saved;
}

TEST_F(MailFallback, AMailingTellsOnceAtTheEndHowManyDidNotLeave)
{
    // The letter without an address stands in the middle, to show that a failure does not stop the
    // letters after it.
    const QList<TMailLetter> letters{
        {QStringLiteral("a@school1.example"), QStringLiteral("Первое"), QString(), QString(), body},
        {QStringLiteral(" ; "), QStringLiteral("Без адреса"), QString(), QString(), body},
        {QStringLiteral("b@school2.example"), QStringLiteral("Второе"), QString(), QString(), body},
    };
    const TMailingTally tally = env->SendMailing(letters);
    EXPECT_EQ(tally.sent, 0);
    EXPECT_EQ(tally.sentByFallback, 2);
    EXPECT_EQ(tally.notSent, 1);
    EXPECT_TRUE(recorder.infos().isEmpty());
    // One message covers the whole mailing: the number of letters that failed, and then the
    // reason. The two letters sent by the fallback are not mentioned.
    EXPECT_EQ(recorder.errors(), QStringList{QStringLiteral("Рассылка: не отправлено писем: 1\nНе указан адрес получателя.")});

    // One letter alone, delivered silently: the caller gets the whole outcome.
    recorder.clear();
    const TMailResult result = env->DeliverMail(letters[0]);
    EXPECT_EQ(result.outcome, TMailOutcome::SentByFallback);
    // The server's failure is kept in the result even though the fallback delivered the letter, so
    // the caller can see why the fallback was needed.
    EXPECT_FALSE(result.smtpError.isEmpty());
    EXPECT_TRUE(recorder.infos().isEmpty());
    EXPECT_TRUE(recorder.errors().isEmpty());
}

TEST_F(Mail, AMailingOverSmtpThatLeftWholeSaysNothing)
{
    SmtpSink sink{QString(), QString()};
    ASSERT_GT(sink.port, 0);
    Configure(sink.port);
    IniFile(env->SettingsFile()).writeString(kMailSection, QStringLiteral("account"), QString());
    const TMailingTally tally = env->SendMailing({{QStringLiteral("a@school1.example"), subject, QString(), QString(), body}});
    EXPECT_EQ(tally.sent, 1);
    // shown() is checked and not just errors(), so that a plain notice would fail the test too.
    EXPECT_TRUE(recorder.shown().isEmpty()) << recorder.infos().join(u'\n').toStdString();
}

TEST_F(Mail, SettingsDefaultToPort25AndTls)
{
    // Configure has not been called in this test, so nothing is stored for mail and the values are
    // the built-in defaults.
    const TMailSettings defaults = TMailSettings::Read(env->Settings());
    EXPECT_EQ(defaults.port, 25);
    EXPECT_EQ(defaults.tls, TMailTls::StartTls);
    // "off" works in either letter case. An unknown word such as "no" or an empty value gives
    // StartTls, so a misspelt setting does not turn encryption off.
    const struct {
        const char *value;
        TMailTls tls;
    } cases[] = {{"off", TMailTls::Off}, {"OFF", TMailTls::Off}, {"smtps", TMailTls::Implicit},
                 {"starttls", TMailTls::StartTls}, {"no", TMailTls::StartTls}, {"", TMailTls::StartTls}};
    for (const auto &c : cases) {
        IniFile ini = env->Settings();
        ini.writeString(kMailSection, QStringLiteral("tls"), QString::fromLatin1(c.value));
        EXPECT_EQ(TMailSettings::Read(ini).tls, c.tls) << c.value;
    }
}

// The archive carries the text and the attachment to the mailer: when it could not be made,
// the letter the mailer sends lacks them, and the user must not hear that it went.
TEST_F(MailFallback, AnArchiverThatFailsIsReportedAndTheMailerDoesNotSendWithoutTheArchive)
{
    // Replaces the archiver with one that exits with 2 and creates no archive. The new script
    // still records its arguments.
    Fake(QStringLiteral("7z"), "exit 2\n");
    const TMailOutcome outcome = env->SendMail(to, subject, QString(), Attachment(), body);

    EXPECT_NE(outcome, TMailOutcome::SentByFallback);
    EXPECT_FALSE(QFile::exists(zip()));
    for (const QString &info : recorder.infos())
        EXPECT_FALSE(info.contains(QStringLiteral("Письмо отправлено"))) << info.toStdString();
    EXPECT_EQ(recorder.errors().size(), 1);
    // An empty list means the mailer left no recording, so it was not started at all.
    EXPECT_TRUE(Recorded(QStringLiteral("blat")).isEmpty()) << Recorded(QStringLiteral("blat")).join(u' ').toStdString();
}

} // namespace
